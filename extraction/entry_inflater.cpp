#include "extraction/entry_inflater.hpp"

#include "extraction/zip_errors.hpp"
#include "extraction/zip_handle.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <variant>
#include <vector>

#ifdef SENTROVA_USE_ISAL
#include <isa-l/igzip_lib.h>
#endif

namespace extraction {

namespace {

// The part is named by whoever reads it.
fault damaged(cause code) {
    return fault({.code = code});
}

fault libzip_failure(zip_error_t* error) {
    return fault(cause_of_libzip_error(error, file_step::reading));
}

// How an entry's content ended, as far as the reader can tell beyond its length.
enum class ending { sound, wrong_checksum, wrong_length };

// Reads an entry through libzip: stored entries as they are, deflated ones inflated by zlib,
// or, with ZIP_FL_COMPRESSED, the raw bytes of the entry. Unless reading raw bytes, libzip
// compares the checksum itself when it reaches the end, and newer versions the length too.
class libzip_reader {
public:
    libzip_reader(zip_t* archive, zip_uint64_t index, zip_flags_t flags)
        : entry_(zip_fopen_index(archive, index, flags)) {
        if (!entry_)
            throw libzip_failure(zip_get_error(archive));
    }

    // The number of bytes put into `buffer`; 0 at the end.
    std::size_t read(std::span<char> buffer) {
        const zip_int64_t length = zip_fread(entry_.get(), buffer.data(), buffer.size());
        if (length >= 0)
            return static_cast<std::size_t>(length);
        zip_error_t* error = zip_file_get_error(entry_.get());
        switch (zip_error_code_zip(error)) {
        case ZIP_ER_CRC:
            end = ending::wrong_checksum;
            return 0;
#ifdef ZIP_ER_DATA_LENGTH
        case ZIP_ER_DATA_LENGTH:
            end = ending::wrong_length;
            return 0;
#endif
        default:
            throw libzip_failure(error);
        }
    }

    ending end = ending::sound;

private:
    zip_file_handle entry_;
};

#ifdef SENTROVA_USE_ISAL
// Reads the raw deflate stream through libzip and inflates it with ISA-L, which computes the
// checksum on the way.
class isal_reader {
public:
    isal_reader(zip_t* archive, zip_uint64_t index, std::uint32_t declared_crc)
        : raw_(archive, index, ZIP_FL_COMPRESSED)
        , declared_crc_(declared_crc) {
        isal_inflate_init(state_.get());
        // A raw deflate stream, as ZIP entries hold, with the gzip CRC-32 (the same as ZIP's) of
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
                if (state_->crc != declared_crc_)
                    end = ending::wrong_checksum;
                break;
            }
            if (state_->avail_out == 0)
                break;
            if (input_ended_ && state_->avail_in == 0)
                throw damaged(cause::compressed_data_ends_early);
        }
        return wanted - state_->avail_out;
    }

    ending end = ending::sound;

private:
    libzip_reader raw_;
    std::uint32_t declared_crc_;
    std::vector<char> input_ = std::vector<char>(64 * 1024);
    // 85 KiB of tables and history: kept on the heap.
    std::unique_ptr<inflate_state> state_ = std::make_unique<inflate_state>();
    bool input_ended_ = false;
    bool finished_ = false;
};

using any_reader = std::variant<libzip_reader, isal_reader>;
#else
using any_reader = std::variant<libzip_reader>;
#endif

any_reader open_reader(zip_t* archive, zip_uint64_t index,
                       [[maybe_unused]] const zip_stat_t& declared, inflater deflated_with) {
#ifdef SENTROVA_USE_ISAL
    if (deflated_with == inflater::isal && declared.comp_method == ZIP_CM_DEFLATE &&
        declared.encryption_method == ZIP_EM_NONE)
        return any_reader(std::in_place_type<isal_reader>, archive, index, declared.crc);
#else
    if (deflated_with == inflater::isal)
        throw std::logic_error("this build has no ISA-L");
#endif
    return any_reader(std::in_place_type<libzip_reader>, archive, index, 0);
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
    zip_uint64_t declared_size;
    zip_uint64_t inflated_size = 0;
    bool ended = false;
};

entry_inflater::entry_inflater(zip_t* archive, zip_uint64_t index, const zip_stat_t& declared,
                               inflater deflated_with)
    : state_(new state{open_reader(archive, index, declared, deflated_with), declared.size}) {}

entry_inflater::~entry_inflater() = default;

std::size_t entry_inflater::read(std::span<char> buffer) {
    if (state_->ended)
        return 0;
    // Asking for at most one byte past the declared size is how an entry that holds more shows
    // itself, after no more work than its header allows.
    const zip_uint64_t left = state_->declared_size - state_->inflated_size;
    const std::size_t wanted = buffer.size() <= left ? buffer.size() : left + 1;
    const std::size_t length =
        std::visit([&](auto& reader) { return reader.read(buffer.first(wanted)); }, state_->reader);
    if (length > left)
        throw damaged(cause::holds_more);
    state_->inflated_size += length;
    if (length > 0)
        return length;
    state_->ended = true;
    const ending end = std::visit([](const auto& reader) { return reader.end; }, state_->reader);
    // Where libzip checks the length itself, it stops at the declared size of an entry that
    // holds more.
    if (end == ending::wrong_length && state_->inflated_size == state_->declared_size)
        throw damaged(cause::holds_more);
    if (state_->inflated_size < state_->declared_size || end == ending::wrong_length)
        throw damaged(cause::holds_less);
    if (end == ending::wrong_checksum)
        throw damaged(cause::checksum_mismatch);
    return 0;
}

} // namespace extraction
