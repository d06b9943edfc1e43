#pragma once

#include <cstddef>
#include <string_view>

namespace extraction::utf8 {

// Whether `c` is a byte from 0x80 to 0xBF, which goes on with a sequence and starts none.
constexpr bool is_continuation(char c) noexcept {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// How many bytes the sequence that starts with `lead` has, as the lead byte says; 1 too for a
// byte no sequence starts with (a continuation byte, C0, C1, F5 to FF), which stands alone.
constexpr std::size_t length_from_lead(char lead) noexcept {
    const auto c = static_cast<unsigned char>(lead);
    if (c >= 0xC2 && c <= 0xDF)
        return 2;
    if (c >= 0xE0 && c <= 0xEF)
        return 3;
    if (c >= 0xF0 && c <= 0xF4)
        return 4;
    return 1;
}

struct decoded {
    char32_t code;
    std::size_t length; // 0: no well-formed sequence starts there
};

// The code point of the well-formed UTF-8 sequence at the start of `bytes`, and its length in
// bytes (1 to 4); length 0 when none starts there (a stray continuation byte, an overlong form,
// a surrogate, a value above U+10FFFF, or a sequence cut short). `bytes` must not be empty.
inline decoded decode(std::string_view bytes) noexcept {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80)
        return {lead, 1};
    const std::size_t length = length_from_lead(bytes[0]);
    if (length == 1 || bytes.size() < length)
        return {0, 0};
    char32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if (!is_continuation(bytes[i]))
            return {0, 0};
        code = (code << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
    }
    constexpr char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < shortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return {0, 0};
    return {code, length};
}

// Length in bytes of the well-formed sequence at the start of `bytes`, or 0, as decode() has it.
inline std::size_t sequence_length(std::string_view bytes) noexcept {
    return decode(bytes).length;
}

// Writes the code point `c` (at most U+10FFFF) to `out`, which has room for four bytes, and
// returns how many bytes it took.
inline std::size_t encode(char32_t c, char* out) noexcept {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

// Whether all of `bytes` is well-formed UTF-8.
inline bool is_valid(std::string_view bytes) noexcept {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = sequence_length(bytes.substr(i));
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

} // namespace extraction::utf8
