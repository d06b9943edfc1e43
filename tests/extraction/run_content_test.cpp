#include "extraction/writer/run_content.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace {

using extraction::append_run_content;
using extraction::run_progress;

constexpr std::uint64_t whole = std::numeric_limits<std::uint64_t>::max();

std::string content_of(std::string_view text) {
    std::string xml;
    run_progress progress;
    EXPECT_TRUE(append_run_content(xml, text, progress, whole));
    return xml;
}

// The markup itself, which the writer's tests see only as the text a reader makes of it.
struct markup_case {
    std::string text;
    std::string xml;
};

const markup_case markup_cases[] = {
    {"", ""},
    {"plain", "<w:t xml:space=\"preserve\">plain</w:t>"},
    {"a & b <c>", "<w:t xml:space=\"preserve\">a &amp; b &lt;c&gt;</w:t>"},
    {"\"q\" 'a'", "<w:t xml:space=\"preserve\">\"q\" 'a'</w:t>"},
    {"a\tb", "<w:t xml:space=\"preserve\">a</w:t><w:tab/><w:t xml:space=\"preserve\">b</w:t>"},
    {"\t", "<w:tab/>"},
    {"\r\n\n\v", "<w:br/><w:br/><w:br/>"},
    {"\r\r", "<w:br/><w:br/>"},
    {"x\f", "<w:t xml:space=\"preserve\">x</w:t><w:br w:type=\"page\"/>"},
    {"\x01\xFF\xEF\xBF\xBE",
     "<w:t xml:space=\"preserve\">\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD</w:t>"},
    {"\xC3\xA9\x7F", "<w:t xml:space=\"preserve\">\xC3\xA9\x7F</w:t>"},
};

TEST(run_content, is_text_elements_escaped_with_tabs_and_breaks_between) {
    for (const markup_case& c : markup_cases)
        EXPECT_EQ(content_of(c.text), c.xml) << testing::PrintToString(c.text);
}

// A text with every kind of character at every distance from the end of a piece.
std::string mixed_text() {
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "ab & <\xC3\xA9>\t\r\n\r\f\x01\xF0\x9D\x84\x9E\xFF" + std::string(i % 7, 'z');
    return text;
}

TEST(run_content, made_in_pieces_is_the_same_as_made_whole) {
    const std::string text = mixed_text();
    const std::string expected = content_of(text);
    for (const std::uint64_t piece : {1, 2, 5, 13, 64, 1000}) {
        std::string made;
        run_progress progress;
        std::string xml;
        bool done = false;
        while (!done) {
            xml.clear();
            done = append_run_content(xml, text, progress, piece);
            // A piece stops once it holds `piece` bytes, so it overshoots by one unit at most.
            EXPECT_LT(xml.size(), piece + 40) << "piece " << piece;
            EXPECT_TRUE(done || xml.size() >= piece) << "piece " << piece;
            made += xml;
        }
        EXPECT_EQ(made, expected) << "in pieces of " << piece;
    }
}

TEST(run_content, counted_is_as_long_as_written) {
    for (const std::string& text : {std::string(), std::string("a\tb & c"), mixed_text()}) {
        extraction::xml_length length;
        run_progress progress;
        EXPECT_TRUE(append_run_content(length, text, progress, whole));
        EXPECT_EQ(length.size(), content_of(text).size()) << testing::PrintToString(text);
    }
}

} // namespace
