// Where the tokenizer is in a part, as its refusals name it: lines from 1 (LF, CR LF and a lone
// CR each end one) and columns from 1 in characters of UTF-8.
#pragma once

#include <cstdint>

namespace extraction {

struct xml_position {
    std::uint64_t line = 1;
    std::uint64_t column = 1;
    bool after_cr = false; // a LF right after a CR ends no further line

    bool operator==(const xml_position&) const = default;
};

// Moves `at` over the UTF-8 from p to end, which may cut a character or a CR LF pair.
void advance(xml_position& at, const char* p, const char* end);

} // namespace extraction
