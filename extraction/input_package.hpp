// The ZIP package of an input document, open for reading.
#pragma once

#include "extraction/errors.hpp"
#include "extraction/zip_handle.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace extraction {

// Limits on one part, far above any real document and far below what would exhaust a laptop.
// Word keeps a document's text under 32 MB and the main part of a 1,000-page document holds
// some 10 to 30 MB of markup; parts are read as a stream, so memory stays flat whatever their
// size, and the limit bounds the time: 2 GiB inflate and parse in some 20 to 30 seconds.
inline constexpr zip_uint64_t max_part_size = zip_uint64_t{2} << 30;
// Markup inflates to 5 to 30 times its compressed size; a part that inflates to more than 100
// times is taken for a ZIP bomb, a small file made to inflate to gigabytes. Below the grace
// size even a bomb costs less than a second, and small repetitive parts may well inflate more.
inline constexpr zip_uint64_t max_inflation_ratio = 100;
inline constexpr zip_uint64_t inflation_ratio_grace_size = zip_uint64_t{16} << 20;

class input_package {
public:
    // Throws read_error when the path names no readable ZIP package.
    explicit input_package(const std::string& path);

    const std::string& path() const { return path_; }

    // The entry named `name`, matched without regard to case as part names are.
    std::optional<zip_uint64_t> find_entry(const std::string& name) const;
    std::string entry_name(zip_uint64_t index) const;

    // Calls on_bytes with the entry's inflated content, in order, in pieces of at most
    // `read_size` bytes (at least 1). Throws read_error when the entry is damaged, encrypted,
    // neither stored nor deflated, or past the limits above (before any byte reaches on_bytes
    // when its header tells so), and passes on what on_bytes throws.
    void read_entry(zip_uint64_t index, std::size_t read_size,
                    const std::function<void(std::string_view)>& on_bytes) const;

private:
    std::string path_;
    zip_handle archive_;
};

// A read_error for a part of `package`: "cannot read 'x': its part 'p' is damaged (cause)".
read_error damaged_part(const input_package& package, const std::string& part_name,
                        const std::string& cause);

} // namespace extraction
