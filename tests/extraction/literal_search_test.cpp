#include "extraction/base/utf8.hpp"
#include "extraction/rule/literal_search.hpp"
#include "search_strategies.hpp"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using extraction::literal_search;
using strategy = literal_search::strategy;
using positions = std::vector<std::size_t>;
constexpr std::size_t npos = std::string_view::npos;

// Every occurrence of a non-empty symbol in `text`, overlapping ones included, as `search` finds
// them from left to right.
positions occurrences(literal_search::in_text& search, std::string_view text) {
    positions found;
    for (std::size_t at = search.find(0, text.size()); at != npos;
         at = search.find(at + 1, text.size()))
        found.push_back(at);
    return found;
}

positions occurrences(const literal_search& search, std::string_view text) {
    literal_search::in_text in_text = search.in(text);
    return occurrences(in_text, text);
}

// Every byte match that starts and ends where a code point of the text does, found the slow way.
positions reference_occurrences(const std::string& text, const std::string& symbol) {
    std::vector<bool> boundary(text.size() + 1, false);
    for (std::size_t i = 0; i < text.size();) {
        boundary[i] = true;
        i += std::max<std::size_t>(
            1, extraction::utf8::sequence_length(std::string_view(text).substr(i)));
    }
    boundary[text.size()] = true;
    positions found;
    for (std::size_t at = 0; at + symbol.size() <= text.size(); ++at) {
        if (text.compare(at, symbol.size(), symbol) == 0 && boundary[at] &&
            boundary[at + symbol.size()])
            found.push_back(at);
    }
    return found;
}

struct find_case {
    const char* text;
    const char* symbol;
    std::size_t from, end;
    std::size_t expected;
    const char* why;
};

void PrintTo(const find_case& c, std::ostream* out) {
    *out << c.why;
}

class literal_find : public testing::TestWithParam<std::tuple<strategy, find_case>> {};

TEST_P(literal_find, finds_the_first_occurrence_in_the_range) {
    const auto& [chosen, c] = GetParam();
    const std::string text = c.text;
    const literal_search symbol(c.symbol, chosen);
    literal_search::in_text search = symbol.in(text);
    EXPECT_EQ(search.find(c.from, c.end), c.expected)
        << "text: " << testing::PrintToString(text)
        << "\nsymbol: " << testing::PrintToString(std::string(c.symbol)) << "\nwhy: " << c.why;
}

// clang-format off
const find_case find_cases[] = {
    {"abcabc", "abc", 0, 6, 0, "at the start"},
    {"abcabc", "abc", 1, 6, 3, "the next one after `from`"},
    {"abcabc", "abc", 0, 3, 0, "an occurrence may end at `end`"},
    {"abcabc", "abc", 1, 5, npos, "but not cross it"},
    {"abcabc", "abc", 4, 6, npos, "nor start before `from`"},
    {"abc", "abcd", 0, 3, npos, "a symbol longer than the text"},
    {"", "a", 0, 0, npos, "an empty text"},
    {"aaaa", "aa", 1, 4, 1, "occurrences may overlap"},
    {"abababc", "ababc", 0, 7, 2, "a near miss that shares a border with the symbol"},
    {"aabaabaaab", "aaab", 0, 10, 6, "a near miss at every third byte"},
    {"the cat sat", "t", 1, 11, 6, "a one-byte symbol"},
    {"shall we, shalt", "shalt", 0, 15, 10, "the rare byte is the last one"},
    {"a \xC2\xA7 4, \xC2\xA7 5", "\xC2\xA7 5", 0, 12, 8, "a two-byte code point in the symbol"},
    {"abc", "", 2, 3, 2, "the empty symbol occurs at `from`"},
    {"abc", "", 3, 3, 3, "even at the end"},
    {"abc", "", 3, 2, npos, "but not after `end`"},
    // Code points rather than bytes.
    {"Caf\xC3\xA9 \xA9", "\xA9", 0, 7, 6, "not the continuation byte inside a code point"},
    {"\xC3\xA9\xC3", "\xC3", 0, 3, 2, "not the lead byte of a whole code point"},
    {"\xE2\x80\xA8", "\xE2\x80", 0, 3, npos, "not the first two bytes of three"},
    {"\xE2\x80x", "\xE2\x80", 0, 3, 0, "a sequence cut short matches itself"},
    {"\xF0\x9F\x98\x80\x80", "\x80", 0, 5, 4, "a stray continuation byte after a whole code point"},
    {"\xC3\xA9", "\xC3\xA9", 0, 2, 0, "a whole code point"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(table, literal_find,
                         testing::Combine(testing::ValuesIn(search_strategies::all),
                                          testing::ValuesIn(find_cases)));

class literal_search_with : public testing::TestWithParam<strategy> {};

INSTANTIATE_TEST_SUITE_P(each_strategy, literal_search_with,
                         testing::ValuesIn(search_strategies::all), search_strategies::test_name);

TEST_P(literal_search_with, finds_every_occurrence_in_random_texts) {
    // Few letters, so that symbols occur often and near misses abound, with code points of
    // two to four bytes and bytes that start no well-formed sequence.
    const std::vector<std::string> alphabet = {"a",
                                               "a",
                                               "a",
                                               "b",
                                               "b",
                                               " ",
                                               ".",
                                               "\u00A7",
                                               "\u00E9",
                                               "\u4E2D",
                                               "\xF0\x9F\x98\x80",
                                               "\xC3",
                                               "\xA9",
                                               "\x80",
                                               "\xE2\x80"};
    std::mt19937 random(31);
    const auto pick = [&](std::size_t count) {
        std::string s;
        for (std::size_t i = 0; i < count; ++i)
            s += alphabet[random() % alphabet.size()];
        return s;
    };
    for (int round = 0; round < 5000; ++round) {
        const std::string text = pick(random() % 40);
        std::string symbol = pick(1 + random() % 4);
        if (round % 2 == 0 && !text.empty()) {
            const std::size_t from = random() % text.size();
            symbol = text.substr(from, 1 + random() % 6);
        }
        ASSERT_EQ(occurrences(literal_search(symbol, GetParam()), text),
                  reference_occurrences(text, symbol))
            << "round " << round << "\ntext: " << testing::PrintToString(text)
            << "\nsymbol: " << testing::PrintToString(symbol);
    }
}

TEST_P(literal_search_with, finds_every_occurrence_among_near_misses_of_a_long_symbol) {
    // Runs of the symbol's period cut at random, so that most candidates fail late: the
    // symbol's rarest byte is in its period, its last byte is common.
    std::mt19937 random(32);
    for (int round = 0; round < 200; ++round) {
        const int period = 1 + round % 3;
        const auto period_letter = [&](int i) { return static_cast<char>('b' + i % period); };
        std::string symbol;
        for (int i = 0; i < 30; ++i)
            symbol += period_letter(i);
        symbol += 'a';
        std::string text;
        while (text.size() < 3000) {
            const int length = static_cast<int>(random() % 45);
            for (int i = 0; i < length; ++i)
                text += period_letter(i);
            text += "aa."[random() % 3];
        }
        const literal_search symbol_search(symbol, GetParam());
        literal_search::in_text search = symbol_search.in(text);
        ASSERT_EQ(occurrences(search, text), reference_occurrences(text, symbol))
            << "round " << round;
        if (GetParam() == strategy::quick_search_with_fallback) {
            ASSERT_TRUE(search.uses_automaton()) << "round " << round;
        }
    }
}

// Near misses of a symbol of 101 bytes: a naive search would compare up to 100 bytes at every
// other byte.
const std::string long_symbol = [] {
    std::string symbol;
    for (int i = 0; i < 50; ++i)
        symbol += "ab";
    return symbol + "c";
}();

std::string near_misses(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < 60; ++j)
            text += "ab";
        text += ". ";
    }
    return text;
}

TEST(literal_search, gives_way_to_the_automaton_among_near_misses) {
    const std::string text =
        near_misses(40) + long_symbol + " " + near_misses(40) + long_symbol + "!";
    const positions expected = reference_occurrences(text, long_symbol);
    ASSERT_EQ(expected.size(), 2u);

    const literal_search symbol(long_symbol);
    literal_search::in_text with_fallback = symbol.in(text);
    EXPECT_EQ(occurrences(with_fallback, text), expected);
    EXPECT_TRUE(with_fallback.uses_automaton());

    const literal_search symbol_without_fallback(long_symbol, strategy::quick_search_only);
    literal_search::in_text quick_only = symbol_without_fallback.in(text);
    EXPECT_EQ(occurrences(quick_only, text), expected);
    EXPECT_FALSE(quick_only.uses_automaton());
}

TEST(literal_search, shares_one_budget_among_the_searches_in_a_text) {
    // Either stretch of near misses alone costs less than the budget, which the bytes at the
    // end, read at memchr's pace, make large enough; the two together cost more.
    const std::string text = long_symbol + " " + near_misses(4) + long_symbol + " " +
                             near_misses(4) + long_symbol + std::string(10000, 'x');
    const positions expected = reference_occurrences(text, long_symbol);
    ASSERT_EQ(expected.size(), 3u);
    const literal_search symbol(long_symbol);
    literal_search::in_text search = symbol.in(text);
    EXPECT_EQ(search.find(0, text.size()), expected[0]);
    EXPECT_EQ(search.find(expected[0] + 1, text.size()), expected[1]);
    EXPECT_FALSE(search.uses_automaton());
    EXPECT_EQ(search.find(expected[1] + 1, text.size()), expected[2]);
    EXPECT_TRUE(search.uses_automaton());
    // Another text starts with a budget of its own.
    literal_search::in_text again = symbol.in(text);
    EXPECT_EQ(again.find(0, text.size()), expected[0]);
    EXPECT_EQ(again.find(expected[0] + 1, text.size()), expected[1]);
    EXPECT_FALSE(again.uses_automaton());
}

TEST(literal_search, keeps_to_the_quick_search_in_ordinary_text) {
    std::string prose;
    for (int i = 0; i < 2000; ++i)
        prose += "The party shall, within days of notice, refer to \xC2\xA7 4 of the contract. ";
    for (const char* symbol : {"\xC2\xA7 4", "shall", "the", "e", "of the contract. The"}) {
        const literal_search searched(symbol);
        literal_search::in_text search = searched.in(prose);
        EXPECT_EQ(occurrences(search, prose), reference_occurrences(prose, symbol)) << symbol;
        EXPECT_FALSE(search.uses_automaton()) << symbol;
    }
}

TEST(literal_search, looks_first_for_the_rarest_byte_of_the_symbol) {
    // The text is full of the symbol's common byte, so looking for that one would try a
    // candidate at every byte and exhaust the budget; looking for the rare one finds it at once.
    const std::string common(5000, 'e');
    const struct {
        std::string symbol, text;
    } cases[] = {
        {std::string(20, 'e') + "Q", common + "Q"},
        {std::string(10, 'e') + "Q" + std::string(10, 'e'), common + "Q" + common},
        {std::string("Q") + std::string(20, 'e'), "Q" + common},
    };
    for (const auto& [symbol, text] : cases) {
        const literal_search searched(symbol);
        literal_search::in_text search = searched.in(text);
        EXPECT_EQ(occurrences(search, text), reference_occurrences(text, symbol)) << symbol;
        EXPECT_FALSE(search.uses_automaton()) << symbol;
    }
}

TEST(literal_search, automaton_only_never_uses_the_quick_search) {
    const std::string text = "a b a";
    const literal_search symbol("a", strategy::automaton_only);
    literal_search::in_text search = symbol.in(text);
    EXPECT_TRUE(search.uses_automaton());
    EXPECT_EQ(occurrences(search, text), (positions{0, 4}));
}

} // namespace
