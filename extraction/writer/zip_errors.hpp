// The one translation of what libzip reports, while it writes a package, into this program's
// causes. Packages are read by our own records and inflaters, libzip never reads one.
#pragma once

#include "extraction/base/errors.hpp"

#include <string>
#include <zip.h>

namespace extraction {

// What libzip's error `zip_code` (ZIP_ER_...), with the errno `system_code` it may carry and its
// own `words`, means for the package being written.
error_cause cause_of_libzip_error(int zip_code, int system_code, const std::string& words);

} // namespace extraction
