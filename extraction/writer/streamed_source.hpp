// Bytes for libzip made piece by piece as it reads them: how the writer streams a document's main
// part into its package, and how the tests build packages of gigabytes.
#pragma once

#include "extraction/writer/zip_handle.hpp"

#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>

namespace extraction {

// A part's bytes, made by next_piece() as libzip reads them. libzip may open the source more
// than once; each open starts again from the first piece. The object must stay until the
// package that reads it is closed or dropped.
class streamed_source {
public:
    // `size`, where known before any byte is made, lets libzip write the entry without ZIP64
    // extensions.
    explicit streamed_source(std::optional<std::uint64_t> size = std::nullopt)
        : size_(size) {}
    virtual ~streamed_source() = default;
    streamed_source(const streamed_source&) = delete;
    streamed_source& operator=(const streamed_source&) = delete;

    // A libzip source that reads this one, to be given to the package. Throws package_error
    // when libzip cannot make one.
    zip_source_handle source();

    // What a piece's making threw, to be thrown again once libzip has given up: exceptions
    // cannot pass through libzip's C. libzip is told it ran out of memory.
    std::exception_ptr failure;

protected:
    // Back to the first piece, at each open.
    virtual void restart() = 0;
    // The next piece, which stays as it is until the next call or restart(); empty only at the
    // end.
    virtual std::string_view next_piece() = 0;

private:
    static zip_int64_t callback(void* state, void* data, zip_uint64_t length,
                                zip_source_cmd_t command);
    zip_int64_t read(char* data, zip_uint64_t length);

    std::optional<std::uint64_t> size_;
    std::string_view pending_; // what libzip has not yet read of the current piece
    zip_error_holder error_;
};

} // namespace extraction
