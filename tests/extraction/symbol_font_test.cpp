#include "extraction/symbol_font.hpp"

#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

using extraction::symbol_font_character;

TEST(symbol_font, is_named_symbol_in_any_case) {
    for (const char* font : {"Symbol", "symbol", "SYMBOL", "sYMBOl"})
        EXPECT_TRUE(extraction::is_symbol_font(font)) << font;
    for (const char* font : {"", "Symbo", "Symbols", "Symbol MT", " Symbol", "Wingdings"})
        EXPECT_FALSE(extraction::is_symbol_font(font)) << font;
}

// What the table can get wrong by a slip: a private-use or control character copied in, a row
// entered twice, the two spellings of a code or the edges of the range falling apart.
TEST(symbol_font, gives_standard_characters_once_each_for_both_spellings_of_a_code) {
    std::map<char32_t, unsigned> code_of_character;
    for (unsigned code = 0x20; code <= 0xFF; ++code) {
        const char32_t character = symbol_font_character(code);
        EXPECT_EQ(symbol_font_character(0xF000 + code), character) << std::hex << code;
        if (character == 0)
            continue;
        EXPECT_FALSE(character < 0x20 || (character >= 0x7F && character <= 0x9F))
            << std::hex << code << " gives a control character";
        EXPECT_FALSE(character >= 0xE000 && character <= 0xF8FF)
            << std::hex << code << " gives a private-use character";
        // The serif and sans-serif registered, copyright and trade mark signs are the same
        // characters.
        const auto [earlier, first] = code_of_character.emplace(character, code);
        if (!first) {
            EXPECT_EQ(code - earlier->second, 0xE2u - 0xD2u)
                << std::hex << code << " and " << earlier->second << " give the same character";
        }
    }
    EXPECT_EQ(symbol_font_character(0x20), U' ');
    EXPECT_EQ(symbol_font_character(0xFE), 0U);
    for (const unsigned outside : {0x0U, 0x1FU, 0x100U, 0xF000U, 0xF01FU, 0xF100U, 0x10FFFFU})
        EXPECT_EQ(symbol_font_character(outside), 0U) << std::hex << outside;
}

} // namespace
