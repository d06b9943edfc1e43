#pragma once

#include <stdexcept>

namespace extraction {

// An input document that cannot be opened or read; the message names the file and the cause.
struct read_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An output document that cannot be written; the message names the path and the cause.
struct write_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace extraction
