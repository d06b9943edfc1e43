// Owning handles for libzip's C objects.
#pragma once

#include <memory>
#include <zip.h>

namespace extraction {

struct zip_discarder {
    void operator()(zip_t* archive) const noexcept { zip_discard(archive); }
};
// An open archive; dropping it discards any changes. Release it to zip_close() to commit them.
using zip_handle = std::unique_ptr<zip_t, zip_discarder>;

struct zip_file_closer {
    void operator()(zip_file_t* file) const noexcept { zip_fclose(file); }
};
using zip_file_handle = std::unique_ptr<zip_file_t, zip_file_closer>;

struct zip_source_freer {
    void operator()(zip_source_t* source) const noexcept { zip_source_free(source); }
};
// A source not yet handed to an archive.
using zip_source_handle = std::unique_ptr<zip_source_t, zip_source_freer>;

// Lets go of what `owned` holds once libzip has taken it (zip_open_from_source, zip_file_add) or
// freed it (zip_close), so that the handle frees nothing.
template <typename handle> void handed_to_libzip(handle& owned) noexcept {
    static_cast<void>(owned.release());
}

// A zip_error_t of our own, with the message libzip allocates in it freed.
struct zip_error_holder {
    zip_error_t error;
    zip_error_holder() { zip_error_init(&error); }
    ~zip_error_holder() { zip_error_fini(&error); }
    zip_error_holder(const zip_error_holder&) = delete;
    zip_error_holder& operator=(const zip_error_holder&) = delete;
};

} // namespace extraction
