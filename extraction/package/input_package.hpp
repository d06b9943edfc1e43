// The ZIP package of an input document, open for reading.
#pragma once

#include "extraction/base/descriptor_handle.hpp"
#include "extraction/base/errors.hpp"
#include "extraction/package/entry_inflater.hpp"
#include "extraction/package/zip_records.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace extraction {

class input_package {
public:
    // Throws read_error when the path names no readable ZIP package: one whose records cannot be
    // read for certain, past the limits on its number of parts, with two parts of the same name
    // or sharing bytes, or with a part that runs past the end of the file.
    explicit input_package(const std::string& path);

    const std::string& path() const { return path_; }

    // The entry named `name`, matched without regard to case as part names are.
    std::optional<std::size_t> find_entry(const std::string& name) const;
    // The name as the package stores it.
    const std::string& entry_name(std::size_t index) const;

    // Calls on_bytes with the entry's inflated content, in order, in pieces of at most
    // `read_size` bytes (at least 1), deflated ones inflated by `deflated_with`. Throws
    // read_error when the entry is damaged (its local header disagreeing with the central
    // directory included), encrypted, neither stored nor deflated, or past the limit above
    // (before any byte reaches on_bytes when its headers tell so), and passes on what on_bytes
    // throws.
    void read_entry(std::size_t index, std::size_t read_size,
                    const std::function<void(std::string_view)>& on_bytes,
                    inflater deflated_with = built_inflaters().front()) const;

private:
    std::string path_;
    descriptor_handle file_;
    package_records records_; // the central directory, which the parts are read by
};

} // namespace extraction
