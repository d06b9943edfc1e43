#include "extraction/package/entry_inflater.hpp"

#include "extraction/base/interrupted_calls.hpp"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <stdexcept>
#include <unistd.h>
#include <variant>
#include <vector>
#include <zlib.h>

#ifdef SENTROVA_USE_ISAL
#include <isa-l/igzip_lib.h>
#endif

namespace extraction {

namespace {

// The part is named by whoever reads it.
fault damaged(cause code) {
    return fault({.code = code});
}

constexpr std::size_t input_size = std::size_t{64} * 1024;

// The part's data as the file holds it, from its start to its compressed size.
class raw_reader {
public:
    raw_reader(int descriptor, std::uint64_t start, std::uint64_t size)
        : descriptor_(descriptor)
        , at_(start)
        , left_(size) {}

    // The number of bytes put into `buffer`; 0 at the end of the data.
    std::size_t read(std::span<char> buffer) {
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left_));
        if (wanted == 0)
            return 0;
        const ssize_t got = retrying_if_interrupted(
            [&] { return pread(descriptor_, buffer.data(), wanted, static_cast<off_t>(at_)); });
        if (got < 0)
            throw fault(system_failure(errno));
        if (got == 0) // the file has shrunk since its records were read
            throw damaged(cause::data_past_end);
        at_ += static_cast<std::uint64_t>(got);
        left_ -= static_cast<std::uint64_t>(got);
        return static_cast<std::size_t>(got);
    }

private:
    int descriptor_;
    std::uint64_t at_;
    std::uint64_t left_;
};

// The CRC-32 of a part's content as it is read, beside the one its records declare.
class content_checksum {
public:
    explicit content_checksum(std::uint32_t declared)
        : declared_(declared) {}

    void add(std::span<const char> bytes) {
        value_ = static_cast<std::uint32_t>(
            crc32_z(value_, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
    }
    bool matches() const { return value_ == declared_; }

private:
    std::uint32_t declared_;
    std::uint32_t value_ = 0;
};

// A stored part: its data is its content.
class stored_reader {
public:
    stored_reader(raw_reader raw, std::uint32_t declared_crc)
        : raw_(raw)
        , checksum_(declared_crc) {}

    std::size_t read(std::span<char> buffer) {
        const std::size_t length = raw_.read(buffer);
        checksum_.add(buffer.first(length));
        return length;
    }

    bool checksum_matches() const { return checksum_.matches(); }

private:
    raw_reader raw_;
    content_checksum checksum_;
};

// A deflated part, inflated by zlib.
class zlib_reader {
public:
    zlib_reader(raw_reader raw, std::uint32_t declared_crc)
        : raw_(raw)
        , checksum_(declared_crc) {
        // A raw deflate stream, as ZIP parts hold, without zlib's header and trailer.
        switch (inflateInit2(stream_.get(), -MAX_WBITS)) {
        case Z_OK:
            break;
        case Z_MEM_ERROR:
            throw fault({.code = cause::not_enough_memory});
        default:
            throw std::logic_error("inflateInit2 refused its arguments");
        }
        initialised_ = true;
    }
    ~zlib_reader() {
        if (initialised_)
            inflateEnd(stream_.get());
    }
    zlib_reader(const zlib_reader&) = delete;
    zlib_reader& operator=(const zlib_reader&) = delete;

    std::size_t read(std::span<char> buffer) {
        if (finished_)
            return 0;
        z_stream& stream = *stream_;
        const std::size_t wanted =
            std::min<std::size_t>(buffer.size(), std::numeric_limits<uInt>::max());
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = static_cast<uInt>(wanted);
        for (;;) {
            if (stream.avail_in == 0 && !input_ended_) {
                const std::size_t length = raw_.read(input_);
                input_ended_ = length == 0;
                stream.next_in = reinterpret_cast<Bytef*>(input_.data());
                stream.avail_in = static_cast<uInt>(length);
            }
            const int status = inflate(&stream, Z_NO_FLUSH);
            if (status == Z_MEM_ERROR)
                throw fault({.code = cause::not_enough_memory});
            if (status == Z_DATA_ERROR || status == Z_NEED_DICT || status == Z_STREAM_ERROR)
                throw damaged(cause::compressed_data_invalid);
            if (status == Z_STREAM_END) {
                finished_ = true;
                break;
            }
            if (stream.avail_out == 0)
                break;
            if (input_ended_ && stream.avail_in == 0)
                throw damaged(cause::compressed_data_ends_early);
        }
        const std::size_t length = wanted - stream.avail_out;
        checksum_.add(buffer.first(length));
        return length;
    }

    bool checksum_matches() const { return checksum_.matches(); }

private:
    raw_reader raw_;
    content_checksum checksum_;
    // zlib's state points back at the stream, which therefore stays where it is.
    std::unique_ptr<z_stream> stream_ = std::make_unique<z_stream>();
    bool initialised_ = false;
    std::vector<char> input_ = std::vector<char>(input_size);
    bool input_ended_ = false;
    bool finished_ = false;
};

#ifdef SENTROVA_USE_ISAL
// A deflated part, inflated by ISA-L, which computes the checksum on the way.
class isal_reader {
public:
    isal_reader(raw_reader raw, std::uint32_t declared_crc)
        : raw_(raw)
        , declared_crc_(declared_crc) {
        isal_inflate_init(state_.get());
        // A raw deflate stream, as ZIP parts hold, with the gzip CRC-32 (the same as ZIP's) of
        // the output kept in state.crc.
        state_->crc_flag = ISAL_GZIP_NO_HDR;
    }

    std::size_t read(std::span<char> buffer) {
        if (finished_)
            return 0;
        const std::size_t wanted =
            std::min<std::size_t>(buffer.size(), std::numeric_limits<std::uint32_t>::max());
        state_->next_out = reinterpret_cast<std::uint8_t*>(buffer.data());
        state_->avail_out = static_cast<std::uint32_t>(wanted);
        for (;;) {
            if (state_->avail_in == 0 && !input_ended_) {
                const std::size_t length = raw_.read(input_);
                input_ended_ = length == 0;
                state_->next_in = reinterpret_cast<std::uint8_t*>(input_.data());
                state_->avail_in = static_cast<std::uint32_t>(length);
            }
            if (isal_inflate(state_.get()) < 0)
                throw damaged(cause::compressed_data_invalid);
            if (state_->block_state == ISAL_BLOCK_FINISH) {
                finished_ = true;
                break;
            }
            if (state_->avail_out == 0)
                break;
            if (input_ended_ && state_->avail_in == 0)
                throw damaged(cause::compressed_data_ends_early);
        }
        return wanted - state_->avail_out;
    }

    bool checksum_matches() const { return state_->crc == declared_crc_; }

private:
    raw_reader raw_;
    std::uint32_t declared_crc_;
    std::vector<char> input_ = std::vector<char>(input_size);
    // 85 KiB of tables and history: kept on the heap.
    std::unique_ptr<inflate_state> state_ = std::make_unique<inflate_state>();
    bool input_ended_ = false;
    bool finished_ = false;
};

using any_reader = std::variant<stored_reader, zlib_reader, isal_reader>;
#else
using any_reader = std::variant<stored_reader, zlib_reader>;
#endif

any_reader open_reader(int descriptor, std::uint64_t data_start, const central_record& part,
                       inflater deflated_with) {
    const raw_reader raw(descriptor, data_start, part.compressed_size);
    if (part.method == stored_method)
        return any_reader(std::in_place_type<stored_reader>, raw, part.crc);
#ifdef SENTROVA_USE_ISAL
    if (deflated_with == inflater::isal)
        return any_reader(std::in_place_type<isal_reader>, raw, part.crc);
#else
    if (deflated_with == inflater::isal)
        throw std::logic_error("this build has no ISA-L");
#endif
    return any_reader(std::in_place_type<zlib_reader>, raw, part.crc);
}

} // namespace

std::span<const inflater> built_inflaters() {
#ifdef SENTROVA_USE_ISAL
    static constexpr inflater built[] = {inflater::isal, inflater::zlib};
#else
    static constexpr inflater built[] = {inflater::zlib};
#endif
    return built;
}

struct entry_inflater::state {
    any_reader reader;
    std::uint64_t declared_size;
    std::uint64_t inflated_size = 0;
    bool ended = false;
};

entry_inflater::entry_inflater(int descriptor, std::uint64_t data_start, const central_record& part,
                               inflater deflated_with)
    : state_(new state{open_reader(descriptor, data_start, part, deflated_with), part.size}) {}

entry_inflater::~entry_inflater() = default;

std::size_t entry_inflater::read(std::span<char> buffer) {
    if (state_->ended)
        return 0;
    // Asking for at most one byte past the declared size is how a part that holds more shows
    // itself, after no more work than its header allows.
    const std::uint64_t left = state_->declared_size - state_->inflated_size;
    const std::size_t wanted = buffer.size() <= left ? buffer.size() : left + 1;
    const std::size_t length =
        std::visit([&](auto& reader) { return reader.read(buffer.first(wanted)); }, state_->reader);
    if (length > left)
        throw damaged(cause::holds_more);
    state_->inflated_size += length;
    if (length > 0)
        return length;
    state_->ended = true;
    if (state_->inflated_size < state_->declared_size)
        throw damaged(cause::holds_less);
    if (!std::visit([](const auto& reader) { return reader.checksum_matches(); }, state_->reader))
        throw damaged(cause::checksum_mismatch);
    return 0;
}

} // namespace extraction
