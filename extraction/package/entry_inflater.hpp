// The content of one part of a package, read from the file where its records put it and
// inflated piece by piece, with its size and checksum checked against what they declare.
#pragma once

#include "extraction/base/errors.hpp"
#include "extraction/package/zip_records.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace extraction {

// What inflates deflated parts: zlib, or ISA-L, which is several times faster, where the build
// found it. Stored parts are copied as they are.
enum class inflater { zlib, isal };

// The inflaters this build holds, the one it uses by default first.
std::span<const inflater> built_inflaters();

class entry_inflater {
public:
    // The part that `part` records, in the open file `descriptor`, its data starting at
    // `data_start`; it must be stored or deflated, and not encrypted. Throws a fault, whose cause
    // names no part.
    entry_inflater(int descriptor, std::uint64_t data_start, const central_record& part,
                   inflater deflated_with = built_inflaters().front());
    ~entry_inflater();
    entry_inflater(const entry_inflater&) = delete;
    entry_inflater& operator=(const entry_inflater&) = delete;

    // Puts the next inflated bytes at the front of `buffer` and returns how many; returns 0
    // once the whole part is read and has the declared size and checksum. Never yields a byte
    // past the declared size. Throws a fault, whose cause names no part.
    std::size_t read(std::span<char> buffer);

private:
    struct state;
    std::unique_ptr<state> state_;
};

} // namespace extraction
