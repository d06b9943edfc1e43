#include "extraction/base/limits.hpp"
#include "extraction/document/paragraph_text.hpp"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Short texts are copied by words that overlap; every length around the word sizes, after a
// text of every remainder, must land whole and at its place.
TEST(paragraph_text, holds_every_text_appended_in_order) {
    std::string source;
    for (int i = 0; i < 4096; ++i)
        source.push_back(static_cast<char>('!' + i * 7 % 90));
    for (std::size_t first = 0; first <= 9; ++first) {
        extraction::paragraph_text text;
        std::string expected;
        std::size_t from = 0;
        const auto append = [&](std::size_t n) {
            const std::string_view piece = std::string_view(source).substr(from % 1000, n);
            text.append(piece);
            expected += piece;
            ++from;
        };
        append(first);
        for (std::size_t n = 0; n <= 140; ++n)
            append(n);
        append(3000);
        for (std::size_t n = 140; n-- > 0;)
            append(n);
        ASSERT_EQ(text.view(), expected) << "first " << first;
    }
}

TEST(paragraph_text, starts_again_empty_once_cleared) {
    extraction::paragraph_text text;
    EXPECT_EQ(text.view(), "");
    text.append("first paragraph");
    text.clear();
    EXPECT_EQ(text.view(), "");
    text.append("next");
    EXPECT_EQ(text.view(), "next");
    text.clear_and_release_long();
    EXPECT_EQ(text.view(), "");
    text.append("and after");
    EXPECT_EQ(text.view(), "and after");
}

// The room of a text past the limit is given back; a shorter one's is kept for the next text.
TEST(paragraph_text, gives_back_only_the_room_of_a_long_text) {
    extraction::paragraph_text text;
    text.append(std::string(1000, 'a'));
    const char* const short_room = text.view().data();
    text.clear_and_release_long();
    text.append("b");
    EXPECT_EQ(text.view().data(), short_room);
    EXPECT_EQ(text.view(), "b");

    text.clear();
    text.append(std::string(extraction::kept_buffer_limit + 1, 'c'));
    text.clear_and_release_long();
    EXPECT_EQ(text.view().data(), nullptr);
    text.append("d");
    EXPECT_EQ(text.view(), "d");
}

TEST(paragraph_text, of_a_symbol_is_its_character_or_the_one_its_font_shows) {
    struct symbol_case {
        std::string_view code;
        std::string_view font;
        std::string_view text;
    };
    const std::vector<symbol_case> cases = {
        {"00A7", "Times New Roman", "\u00A7"},
        {"00e9", "", "\u00E9"},
        {"0073", "", "s"},
        {"1F600", "", "\U0001F600"},
        {"10FFFF", "", "\U0010FFFF"},
        {"F0E0", "Marlett", "\uF0E0"}, // no symbol font: the private character as it is
        {"61", "Symbol", "\u03B1"},    // the code as it is
        {"F061", "Symbol", "\u03B1"},  // or moved into the private range
        {"F061", "symbol", "\u03B1"},
        {"F0FE", "Wingdings", "\U0001F5F9"},
        {"F0FE", "Symbol ", "\uF0FE"},
        {"", "", ""},
        {"0", "", ""},
        {"zz", "", ""},
        {"00 A7", "", ""},
        {"D800", "", ""},
        {"DFFF", "Symbol", ""},
        {"110000", "", ""},
        {"0000041", "", ""}, // seven digits
    };
    for (const symbol_case& symbol : cases)
        EXPECT_EQ(extraction::character_of_symbol(symbol.code, symbol.font), symbol.text)
            << symbol.code << " in " << symbol.font;
}

TEST(paragraph_text, of_a_break_is_a_line_end_or_a_form_feed) {
    EXPECT_EQ(extraction::text_of_break(""), "\n");
    EXPECT_EQ(extraction::text_of_break("textWrapping"), "\n");
    EXPECT_EQ(extraction::text_of_break("page"), "\f");
    EXPECT_EQ(extraction::text_of_break("column"), "\f");
    for (const std::string_view type : {"Page", "line", "pagebreak", " page"})
        EXPECT_EQ(extraction::text_of_break(type), "") << type;
}

} // namespace
