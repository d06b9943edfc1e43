#include "extraction/sentence_pattern.hpp"

#include "extraction/utf8.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace extraction {

namespace {

constexpr std::size_t npos = std::string_view::npos;

unsigned char byte_at(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]);
}

bool is_terminator(unsigned char c) {
    return c == '.' || c == '!' || c == '?';
}

// Length of the white-space code point that starts at `i`, or 0. Every white-space character
// but the ASCII ones starts with one of the lead bytes C2, E1, E2 or E3, and a lead byte always
// begins a code point of its own, so the bytes alone decide.
std::size_t white_space_at(std::string_view text, std::size_t i) {
    const unsigned char c = byte_at(text, i);
    if ((c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20))
        return 1;
    if (c < 0xC2)
        return 0;
    const std::size_t left = text.size() - i;
    if (c == 0xC2)
        return left >= 2 && (byte_at(text, i + 1) == 0x85 || byte_at(text, i + 1) == 0xA0) ? 2 : 0;
    if (left < 3 || c > 0xE3)
        return 0;
    const unsigned char c1 = byte_at(text, i + 1);
    const unsigned char c2 = byte_at(text, i + 2);
    switch (c) {
    case 0xE1: // U+1680
        return c1 == 0x9A && c2 == 0x80 ? 3 : 0;
    case 0xE2: // U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F
        if (c1 == 0x80)
            return (c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF ? 3 : 0;
        return c1 == 0x81 && c2 == 0x9F ? 3 : 0;
    case 0xE3: // U+3000
        return c1 == 0x80 && c2 == 0x80 ? 3 : 0;
    default:
        return 0;
    }
}

// Whether the code point that ends right before `i` is white space.
bool white_space_before(std::string_view text, std::size_t i) {
    for (std::size_t length = 1; length <= 3 && length <= i; ++length) {
        if (white_space_at(text, i - length) == length)
            return true;
    }
    return false;
}

// Whether a terminator at `q` ends a sentence: it is the last character or white space follows.
bool is_closing(std::string_view text, std::size_t q) {
    return q + 1 == text.size() || white_space_at(text, q + 1) != 0;
}

// Whether byte `i` begins a code point (or is the end of the text). Only a continuation byte
// can fall inside one, and only inside a well-formed sequence whose lead byte is at most three
// bytes before it.
bool is_code_point_boundary(std::string_view text, std::size_t i) {
    if (i == 0 || i == text.size() || (byte_at(text, i) & 0xC0) != 0x80)
        return true;
    for (std::size_t back = 1; back <= 3 && back <= i; ++back) {
        const std::size_t lead = i - back;
        if ((byte_at(text, lead) & 0xC0) != 0x80)
            return utf8::sequence_length(text.substr(lead)) <= back;
    }
    return true;
}

// Sixteen bytes at a time, with the compiler's portable vector types (SSE2 on x86-64, NEON on
// Arm): a mask with 0xFF for every byte that is '.', '!' or '?'.
using block = unsigned char __attribute__((vector_size(16)));
constexpr std::size_t block_size = sizeof(block);

struct terminator_mask {
    std::uint64_t low, high; // bytes 0 to 7 and 8 to 15, in memory order
    explicit operator bool() const { return (low | high) != 0; }
};

terminator_mask terminators_in_block(const char* p) {
    block bytes;
    std::memcpy(&bytes, p, sizeof bytes);
    const auto hits = (bytes == '.') | (bytes == '!') | (bytes == '?');
    terminator_mask mask;
    std::memcpy(&mask.low, &hits, 8);
    std::memcpy(&mask.high, reinterpret_cast<const char*>(&hits) + 8, 8);
    if constexpr (std::endian::native == std::endian::big) {
        mask.low = __builtin_bswap64(mask.low);
        mask.high = __builtin_bswap64(mask.high);
    }
    return mask;
}

// The first terminator at or after `from`, or npos.
std::size_t find_terminator(std::string_view text, std::size_t from) {
    std::size_t i = from;
    for (; i + block_size <= text.size(); i += block_size) {
        if (const terminator_mask mask = terminators_in_block(text.data() + i)) {
            return i + (mask.low != 0 ? std::countr_zero(mask.low) / 8
                                      : 8 + std::countr_zero(mask.high) / 8);
        }
    }
    for (; i < text.size(); ++i) {
        if (is_terminator(byte_at(text, i)))
            return i;
    }
    return npos;
}

// The last terminator in [low, high), or npos.
std::size_t find_last_terminator(std::string_view text, std::size_t low, std::size_t high) {
    std::size_t i = high;
    for (; i >= low + block_size; i -= block_size) {
        if (const terminator_mask mask = terminators_in_block(text.data() + i - block_size)) {
            return i - 1 -
                   (mask.high != 0 ? std::countl_zero(mask.high) / 8
                                   : 8 + std::countl_zero(mask.low) / 8);
        }
    }
    while (i > low) {
        --i;
        if (is_terminator(byte_at(text, i)))
            return i;
    }
    return npos;
}

// The first sentence start in [from, limit], or npos.
std::size_t find_sentence_start(std::string_view text, std::size_t from, std::size_t limit) {
    if (from == 0 || white_space_before(text, from))
        return from;
    for (std::size_t i = from; i < limit; ++i) {
        if (const std::size_t length = white_space_at(text, i))
            return i + length;
    }
    return npos;
}

// How often a byte turns up in ordinary text, roughly: letters and spaces often, the lead
// bytes of Latin-1 punctuation seldom, bytes that no well-formed text holds never.
int byte_frequency(unsigned char c) {
    if (c == ' ' || std::strchr("etaoinshr", c) != nullptr)
        return 10;
    if (std::strchr("dlucmwfgypb", c) != nullptr)
        return 8;
    if (c >= 'a' && c <= 'z')
        return 5;
    if (c >= 'A' && c <= 'Z')
        return 6;
    if (c >= '0' && c <= '9')
        return 5;
    if (std::strchr(".,;:'\"-()!?", c) != nullptr)
        return 5;
    if (c >= 0x21 && c < 0x7F)
        return 3;
    if (c == '\t' || c == '\n')
        return 3;
    if (c < 0x80)
        return 1;
    if (c < 0xC0)
        return 6; // continuation bytes fill all non-Latin text
    if (c == 0xC0 || c == 0xC1 || c >= 0xF5)
        return 0;
    if (c == 0xD0 || c == 0xD1 || (c >= 0xE3 && c <= 0xE9))
        return 8; // Cyrillic, Chinese, Japanese
    if (c <= 0xDF)
        return 2;
    return c <= 0xEF ? 3 : 2;
}

} // namespace

// The quick search may spend this many byte comparisons per byte of text on candidates that do
// not match before it gives way to the automaton, so no text makes a search quadratic.
struct sentence_pattern::search_budget {
    std::size_t comparisons_left;
    bool exhausted() const { return comparisons_left == 0; }
};

sentence_pattern::sentence_pattern(std::string symbol)
    : symbol_(std::move(symbol))
    , first_terminator_(symbol_.find_first_of(".!?"))
    , symbol_is_well_formed_(utf8::is_valid(symbol_))
    , rare_index_(0)
    , failure_(symbol_.size() + 1, 0) {
    for (std::size_t i = 1; i < symbol_.size(); ++i) {
        if (byte_frequency(byte_at(symbol_, i)) < byte_frequency(byte_at(symbol_, rare_index_)))
            rare_index_ = i;
    }
    // failure_[i]: length of the longest proper border of the symbol's first i bytes.
    for (std::size_t i = 1, border = 0; i < symbol_.size(); ++i) {
        while (border > 0 && symbol_[i] != symbol_[border])
            border = failure_[border];
        if (symbol_[i] == symbol_[border])
            ++border;
        failure_[i + 1] = border;
    }
}

bool sentence_pattern::occurs_at(std::string_view text, std::size_t at) const {
    return symbol_is_well_formed_ ||
           (is_code_point_boundary(text, at) && is_code_point_boundary(text, at + symbol_.size()));
}

// The first occurrence of the symbol that starts at or after `from` and ends at or before `end`.
std::size_t sentence_pattern::find_symbol(std::string_view text, std::size_t from, std::size_t end,
                                          search_budget& budget) const {
    const std::size_t m = symbol_.size();
    if (m == 0)
        return from <= end ? from : npos;
    const char rare = symbol_[rare_index_];
    std::size_t candidate = from;
    while (!budget.exhausted()) {
        if (candidate + m > end)
            return npos;
        const char* hit = static_cast<const char*>(
            std::memchr(text.data() + candidate + rare_index_, rare, end - m + 1 - candidate));
        if (hit == nullptr)
            return npos;
        candidate = static_cast<std::size_t>(hit - text.data()) - rare_index_;
        std::size_t matched = 0;
        while (matched < m && text[candidate + matched] == symbol_[matched])
            ++matched;
        if (matched == m && occurs_at(text, candidate))
            return candidate;
        budget.comparisons_left -= std::min(budget.comparisons_left, matched + 1);
        ++candidate;
    }
    return find_symbol_by_automaton(text, candidate, end);
}

std::size_t sentence_pattern::find_symbol_by_automaton(std::string_view text, std::size_t from,
                                                       std::size_t end) const {
    const std::size_t m = symbol_.size();
    std::size_t matched = 0;
    for (std::size_t i = from; i < end; ++i) {
        while (matched > 0 && text[i] != symbol_[matched])
            matched = failure_[matched];
        if (text[i] == symbol_[matched])
            ++matched;
        if (matched == m) {
            const std::size_t start = i + 1 - m;
            if (occurs_at(text, start))
                return start;
            matched = failure_[matched];
        }
    }
    return npos;
}

std::vector<std::string> sentence_pattern::find_all_sentences(std::string_view text) const {
    // Where the sentences are; they are copied out once their number is known, which spares
    // moving every string each time a growing list reallocates.
    struct span {
        std::size_t begin, end;
    };
    std::vector<span> spans;
    const std::size_t m = symbol_.size();
    search_budget budget{2 * text.size() + 64};
    // Everything before `pos` is settled; pos is 0 or follows a terminator.
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t found = find_symbol(text, pos, text.size(), budget);
        if (found == npos)
            break;
        // The stretch between the terminator before the occurrence and the first terminator
        // after its start: a sentence can begin only at the first sentence start inside it.
        const std::size_t first = find_terminator(text, pos);
        if (first == npos)
            break;
        const std::size_t previous =
            first < found ? find_last_terminator(text, first, found) : npos;
        const std::size_t stretch_begin = previous == npos ? pos : previous + 1;
        if (first_terminator_ == npos) {
            const std::size_t end = first >= found ? first : find_terminator(text, found + m);
            if (end == npos)
                break;
            const std::size_t start = find_sentence_start(text, stretch_begin, end);
            if (start != npos && is_closing(text, end) &&
                (start <= found || find_symbol(text, start, end, budget) != npos)) {
                spans.push_back({start, end + 1});
            }
            pos = end + 1;
        } else {
            // The symbol's own first terminator must be the first one after the start.
            const std::size_t symbols_terminator = found + first_terminator_;
            const std::size_t start = find_sentence_start(text, stretch_begin, symbols_terminator);
            if (start == npos || start > found) {
                pos = symbols_terminator + 1;
                continue;
            }
            const std::size_t end = find_terminator(text, found + m);
            if (end == npos)
                break;
            if (is_closing(text, end)) {
                spans.push_back({start, end + 1});
                pos = end + 1;
            } else {
                pos = symbols_terminator + 1;
            }
        }
    }
    std::vector<std::string> sentences;
    sentences.reserve(spans.size());
    for (const span& sentence : spans)
        sentences.emplace_back(text.substr(sentence.begin, sentence.end - sentence.begin));
    return sentences;
}

} // namespace extraction
