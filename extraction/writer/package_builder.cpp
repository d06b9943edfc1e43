#include "extraction/writer/package_builder.hpp"

#include <utility>

namespace extraction {

package_error::package_error(zip_error_t* error)
    : std::runtime_error(zip_error_strerror(error))
    , code_(zip_error_code_zip(error)) {}

package_builder::package_builder(const std::string& path) {
    zip_error_holder error;
    zip_source_handle file(zip_source_file_create(path.c_str(), 0, -1, &error.error));
    if (!file)
        throw package_error(&error.error);
    archive_.reset(zip_open_from_source(file.get(), ZIP_CREATE | ZIP_TRUNCATE, &error.error));
    if (!archive_)
        throw package_error(&error.error);
    handed_to_libzip(file);
}

package_builder::package_builder(zip_source_t* destination) {
    zip_error_holder error;
    // A reference for the archive, which frees one when it is closed or discarded.
    zip_source_keep(destination);
    archive_.reset(zip_open_from_source(destination, ZIP_CREATE | ZIP_TRUNCATE, &error.error));
    if (!archive_) {
        zip_source_free(destination); // the reference the archive did not take
        throw package_error(&error.error);
    }
}

void package_builder::add(std::string_view name, std::string_view content, compression how) {
    zip_source_handle source(zip_source_buffer(archive_.get(), content.data(), content.size(), 0));
    if (!source)
        throw package_error(zip_get_error(archive_.get()));
    add(name, std::move(source), how);
}

void package_builder::add(std::string_view name, zip_source_handle content, compression how) {
    const zip_int64_t index =
        zip_file_add(archive_.get(), std::string(name).c_str(), content.get(), 0);
    if (index < 0)
        throw package_error(zip_get_error(archive_.get()));
    handed_to_libzip(content);
    if (how.method != ZIP_CM_DEFAULT &&
        zip_set_file_compression(archive_.get(), static_cast<zip_uint64_t>(index), how.method,
                                 how.level) != 0)
        throw package_error(zip_get_error(archive_.get()));
}

void package_builder::close() {
    if (zip_close(archive_.get()) != 0)
        throw package_error(zip_get_error(archive_.get()));
    handed_to_libzip(archive_);
}

} // namespace extraction
