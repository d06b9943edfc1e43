// What XML's grammar asks of a byte or a character, and the searches for such bytes a block at a
// time: shared by the tokenizer's lexing, its reading of tags and its front.
#pragma once

#include "extraction/base/byte_blocks.hpp"
#include "extraction/base/utf8.hpp"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace extraction::xml_characters {

// ---------------------------------------------------------------------------------------------
// Finding bytes many at a time

// The first byte at or after p that is a control character, not ASCII, or one of a, b and d;
// or end. Everything skipped is a character that needs no further look.
inline const char* skip_plain(const char* p, const char* end, char a, char b, char d) {
    const auto ua = static_cast<unsigned char>(a);
    const auto ub = static_cast<unsigned char>(b);
    const auto ud = static_cast<unsigned char>(d);
    return byte_blocks::find_first(p, end, [=](auto bytes) {
        return (bytes - 0x20 >= 0x60) | (bytes == ua) | (bytes == ub) | (bytes == ud);
    });
}

inline const char* find_byte(const char* p, const char* end, char c) {
    const void* found = std::memchr(p, c, static_cast<std::size_t>(end - p));
    return found != nullptr ? static_cast<const char*>(found) : end;
}

// The first of a, b and d at or after p, or end.
inline const char* find_any(const char* p, const char* end, char a, char b, char d) {
    const auto ua = static_cast<unsigned char>(a);
    const auto ub = static_cast<unsigned char>(b);
    const auto ud = static_cast<unsigned char>(d);
    return byte_blocks::find_first(
        p, end, [=](auto bytes) { return (bytes == ua) | (bytes == ub) | (bytes == ud); });
}

// Just past the '>' that ends a start tag, looked for from p with `quote` the quote of a value
// p is in (0 for none); nullptr when end comes first, with `quote` as it is there.
inline const char* find_tag_end(const char* p, const char* end, char& quote) {
    while (p < end) {
        if (quote != 0) {
            p = find_byte(p, end, quote);
            if (p < end) {
                quote = 0;
                ++p;
            }
        } else {
            p = find_any(p, end, '>', '"', '\'');
            if (p < end) {
                if (*p == '>')
                    return p + 1;
                quote = *p++;
            }
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Characters

using utf8::decoded;

inline decoded decode_utf8(const char* p, const char* end) {
    return utf8::decode({p, static_cast<std::size_t>(end - p)});
}

inline bool is_xml_char(char32_t c) {
    if (c < 0x20)
        return c == '\t' || c == '\n' || c == '\r';
    return c <= 0xD7FF || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

constexpr std::array<bool, 256> space_table() {
    std::array<bool, 256> table{};
    for (const unsigned char c : {' ', '\t', '\n', '\r'})
        table[c] = true;
    return table;
}

inline constexpr std::array<bool, 256> space_bytes = space_table();

inline bool is_space(char c) {
    return space_bytes[static_cast<unsigned char>(c)];
}

// Name characters as XML 1.0 (fifth edition) has them.
constexpr bool is_name_start(char32_t c) {
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
           (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0xEFFFF);
}

constexpr bool is_name_char(char32_t c) {
    return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

constexpr std::array<bool, 128> ascii_table(bool (*test)(char32_t)) {
    std::array<bool, 128> table{};
    for (char32_t c = 0; c < 128; ++c)
        table[c] = test(c);
    return table;
}

inline constexpr std::array<bool, 128> ascii_name_start = ascii_table(&is_name_start);
inline constexpr std::array<bool, 128> ascii_name_char = ascii_table(&is_name_char);

// What a byte after a name's first character is to the name, so that one look tells the common
// case: a byte that goes on with it.
enum class name_byte : unsigned char { in_name, ends_name, colon, not_ascii };

constexpr std::array<name_byte, 256> name_byte_table() {
    std::array<name_byte, 256> table{};
    for (char32_t c = 0; c < 256; ++c)
        table[c] = c >= 0x80         ? name_byte::not_ascii
                   : c == ':'        ? name_byte::colon
                   : is_name_char(c) ? name_byte::in_name
                                     : name_byte::ends_name;
    return table;
}

inline constexpr std::array<name_byte, 256> name_bytes = name_byte_table();

// The ASCII bytes a name, or the local part of a qualified one, may start with.
constexpr std::array<bool, 256> local_start_table() {
    std::array<bool, 256> table{};
    for (char32_t c = 0; c < 128; ++c)
        table[c] = is_name_start(c) && c != ':';
    return table;
}

inline constexpr std::array<bool, 256> local_starts = local_start_table();

// Bytes that may stand between '&' and ';': name characters, '#' and anything not ASCII (checked
// once the reference is whole).
inline bool is_reference_byte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || ascii_name_char[u] || c == '#';
}

inline std::string code_point_text(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

// Skips the bytes from q that may stand in a reference.
inline const char* skip_reference_bytes(const char* q, const char* end) {
    while (q < end && is_reference_byte(*q))
        ++q;
    return q;
}

} // namespace extraction::xml_characters
