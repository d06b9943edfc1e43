// The one translation of what libzip reports into this program's causes.
#pragma once

#include "extraction/errors.hpp"

#include <string>
#include <zip.h>

namespace extraction {

// What libzip's error `zip_code` (ZIP_ER_...), with the errno `system_code` it may carry and its
// own `words`, means at `step`: opening the package or reading one of its parts, which `part`
// names where it is known.
error_cause cause_of_libzip_error(int zip_code, int system_code, const std::string& words,
                                  file_step step, const std::string& part = {});

inline error_cause cause_of_libzip_error(zip_error_t* error, file_step step,
                                         const std::string& part = {}) {
    return cause_of_libzip_error(zip_error_code_zip(error), zip_error_code_system(error),
                                 zip_error_strerror(error), step, part);
}

} // namespace extraction
