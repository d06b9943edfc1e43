// A ZIP package built part by part: how the writer, the tests, the fuzzer and the benchmarks
// make one.
#pragma once

#include "extraction/writer/zip_handle.hpp"

#include <stdexcept>
#include <string>
#include <string_view>

namespace extraction {

// What libzip could not do while building a package: its error code (ZIP_ER_...) and, as the
// message, its words. Whoever builds the package says what that means for its file.
class package_error : public std::runtime_error {
public:
    explicit package_error(zip_error_t* error);

    int code() const noexcept { return code_; }

private:
    int code_;
};

// How a part's bytes are kept in the package, in libzip's terms.
struct compression {
    // ZIP_CM_DEFAULT (libzip's choice, which deflates), ZIP_CM_DEFLATE or ZIP_CM_STORE.
    zip_int32_t method = ZIP_CM_DEFAULT;
    // For deflating: 1 (fastest) to 9 (smallest), or 0 for libzip's default level.
    zip_uint32_t level = 0;
};

// A new package that holds nothing until parts are added, and is written only by close().
// Dropped without close(), it leaves its destination as it was. Each call throws package_error
// when libzip fails.
class package_builder {
public:
    // A package at `path`, put in place of any file there by close().
    explicit package_builder(const std::string& path);
    // A package written into `destination`, a source that can be written, such as
    // zip_source_buffer_create() or zip_source_function_create() make. The caller keeps its
    // own reference to it, to read the package back or to free it.
    explicit package_builder(zip_source_t* destination);

    // A part holding `content`, which is read only by close() and must stay until then.
    void add(std::string_view name, std::string_view content, compression how = {});
    // A part whose bytes close() reads from `content`: a file, a function that makes them.
    void add(std::string_view name, zip_source_handle content, compression how = {});

    // Writes the package to its destination.
    void close();

private:
    zip_handle archive_;
};

} // namespace extraction
