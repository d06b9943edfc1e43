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

class input_package {
public:
    // Throws read_error when the path names no readable ZIP package.
    explicit input_package(const std::string& path);

    const std::string& path() const { return path_; }

    // The entry named `name`, matched without regard to case as part names are.
    std::optional<zip_uint64_t> find_entry(const std::string& name) const;
    std::string entry_name(zip_uint64_t index) const;

    // Calls on_bytes with the entry's inflated content, in order, in pieces of at most
    // `read_size` bytes. Throws read_error when the entry is damaged, and passes on what
    // on_bytes throws.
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
