#include "extraction/zip_errors.hpp"

#include "extraction/zip_handle.hpp"

#include <cerrno>

namespace extraction {

error_cause cause_of_libzip_error(int zip_code, int system_code, const std::string& words,
                                  file_step step, const std::string& part) {
    // Only the causes that give libzip's own words carry them.
    const auto because = [&](cause code) {
        const bool in_its_words = code == cause::libzip_damaged || code == cause::libzip_failed ||
                                  code == cause::not_assembled;
        return error_cause{.code = code, .part = part, .detail = in_its_words ? words : ""};
    };
    if (zip_code == ZIP_ER_MEMORY)
        return because(cause::not_enough_memory);
    // A read or seek past what the file holds is the file's fault, not the system's.
    zip_error_holder error;
    zip_error_set(&error.error, zip_code, system_code);
    if (zip_error_system_type(&error.error) == ZIP_ET_SYS && system_code != 0 &&
        system_code != EINVAL)
        return system_failure(system_code, part);
    if (step == file_step::writing)
        return because(cause::not_assembled);
    switch (zip_code) {
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
        return because(cause::compressed_data_invalid);
    case ZIP_ER_EOF:
        return because(step == file_step::opening ? cause::libzip_damaged : cause::data_past_end);
    case ZIP_ER_NOZIP:
    case ZIP_ER_CRC:
    case ZIP_ER_INCONS:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
        return because(cause::libzip_damaged);
    default:
        // What libzip cannot read of a part is the part's damage; opening the package, it may be
        // libzip's own failure.
        return because(step == file_step::opening ? cause::libzip_failed : cause::libzip_damaged);
    }
}

} // namespace extraction
