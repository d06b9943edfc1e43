#include "extraction/writer/streamed_source.hpp"

#include "extraction/writer/package_builder.hpp"

#include <algorithm>
#include <cstring>

namespace extraction {

zip_source_handle streamed_source::source() {
    zip_error_holder error;
    zip_source_handle made{zip_source_function_create(callback, this, &error.error)};
    if (!made)
        throw package_error(&error.error);
    return made;
}

zip_int64_t streamed_source::callback(void* state, void* data, zip_uint64_t length,
                                      zip_source_cmd_t command) {
    auto& stream = *static_cast<streamed_source*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        stream.pending_ = {};
        stream.restart();
        return 0;
    case ZIP_SOURCE_READ:
        try {
            return stream.read(static_cast<char*>(data), length);
        } catch (...) {
            stream.failure = std::current_exception();
            zip_error_set(&stream.error_.error, ZIP_ER_MEMORY, 0);
            return -1;
        }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* status = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &stream.error_.error);
        if (status == nullptr)
            return -1;
        if (stream.size_) {
            status->size = *stream.size_;
            status->valid |= ZIP_STAT_SIZE;
        }
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&stream.error_.error, data, length);
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_READABLE;
    default:
        zip_error_set(&stream.error_.error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

zip_int64_t streamed_source::read(char* data, zip_uint64_t length) {
    zip_uint64_t given = 0;
    while (given < length) {
        if (pending_.empty()) {
            pending_ = next_piece();
            if (pending_.empty())
                break;
        }
        const auto count =
            static_cast<std::size_t>(std::min<zip_uint64_t>(length - given, pending_.size()));
        std::memcpy(data + given, pending_.data(), count);
        pending_.remove_prefix(count);
        given += count;
    }
    return static_cast<zip_int64_t>(given);
}

} // namespace extraction
