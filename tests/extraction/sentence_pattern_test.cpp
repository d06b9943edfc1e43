#include "extraction/base/utf8.hpp"
#include "extraction/rule/sentence_characters.hpp"
#include "extraction/rule/sentence_pattern.hpp"
#include "search_strategies.hpp"

#include <gtest/gtest.h>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

using extraction::literal_search;
using extraction::sentence_pattern;
using sentences = std::vector<std::string>;

// The sentences that the pattern hands on for `text`, copied.
sentences sentences_in(const sentence_pattern& pattern, std::string_view text) {
    sentences found;
    pattern.find_all_sentences(text,
                               [&](std::string_view sentence) { found.emplace_back(sentence); });
    return found;
}

struct rule_case {
    const char* text;
    const char* symbol;
    sentences expected;
    const char* why;
};

void PrintTo(const rule_case& c, std::ostream* out) {
    *out << c.why;
}

class sentence_rule
    : public testing::TestWithParam<std::tuple<literal_search::strategy, rule_case>> {};

TEST_P(sentence_rule, finds_exactly_the_expected_sentences) {
    const auto& [search, c] = GetParam();
    EXPECT_EQ(sentences_in(sentence_pattern(c.symbol, search), c.text), c.expected)
        << "text: " << c.text << "\nsymbol: " << c.symbol << "\nwhy: " << c.why;
}

// clang-format off
const rule_case rule_cases[] = {
    {"The cat sat. The dog ran.", "dog", {"The dog ran."}, "the sentence before holds no symbol"},
    {"A § b. D e. F § g!", "§", {"A § b.", "F § g!"}, "all matching sentences, any terminator"},
    {"Go §. Go §.", "§", {"Go §.", "Go §."}, "equal sentences are all listed"},
    {"a b d §.", "§", {"a b d §."}, "begins at the start of the text, not nearer the symbol"},
    {"One.Two § three.", "§", {"§ three."}, "no white space after the first full stop"},
    {"See §5.2 for details.", "§", {}, "decimal point closes nothing and is not crossed"},
    {"It costs 3.5 dollars.", "dollars", {"dollars."}, "starts after the space behind 3.5"},
    {"It costs 3.5 dollars.", "costs", {}, "words before the decimal point yield nothing"},
    {"See 4.2 here. Next.", "4.2", {"See 4.2 here."}, "the symbol's full stop does not end it"},
    {"See 4.2 here. Next.", "4", {}, "the first full stop is followed by a digit"},
    {"Mr. Smith came.", "Mr", {"Mr."}, "a full stop followed by a space closes"},
    {"Mr. Smith came.", "Smith", {"Smith came."}, "starts after the space behind the full stop"},
    {"Mr. Smith came.", "Mr.", {"Mr. Smith came."}, "a symbol ending in a terminator needs one more"},
    {"Yes.", "Yes.", {}, "no terminator follows the symbol"},
    {"He said \"Stop.\" Then left.", "Stop", {}, "a terminator before a closing quote closes nothing"},
    {"He said \"Stop.\" Then left.", "left", {"Then left."}, "starts after the space behind the quote"},
    {"\"Stop,\" he said.", "he", {"\"Stop,\" he said."}, "an opening quote belongs to the sentence"},
    {"(See § 4.) Done.", "§", {}, "a terminator before a closing bracket closes nothing"},
    {"Really?! Yes.", "Really", {}, "?! closes nothing"},
    {"Really?! Yes.", "?", {"Really?!"}, "the symbol takes ?, the ! ends the sentence"},
    {"Really?! Yes.", "!", {}, "the symbol must stand on the first terminator after the start"},
    {"Really?! Yes.", "?!", {"Really?! Yes."}, "the symbol takes both marks"},
    {"Wait... what?", "what", {"what?"}, "the last of three full stops is followed by a space"},
    {"Wait... what?", "Wait", {}, "the first full stop is followed by another"},
    {"Wait... what?", "..", {"Wait..."}, "the symbol takes two, the third ends the sentence"},
    {"Wait... what?", "...", {"Wait... what?"}, "the symbol takes all three"},
    {"Hello. World.", ".", {"Hello. World."}, "the symbol takes the first full stop"},
    {"A. B. E. F.", ".", {"A. B.", "E. F."}, "the scan goes on behind the first match"},
    {"Hi. There! Why?", "", {"Hi.", "There!", "Why?"}, "the empty symbol lists every sentence"},
    {"Hi.There. Ok.", "", {"Ok."}, "the first two full stops are followed by letters"},
    {"No end here", "", {}, "no terminator, no sentence"},
    {"", "", {}, "an empty text yields nothing"},
    {".", "", {"."}, "a lone terminator is a sentence"},
    {"x. .", "", {"x.", "."}, "a start may fall on a terminator"},
    {"We met at 10 am. Bye.", "10 am", {"We met at 10 am."}, "a symbol may hold white space"},
    {"We met at 10 am. Bye.", " ", {"We met at 10 am."}, "the space opening a start is not part of it"},
    {"a. b.", " b", {}, "the white space that opens a start is not part of the sentence"},
    {"First.  Second §.", "§", {" Second §."}, "the second space belongs to the sentence"},
    {" §.", "§", {" §."}, "a text that begins with white space"},
    {"Line one\nline two §.", "§", {"Line one\nline two §."}, "a line feed inside is ordinary"},
    {"Done.\nNext §.", "§", {"Next §."}, "a line feed after a terminator closes it"},
    {"Item §.\tMore.", "§", {"Item §."}, "a tab after a terminator closes it"},
    {"Fin.\u00A0Next §.", "§", {"Next §."}, "the no-break space is white space"},
    {"Fin.\u200BNext §.", "§", {"§."}, "the zero width space is not white space"},
    {"Fin.\u2026 Next §\u2026 End.", "§", {"Next §\u2026 End."}, "the ellipsis is no terminator"},
    {"The END. the end.", "end", {"the end."}, "upper and lower case differ"},
    {"The END. the end.", "END", {"The END."}, "upper and lower case differ"},
    {"Price (net) is 5*3. Ok.", "(net)", {"Price (net) is 5*3."}, "brackets stand for themselves"},
    {"Price (net) is 5*3. Ok.", "*", {"Price (net) is 5*3."}, "an asterisk stands for itself"},
    {"Path D:\\dir is set.", "\\", {"Path D:\\dir is set."}, "a backslash stands for itself"},
    {"Cost [^$] ok. Next.", "[^$]", {"Cost [^$] ok."}, "brackets, caret and dollar sign"},
    {"Use {} here. Next.", "{}", {"Use {} here."}, "braces stand for themselves"},
    {"Note §.Next", "§", {}, "the terminator is followed by a letter"},
    {"x§. y.", "§", {"x§."}, "the symbol need not stand apart"},
    {"one.a b. d.", "a b.", {}, "the occurrence begins before the first start"},
    // Code points rather than bytes.
    {"Ende.\u3000Weiter §.", "§", {"Weiter §."}, "the ideographic space is white space"},
    {"Fin.\u2028Next §.", "§", {"Next §."}, "the line separator is white space"},
    {"Fin.\u001FNext §.", "§", {"Next §."}, "an information separator is white space"},
    {"A \xF0\x9F\x98\x80 b. C.", "\xF0\x9F\x98\x80", {"A \xF0\x9F\x98\x80 b."}, "astral symbol"},
    {"Caf\xC3\xA9. Bar.", "\xC3", {}, "half a code point is no occurrence"},
    {"Caf\xC3\xA9. Bar.", "\xA9", {}, "a continuation byte inside a code point is no occurrence"},
    {"Bad \xA9 byte. Ok.", "\xA9", {"Bad \xA9 byte."}, "a stray byte matches itself"},
    {"Cut \xE2\x80 short. Ok.", "\xE2\x80", {"Cut \xE2\x80 short."}, "a cut sequence matches itself"},
    {"Fin.\xC2 Next.", "Next", {"Next."}, "a stray lead byte is not white space"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(table, sentence_rule,
                         testing::Combine(testing::ValuesIn(search_strategies::all),
                                          testing::ValuesIn(rule_cases)));

// The reader charges each sentence before it copies it: the pattern hands on views into the text
// one by one, as it finds them, and stops when the one it hands them to throws.
TEST(sentence_pattern, hands_on_each_sentence_as_a_view_into_the_text_as_it_finds_it) {
    const sentence_pattern pattern("§");
    const std::string text = "A §. B. C §. D §.";
    std::vector<std::string_view> handed_on;
    EXPECT_THROW(pattern.find_all_sentences(text,
                                            [&](std::string_view sentence) {
                                                handed_on.push_back(sentence);
                                                if (handed_on.size() == 2)
                                                    throw std::length_error("enough");
                                            }),
                 std::length_error);
    ASSERT_EQ(handed_on.size(), 2u);
    EXPECT_EQ(handed_on[0], "A §.");
    EXPECT_EQ(handed_on[0].data(), text.data());
    EXPECT_EQ(handed_on[1], "C §.");
    EXPECT_EQ(handed_on[1].data(), text.data() + text.find('C'));
}

TEST(sentence_pattern, keeps_nothing_between_texts) {
    const sentence_pattern pattern("§");
    EXPECT_EQ(sentences_in(pattern, "No end §"), sentences{});
    EXPECT_EQ(sentences_in(pattern, "here. Then §."), sentences{"Then §."});
    EXPECT_EQ(sentences_in(pattern, "here. Then §."), sentences{"Then §."});
}

// A reference written straight from the rule, at the level of code points and with no
// shortcut: for every sentence start from the left, try every end and every place for the
// symbol.
std::vector<std::string> split_code_points(const std::string& bytes) {
    std::vector<std::string> code_points;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = std::max<std::size_t>(
            1, extraction::utf8::sequence_length(std::string_view(bytes).substr(i)));
        code_points.push_back(bytes.substr(i, length));
        i += length;
    }
    return code_points;
}

bool reference_is_white_space(const std::string& c) {
    static const std::vector<std::string> white = {
        "\t",     "\n",     "\v",     "\f",     "\r",     "\x1C",   "\x1D",   "\x1E",
        "\x1F",   " ",      "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002",
        "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
        "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
    return std::find(white.begin(), white.end(), c) != white.end();
}

bool reference_is_terminator(const std::string& c) {
    return c == "." || c == "!" || c == "?";
}

std::string encode(char32_t c) {
    char bytes[4];
    return std::string(bytes, extraction::utf8::encode(c, bytes));
}

TEST(sentence_characters, white_space_is_exactly_the_listed_code_points) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const std::string encoded = encode(c);
        const bool white = reference_is_white_space(encoded);
        ASSERT_EQ(extraction::white_space_at(encoded, 0), white ? encoded.size() : 0)
            << "U+" << std::hex << static_cast<std::uint32_t>(c);
        const std::string after_a_letter = "x" + encoded;
        ASSERT_EQ(extraction::white_space_before(after_a_letter, after_a_letter.size()), white)
            << "U+" << std::hex << static_cast<std::uint32_t>(c);
    }
    // Cut short at the end of the text, a white-space character is none.
    for (const char* cut : {"\xC2", "\xE1\x9A", "\xE2\x80", "\xE3\x80", "\xE3"}) {
        EXPECT_EQ(extraction::white_space_at(cut, 0), 0u) << testing::PrintToString(cut);
        const std::string after_a_letter = std::string("x") + cut;
        EXPECT_FALSE(extraction::white_space_before(after_a_letter, after_a_letter.size()))
            << testing::PrintToString(cut);
    }
}

sentences reference_sentences(const std::string& text_bytes, const std::string& symbol_bytes) {
    const auto text = split_code_points(text_bytes);
    const auto symbol = split_code_points(symbol_bytes);
    const std::size_t n = text.size();
    const std::size_t m = symbol.size();
    const auto no_terminator_in = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (reference_is_terminator(text[i]))
                return false;
        }
        return true;
    };
    const auto is_sentence = [&](std::size_t p, std::size_t q) {
        if (!reference_is_terminator(text[q]) ||
            !(q + 1 == n || reference_is_white_space(text[q + 1])))
            return false;
        for (std::size_t s = p; s + m <= q; ++s) {
            if (no_terminator_in(p, s) &&
                std::equal(symbol.begin(), symbol.end(),
                           text.begin() + static_cast<std::ptrdiff_t>(s)) &&
                no_terminator_in(s + m, q))
                return true;
        }
        return false;
    };
    sentences found;
    for (std::size_t p = 0; p < n; ++p) {
        if (p > 0 && !reference_is_white_space(text[p - 1]))
            continue;
        for (std::size_t q = p; q < n; ++q) {
            if (is_sentence(p, q)) {
                std::string sentence;
                for (std::size_t i = p; i <= q; ++i)
                    sentence += text[i];
                found.push_back(sentence);
                p = q;
                break;
            }
        }
    }
    return found;
}

// Each way of searching for the symbol, held to the same rule.
class sentence_pattern_with : public testing::TestWithParam<literal_search::strategy> {};

INSTANTIATE_TEST_SUITE_P(each_search, sentence_pattern_with,
                         testing::ValuesIn(search_strategies::all), search_strategies::test_name);

TEST_P(sentence_pattern_with, agrees_with_the_rule_on_random_texts) {
    // Rich in terminators, white space of every kind, near misses and multi-byte letters,
    // with bytes that start no well-formed sequence.
    const std::vector<std::string> alphabet = {
        ".",      ".",      "!",       "?",      " ",      " ",      "\t",     "\n",
        "\u00A0", "\u3000", "\x1F",    "\u2028", "\u0085", "\u200B", "\u2026", "a",
        "a",      "b",      "A",       "1",      "\u00A7", "\u00E9", "\u4E2D", "\xF0\x9F\x98\x80",
        "\xC3",   "\x80",   "\xE2\x80"};
    std::mt19937 random(20261218);
    const auto pick = [&](std::size_t count) {
        std::string s;
        for (std::size_t i = 0; i < count; ++i)
            s += alphabet[random() % alphabet.size()];
        return s;
    };
    for (int round = 0; round < 20000; ++round) {
        const std::string text = pick(random() % 18);
        std::string symbol = pick(random() % 4);
        if (round % 2 == 0 && !text.empty()) {
            // Half the symbols are cut from the text itself, so that they occur.
            const std::size_t from = random() % text.size();
            symbol = text.substr(from, random() % 5);
        }
        ASSERT_EQ(sentences_in(sentence_pattern(symbol, GetParam()), text),
                  reference_sentences(text, symbol))
            << "round " << round << "\ntext: " << testing::PrintToString(text)
            << "\nsymbol: " << testing::PrintToString(symbol);
    }
}

TEST_P(sentence_pattern_with, long_texts_agree_with_the_rule_once_the_quick_search_gives_way) {
    // Near misses of a long symbol exhaust the quick search's budget, after which the
    // automaton takes over; both must find the same sentences.
    std::string symbol(40, 'z');
    symbol += 'y';
    std::string text;
    for (int i = 0; i < 50; ++i)
        text += std::string(39, 'z') + "x. ";
    text += "x " + symbol + " y. " + std::string(60, 'z') + "y. Then " + symbol + "!";
    const sentences expected = {"x " + symbol + " y.", std::string(60, 'z') + "y.",
                                "Then " + symbol + "!"};
    EXPECT_EQ(sentences_in(sentence_pattern(symbol, GetParam()), text), expected);
}

TEST(sentence_pattern, every_search_finds_the_same_sentences_in_long_texts_of_near_misses) {
    // Too long for the reference, so the searches are held to one another, on texts so full of
    // near misses that the quick search gives way somewhere along each.
    const std::string plain_symbol = std::string(40, 'z') + "y";
    const std::string symbol_with_terminator = std::string(20, 'z') + "." + std::string(20, 'z');
    const std::vector<std::string> pieces = {"y",
                                             "x",
                                             ".",
                                             ". ",
                                             "! ",
                                             " ",
                                             "\n",
                                             "\u00A0",
                                             plain_symbol,
                                             " zy ",
                                             "z. ",
                                             "z.z",
                                             symbol_with_terminator};
    std::mt19937 random(20261219);
    std::size_t found = 0;
    for (int round = 0; round < 100; ++round) {
        for (const std::string& symbol : {plain_symbol, symbol_with_terminator}) {
            std::string text;
            while (text.size() < 3000) {
                text += std::string(random() % 45, 'z');
                text += pieces[random() % pieces.size()];
            }
            const literal_search symbol_search(symbol);
            literal_search::in_text search = symbol_search.in(text);
            for (std::size_t at = search.find(0, text.size()); at != std::string_view::npos;)
                at = search.find(at + 1, text.size());
            ASSERT_TRUE(search.uses_automaton()) << "round " << round;

            const sentences by_automaton = sentences_in(
                sentence_pattern(symbol, literal_search::strategy::automaton_only), text);
            EXPECT_EQ(sentences_in(sentence_pattern(symbol), text), by_automaton)
                << "round " << round << "\nsymbol: " << symbol << "\ntext: " << text;
            EXPECT_EQ(
                sentences_in(sentence_pattern(symbol, literal_search::strategy::quick_search_only),
                             text),
                by_automaton)
                << "round " << round << "\nsymbol: " << symbol << "\ntext: " << text;
            found += by_automaton.size();
        }
    }
    EXPECT_GT(found, 100u) << "the texts should hold sentences with the symbol";
}

} // namespace
