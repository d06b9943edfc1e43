#include "extraction/rule/terminator_scan.hpp"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Both forms of each scan, so that every test holds them to the same answers.
struct scan_form {
    const char* name;
    std::size_t (*first)(std::string_view, std::size_t);
    std::size_t (*last)(std::string_view, std::size_t, std::size_t);
};

const scan_form forms[] = {
    {"blocks", extraction::find_terminator, extraction::find_last_terminator},
    {"bytewise", extraction::find_terminator_bytewise, extraction::find_last_terminator_bytewise},
};

std::size_t reference_first(std::string_view text, std::size_t from) {
    return text.find_first_of(".!?", from);
}

std::size_t reference_last(std::string_view text, std::size_t low, std::size_t high) {
    const std::size_t at = text.substr(low, high - low).find_last_of(".!?");
    return at == npos ? npos : low + at;
}

// Every range of `text`, against the plain string searches.
void expect_every_range_agrees(const std::string& text) {
    for (const scan_form& form : forms) {
        for (std::size_t from = 0; from <= text.size(); ++from) {
            ASSERT_EQ(form.first(text, from), reference_first(text, from))
                << form.name << " from " << from << " in " << testing::PrintToString(text);
            for (std::size_t high = from; high <= text.size(); ++high) {
                ASSERT_EQ(form.last(text, from, high), reference_last(text, from, high))
                    << form.name << " in [" << from << ", " << high << ") of "
                    << testing::PrintToString(text);
            }
        }
    }
}

TEST(terminator_scan, finds_a_lone_terminator_at_every_place_of_three_blocks) {
    for (const char terminator : {'.', '!', '?'}) {
        for (std::size_t at = 0; at < 48; ++at) {
            std::string text(48, 'a');
            text[at] = terminator;
            ASSERT_NO_FATAL_FAILURE(expect_every_range_agrees(text));
        }
    }
}

TEST(terminator_scan, stops_at_the_three_terminators_and_no_other_byte) {
    std::string every_byte;
    for (int c = 0; c < 256; ++c)
        every_byte += static_cast<char>(c);
    for (const scan_form& form : forms) {
        std::vector<char> found;
        for (std::size_t at = form.first(every_byte, 0); at != npos;
             at = form.first(every_byte, at + 1))
            found.push_back(every_byte[at]);
        EXPECT_EQ(found, (std::vector<char>{'!', '.', '?'})) << form.name;
        found.clear();
        for (std::size_t at = form.last(every_byte, 0, 256); at != npos;
             at = form.last(every_byte, 0, at))
            found.push_back(every_byte[at]);
        EXPECT_EQ(found, (std::vector<char>{'?', '.', '!'})) << form.name;
    }
}

TEST(terminator_scan, agrees_with_plain_search_on_random_texts) {
    // Terminators dense and sparse, among bytes one bit away from them and bytes of UTF-8
    // sequences, whose high bit a signed comparison would get wrong.
    const std::string dense = ".!?.!?a \xAE\xA1\xBF/->\x0E";
    const std::string sparse = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa \xC3\xA9\xE4\xB8\xAD.";
    std::mt19937 random(53);
    for (int round = 0; round < 400; ++round) {
        const std::string& alphabet = round % 2 == 0 ? dense : sparse;
        std::string text;
        for (std::size_t i = 0, length = random() % 70; i < length; ++i)
            text += alphabet[random() % alphabet.size()];
        ASSERT_NO_FATAL_FAILURE(expect_every_range_agrees(text));
    }
}

} // namespace
