#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace extraction {

// The characters that end a sentence. Each is one ASCII byte, which never occurs inside a
// multi-byte UTF-8 sequence, so texts can be searched for them byte by byte.
inline constexpr std::array<unsigned char, 3> terminators = {'.', '!', '?'};

constexpr bool is_terminator(unsigned char c) {
    for (const unsigned char terminator : terminators) {
        if (c == terminator)
            return true;
    }
    return false;
}

// Length of the white-space code point that starts at byte `i` of `text`, or 0. White space is
// U+0009 to U+000D, U+001C to U+0020, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029,
// U+202F, U+205F and U+3000. All but the ASCII ones start with one of the lead bytes C2, E1, E2
// or E3, and a lead byte always begins a code point of its own, so the bytes alone decide.
inline std::size_t white_space_at(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char c = byte(i);
    if ((c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20))
        return 1;
    if (c < 0xC2)
        return 0;
    const std::size_t left = text.size() - i;
    if (c == 0xC2)
        return left >= 2 && (byte(i + 1) == 0x85 || byte(i + 1) == 0xA0) ? 2 : 0;
    if (left < 3 || c > 0xE3)
        return 0;
    const unsigned char c1 = byte(i + 1);
    const unsigned char c2 = byte(i + 2);
    switch (c) {
    case 0xE1: // U+1680
        return c1 == 0x9A && c2 == 0x80 ? 3 : 0;
    case 0xE2: // U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F
        if (c1 == 0x80)
            return (c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF ? 3 : 0;
        return c1 == 0x81 && c2 == 0x9F ? 3 : 0;
    case 0xE3: // U+3000
        return c1 == 0x80 && c2 == 0x80 ? 3 : 0;
    default:
        return 0;
    }
}

// Whether the code point that ends right before byte `i` of `text` is white space.
inline bool white_space_before(std::string_view text, std::size_t i) {
    for (std::size_t length = 1; length <= 3 && length <= i; ++length) {
        if (white_space_at(text, i - length) == length)
            return true;
    }
    return false;
}

} // namespace extraction
