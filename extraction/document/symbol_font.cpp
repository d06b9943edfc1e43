#include "extraction/document/symbol_font.hpp"

#include "extraction/base/ascii.hpp"
#include "extraction/base/utf8.hpp"
#include "extraction/document/symbol_font_tables.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace extraction {

namespace {

constexpr char32_t first_code = 0x20;
constexpr char32_t last_code = 0xFF;
// Where symbol fonts put code 0 in Unicode's private range.
constexpr char32_t private_range_start = 0xF000;

// The Unicode character of each code from 20 to FF in Adobe's Symbol encoding, 0 where it has
// none (7F to 9F, F0 and FF are empty). The values are those of Unicode's vendor mapping "Adobe
// Symbol Encoding to Unicode" (symbol.txt, table version 1.0); ISO 32000 (PDF), Annex D, lists
// the same glyphs by name.
//
// The encoding holds ".", "!" and "?" at their ASCII codes. A Symbol-font full stop is a full
// stop on the page, so it ends a sentence like any other.
//
// Five codes map to two characters there, and each gives the plainer one: space rather than
// no-break space (20); the Greek letter rather than the sign drawn like it for Delta, Omega and
// mu (44, 57, 6D: not increment, ohm and micro), as this is a font of Greek letters; fraction
// slash rather than division slash (A4), the glyph being named "fraction".
//
// Another 29 codes map only to Adobe's corporate-use characters, which are private: no other
// program shows them. Of those, the serif and sans-serif registered, copyright and trade mark
// signs (D2 to D4, E2 to E4) give the plain signs, as Unicode's mapping of the Mac OS Symbol font
// does. The rest are pieces of glyphs built from several codes (the radical, arrow, bracket,
// brace and integral extenders and ends) with no character of their own, so they give 0 and
// keep the code they have.
// clang-format off
constexpr std::array<char32_t, symbol_font_tables::code_count> symbol_characters = {
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, // 20
    0x0028, 0x0029, 0x2217, 0x002B, 0x002C, 0x2212, 0x002E, 0x002F, // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, // 38
    0x2245, 0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393, // 40
    0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F, // 48
    0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9, // 50
    0x039E, 0x03A8, 0x0396, 0x005B, 0x2234, 0x005D, 0x22A5, 0x005F, // 58
    0x0000, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3, // 60
    0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF, // 68
    0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9, // 70
    0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0x0000, // 78
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, // 80
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, // 88
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, // 90
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, // 98
    0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663, // A0
    0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192, 0x2193, // A8
    0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022, // B0
    0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0x0000, 0x0000, 0x21B5, // B8
    0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229, // C0
    0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209, // C8
    0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5, // D0
    0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3, // D8
    0x25CA, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x0000, 0x0000, // E0
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, // E8
    0x0000, 0x232A, 0x222B, 0x2320, 0x0000, 0x2321, 0x0000, 0x0000, // F0
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, // F8
};
// clang-format on

static_assert(last_code - first_code + 1 == symbol_font_tables::code_count);

// Each symbol font by its name, with its table: Symbol's above, the others' generated from the
// Unicode Technical Committee's correspondence.
constexpr struct {
    std::string_view name;
    symbol_font font;
    const std::array<char32_t, symbol_font_tables::code_count>* characters;
} fonts[] = {
    {"Symbol", symbol_font::symbol, &symbol_characters},
    {"Wingdings", symbol_font::wingdings, &symbol_font_tables::wingdings},
    {"Wingdings 2", symbol_font::wingdings_2, &symbol_font_tables::wingdings_2},
    {"Wingdings 3", symbol_font::wingdings_3, &symbol_font_tables::wingdings_3},
    {"Webdings", symbol_font::webdings, &symbol_font_tables::webdings},
};

// The characters of Latin-1 that a run with the hint w:hint="eastAsia" draws in its East Asian
// font, as Word's own account of w:rFonts lists them (MS-OI29500, 2.1.88); the others take the
// font of w:hAnsi.
bool is_east_asian_with_hint(char32_t code) {
    switch (code) {
    case 0xA1:
    case 0xA4:
    case 0xA7:
    case 0xA8:
    case 0xAA:
    case 0xAD:
    case 0xAF:
    case 0xD7:
    case 0xF7:
        return true;
    default:
        return (code >= 0xB0 && code <= 0xB4) || (code >= 0xB6 && code <= 0xBA) ||
               (code >= 0xBC && code <= 0xBF);
    }
}

// The font of `fonts` that draws `code`, one of a symbol font's codes in either spelling.
symbol_font font_of(const run_fonts& fonts, char32_t code) {
    if (fonts.complex_script_run)
        return fonts.complex_script;
    if (code < 0x80)
        return fonts.ascii;
    // The private-use spellings, which the hint gives to the East Asian font too.
    if (fonts.east_asian_hint && (code > 0xFF || is_east_asian_with_hint(code)))
        return fonts.east_asian;
    return fonts.high_ansi;
}

} // namespace

symbol_font symbol_font_named(std::string_view name) noexcept {
    for (const auto& known : fonts) {
        if (ascii::equals_ignoring_case(name, known.name))
            return known.font;
    }
    return symbol_font::none;
}

char32_t symbol_font_character(symbol_font font, char32_t code) noexcept {
    if (font == symbol_font::none)
        return 0;
    if (code >= private_range_start + first_code && code <= private_range_start + last_code)
        code -= private_range_start;
    if (code < first_code || code > last_code)
        return 0;
    for (const auto& known : fonts) {
        if (known.font == font)
            return (*known.characters)[code - first_code];
    }
    return 0;
}

void symbol_font_text::append_shown(std::string_view text, const run_fonts& fonts) {
    for (std::size_t i = 0; i < text.size();) {
        // The parser hands on well-formed UTF-8; a byte that started no sequence would be kept.
        const utf8::decoded decoded = utf8::decode(text.substr(i));
        const std::size_t length = decoded.length == 0 ? 1 : decoded.length;
        const char32_t character =
            decoded.length == 0 ? 0
                                : symbol_font_character(font_of(fonts, decoded.code), decoded.code);
        if (character != 0) {
            char bytes[4];
            shown_.append(bytes, utf8::encode(character, bytes));
        } else {
            shown_.append(text.substr(i, length));
        }
        i += length;
    }
}

std::string_view symbol_font_text::shown(std::string_view piece, const run_fonts& fonts) {
    shown_.clear();
    if (held_size_ != 0) {
        const std::size_t length = utf8::length_from_lead(held_[0]);
        const std::size_t taken = std::min(length - held_size_, piece.size());
        std::copy_n(piece.data(), taken, held_.data() + held_size_);
        held_size_ += taken;
        piece.remove_prefix(taken);
        if (held_size_ < length)
            return shown_;
        append_shown({held_.data(), held_size_}, fonts);
        held_size_ = 0;
    }
    // The last sequence starts at most three bytes before the end.
    std::size_t last = piece.size();
    while (last > 0 && piece.size() - last < held_.size() && utf8::is_continuation(piece[last - 1]))
        --last;
    if (last > 0 && last - 1 + utf8::length_from_lead(piece[last - 1]) > piece.size()) {
        held_size_ = piece.size() - (last - 1);
        std::copy_n(piece.data() + last - 1, held_size_, held_.data());
        piece.remove_suffix(held_size_);
    }
    append_shown(piece, fonts);
    return shown_;
}

} // namespace extraction
