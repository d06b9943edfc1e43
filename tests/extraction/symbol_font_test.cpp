#include "extraction/document/symbol_font.hpp"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using extraction::run_fonts;
using extraction::symbol_font;
using extraction::symbol_font_character;
using extraction::symbol_font_named;

constexpr symbol_font all_fonts[] = {symbol_font::symbol, symbol_font::wingdings,
                                     symbol_font::wingdings_2, symbol_font::wingdings_3,
                                     symbol_font::webdings};

TEST(symbol_font, is_named_as_word_names_it_in_any_case) {
    const std::map<std::string, symbol_font> named = {
        {"Symbol", symbol_font::symbol},           {"symbol", symbol_font::symbol},
        {"SYMBOL", symbol_font::symbol},           {"sYMBOl", symbol_font::symbol},
        {"Wingdings", symbol_font::wingdings},     {"WINGDINGS", symbol_font::wingdings},
        {"Wingdings 2", symbol_font::wingdings_2}, {"wingdings 2", symbol_font::wingdings_2},
        {"Wingdings 3", symbol_font::wingdings_3}, {"Webdings", symbol_font::webdings},
        {"webdings", symbol_font::webdings},
    };
    for (const auto& [name, font] : named)
        EXPECT_EQ(symbol_font_named(name), font) << name;
    for (const char* name :
         {"", "Symbo", "Symbols", "Symbol MT", " Symbol", "Symbol ", "Wingdings2", "Wingdings  2",
          "Wingdings 4", "Webdings 2", "Times New Roman", "Segoe UI Symbol"})
        EXPECT_EQ(symbol_font_named(name), symbol_font::none) << name;
}

// What a table can get wrong by a slip: a private-use or control character copied in, a row
// entered twice, the two spellings of a code or the edges of the range falling apart.
TEST(symbol_font, gives_standard_characters_once_each_for_both_spellings_of_a_code) {
    for (const symbol_font font : all_fonts) {
        const auto name = static_cast<int>(font);
        std::map<char32_t, unsigned> code_of_character;
        std::vector<unsigned> without_character;
        for (unsigned code = 0x20; code <= 0xFF; ++code) {
            const char32_t character = symbol_font_character(font, code);
            EXPECT_EQ(symbol_font_character(font, 0xF000 + code), character)
                << name << ": " << std::hex << code;
            if (character == 0) {
                without_character.push_back(code);
                continue;
            }
            EXPECT_FALSE(character < 0x20 || (character >= 0x7F && character <= 0x9F))
                << name << ": " << std::hex << code << " gives a control character";
            EXPECT_FALSE(character >= 0xE000 && character <= 0xF8FF)
                << name << ": " << std::hex << code << " gives a private-use character";
            // Symbol's serif and sans-serif registered, copyright and trade mark signs are the
            // same characters; the other fonts give each glyph its own.
            const auto [earlier, first] = code_of_character.emplace(character, code);
            if (!first) {
                EXPECT_TRUE(font == symbol_font::symbol && code - earlier->second == 0xE2 - 0xD2)
                    << name << ": " << std::hex << code << " and " << earlier->second
                    << " give the same character";
            }
        }
        EXPECT_EQ(symbol_font_character(font, 0x20), U' ') << name;
        EXPECT_EQ(symbol_font_character(font, 0x7F), 0U) << name;
        for (const unsigned outside : {0x0U, 0x1FU, 0x100U, 0xF000U, 0xF01FU, 0xF100U, 0x10FFFFU})
            EXPECT_EQ(symbol_font_character(font, outside), 0U)
                << name << ": " << std::hex << outside;
        // The codes the correspondence leaves without a character: the empty 7F, the Windows
        // logo (FF of Wingdings), and the codes after the last glyph of Wingdings 2 and 3.
        const std::map<symbol_font, unsigned> first_empty_code = {
            {symbol_font::wingdings, 0xFF},
            {symbol_font::wingdings_2, 0xFA},
            {symbol_font::wingdings_3, 0xF1},
            {symbol_font::webdings, 0x100},
        };
        if (const auto first = first_empty_code.find(font); first != first_empty_code.end()) {
            std::vector<unsigned> empty = {0x7F};
            for (unsigned code = first->second; code <= 0xFF; ++code)
                empty.push_back(code);
            EXPECT_EQ(without_character, empty) << name;
        }
    }
    for (const unsigned code : {0x20U, 0x41U, 0xF041U, 0xFCU})
        EXPECT_EQ(symbol_font_character(symbol_font::none, code), 0U) << std::hex << code;
}

// The codes that documents use most, in forms and contracts above all, and a few that tell the
// fonts apart.
TEST(symbol_font, gives_the_well_known_characters) {
    struct known {
        symbol_font font;
        unsigned code;
        char32_t character;
    };
    const known cases[] = {
        {symbol_font::symbol, 0x61, U'\u03B1'},          // alpha
        {symbol_font::symbol, 0x2E, U'.'},               // a full stop
        {symbol_font::wingdings, 0xFC, U'\u2713'},       // check mark
        {symbol_font::wingdings, 0xFE, U'\U0001F5F9'},   // ballot box with bold check
        {symbol_font::wingdings, 0xFD, U'\U0001F5F7'},   // ballot box with bold script X
        {symbol_font::wingdings, 0x6F, U'\U0001F78F'},   // medium white square
        {symbol_font::wingdings, 0xA8, U'\U0001F78E'},   // light white square
        {symbol_font::wingdings, 0x4A, U'\u263A'},       // white smiling face
        {symbol_font::wingdings, 0x9F, U'\u2022'},       // bullet
        {symbol_font::wingdings, 0xE0, U'\U0001F86A'},   // wide-headed rightwards barb arrow
        {symbol_font::wingdings, 0xF0, U'\u21E8'},       // rightwards white arrow
        {symbol_font::wingdings, 0x2E, U'\U0001F4EC'},   // an open mailbox, not a full stop
        {symbol_font::wingdings_2, 0x50, U'\U0001F5F8'}, // light check mark
        {symbol_font::wingdings_2, 0x52, U'\u2611'},     // ballot box with check
        {symbol_font::wingdings_2, 0x54, U'\u2612'},     // ballot box with X
        {symbol_font::wingdings_2, 0xA3, U'\u25A1'},     // white square
        {symbol_font::wingdings_3, 0x21, U'\u2B60'},     // leftwards triangle-headed arrow
        {symbol_font::wingdings_3, 0x70, U'\u25B2'},     // black up-pointing triangle
        {symbol_font::webdings, 0x21, U'\U0001F577'},    // spider
        {symbol_font::webdings, 0x61, U'\u2714'},        // heavy check mark
        {symbol_font::webdings, 0x63, U'\u2B1C'},        // white large square
    };
    for (const known& c : cases) {
        EXPECT_EQ(symbol_font_character(c.font, c.code), c.character)
            << static_cast<int>(c.font) << ": " << std::hex << c.code;
    }
}

// Which font draws a character, as Word chooses among a run's fonts.
TEST(symbol_font, text_takes_the_font_of_its_characters_range) {
    const run_fonts ascii_only{.ascii = symbol_font::symbol};
    const run_fonts high_ansi_only{.high_ansi = symbol_font::wingdings};
    const run_fonts east_asian{.high_ansi = symbol_font::wingdings,
                               .east_asian = symbol_font::wingdings_2,
                               .east_asian_hint = true};
    const run_fonts complex{.ascii = symbol_font::symbol,
                            .high_ansi = symbol_font::symbol,
                            .complex_script = symbol_font::wingdings,
                            .complex_script_run = true};
    const run_fonts complex_in_another_font{.ascii = symbol_font::symbol,
                                            .complex_script_run = true};
    struct text_case {
        const char* name;
        run_fonts fonts;
        std::string text;
        std::string shown;
    };
    const text_case cases[] = {
        // "a" is an alpha and "." stays a full stop; the private-use spelling of "a" (F061), FC
        // and F0FC are no ASCII, take w:hAnsi's font and keep their codes.
        {"ascii", ascii_only, "a.\xEF\x81\xA1\xC3\xBC\xEF\x83\xBC",
         "\xCE\xB1.\xEF\x81\xA1\xC3\xBC\xEF\x83\xBC"},
        {"high_ansi", high_ansi_only, "J\xC3\xBC\xEF\x83\xBC", "J\xE2\x9C\x93\xE2\x9C\x93"},
        // With the hint, the private-use codes and some of Latin-1 (A8, not FC) take w:eastAsia.
        {"east_asian_hint", east_asian, "J\xEF\x81\x92\xC2\xA8\xC3\xBC",
         "J\xE2\x98\x91\xE2\x96\xA3\xE2\x9C\x93"},
        {"complex_script", complex, "J\xEF\x83\xBC", "\xE2\x98\xBA\xE2\x9C\x93"},
        {"complex_script_in_another_font", complex_in_another_font, "a\xEF\x81\xA1",
         "a\xEF\x81\xA1"},
        // Codes past a symbol font's range and characters in no symbol font stay.
        {"outside_the_codes", high_ansi_only, "\xEF\x84\x80\xE2\x82\xAC\xF0\x9F\x98\x80",
         "\xEF\x84\x80\xE2\x82\xAC\xF0\x9F\x98\x80"},
    };
    for (const text_case& c : cases) {
        extraction::symbol_font_text reader;
        EXPECT_EQ(reader.shown(c.text, c.fonts), c.shown) << c.name;
        // Cut into pieces of one byte, which split each sequence, it reads the same.
        std::string in_pieces;
        for (const char byte : c.text)
            in_pieces += reader.shown(std::string_view(&byte, 1), c.fonts);
        EXPECT_EQ(in_pieces, c.shown) << c.name << " in pieces of one byte";
    }
}

} // namespace
