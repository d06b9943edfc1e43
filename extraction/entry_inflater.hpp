// The content of one ZIP entry, inflated piece by piece, with its size and checksum checked
// against what the package's central directory declares.
#pragma once

#include "extraction/errors.hpp"

#include <cstddef>
#include <memory>
#include <span>
#include <zip.h>

namespace extraction {

// What inflates deflated entries: zlib through libzip, or ISA-L, which is several times
// faster, where the build found it. Stored entries are always read through libzip.
enum class inflater { zlib, isal };

// The inflaters this build holds, the one it uses by default first.
std::span<const inflater> built_inflaters();

class entry_inflater {
public:
    // Opens entry `index` of `archive`, whose central directory declares `declared` (as
    // zip_stat_index gives it); the entry must be stored or deflated, and not encrypted.
    // Throws a fault, whose cause names no part.
    entry_inflater(zip_t* archive, zip_uint64_t index, const zip_stat_t& declared,
                   inflater deflated_with = built_inflaters().front());
    ~entry_inflater();
    entry_inflater(const entry_inflater&) = delete;
    entry_inflater& operator=(const entry_inflater&) = delete;

    // Puts the next inflated bytes at the front of `buffer` and returns how many; returns 0
    // once the whole entry is read and has the declared size and checksum. Never yields a byte
    // past the declared size. Throws a fault, whose cause names no part.
    std::size_t read(std::span<char> buffer);

private:
    struct state;
    std::unique_ptr<state> state_;
};

} // namespace extraction
