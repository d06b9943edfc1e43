#pragma once

#include <cstddef>
#include <string_view>

namespace extraction::utf8 {

// Length in bytes (1 to 4) of the well-formed UTF-8 sequence at the start of `bytes`, or 0 when
// none starts there (a stray continuation byte, an overlong form, a surrogate, a value above
// U+10FFFF, or a sequence cut short). `bytes` must not be empty.
inline std::size_t sequence_length(std::string_view bytes) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const auto continuation = [&](std::size_t i) {
        return i < bytes.size() && (byte(i) & 0xC0) == 0x80;
    };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    if (lead < 0xC2)
        return 0;
    if (lead < 0xE0)
        return continuation(1) ? 2 : 0;
    if (lead < 0xF0) {
        if (bytes.size() < 3 || !continuation(1) || !continuation(2))
            return 0;
        if (lead == 0xE0 && byte(1) < 0xA0)
            return 0; // overlong
        if (lead == 0xED && byte(1) >= 0xA0)
            return 0; // surrogate
        return 3;
    }
    if (lead < 0xF5) {
        if (bytes.size() < 4 || !continuation(1) || !continuation(2) || !continuation(3))
            return 0;
        if (lead == 0xF0 && byte(1) < 0x90)
            return 0; // overlong
        if (lead == 0xF4 && byte(1) >= 0x90)
            return 0; // above U+10FFFF
        return 4;
    }
    return 0;
}

// The code point of the well-formed sequence at the start of `bytes`, `length` bytes long as
// sequence_length() gives it (not 0).
inline char32_t code_point(std::string_view bytes, std::size_t length) noexcept {
    constexpr unsigned char lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t code = static_cast<unsigned char>(bytes[0]) & lead_bits[length];
    for (std::size_t i = 1; i < length; ++i)
        code = (code << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
    return code;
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
