#include "extraction/rule/literal_search.hpp"

#include "extraction/base/utf8.hpp"

#include <algorithm>
#include <cstring>

namespace extraction {

namespace {

constexpr std::size_t npos = std::string_view::npos;

unsigned char byte_at(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]);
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

// The quick search may spend this many byte comparisons on candidates that fail in a text of
// `size` bytes: a few per byte, so that all its searches in the text stay linear together.
std::size_t comparison_budget(std::size_t size) {
    return 2 * size + 64;
}

} // namespace

literal_search::literal_search(std::string symbol, strategy chosen)
    : symbol_(std::move(symbol))
    , strategy_(chosen)
    , symbol_is_well_formed_(utf8::is_valid(symbol_))
    , rare_index_(0)
    , failure_(symbol_.size() + 1, 0) {
    for (std::size_t i = 1; i < symbol_.size(); ++i) {
        if (byte_frequency(byte_at(symbol_, i)) < byte_frequency(byte_at(symbol_, rare_index_)))
            rare_index_ = i;
    }
    for (std::size_t i = 1, border = 0; i < symbol_.size(); ++i) {
        while (border > 0 && symbol_[i] != symbol_[border])
            border = failure_[border];
        if (symbol_[i] == symbol_[border])
            ++border;
        failure_[i + 1] = border;
    }
}

bool literal_search::on_code_point_boundaries(std::string_view text, std::size_t at) const {
    return symbol_is_well_formed_ ||
           (is_code_point_boundary(text, at) && is_code_point_boundary(text, at + symbol_.size()));
}

std::size_t literal_search::find_by_automaton(std::string_view text, std::size_t from,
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
            if (on_code_point_boundaries(text, start))
                return start;
            matched = failure_[matched];
        }
    }
    return npos;
}

literal_search::in_text::in_text(const literal_search& search, std::string_view text)
    : search_(&search)
    , text_(text)
    , comparisons_left_(comparison_budget(text.size()))
    , uses_automaton_(search.strategy_ == strategy::automaton_only) {}

std::size_t literal_search::in_text::find(std::size_t from, std::size_t end) {
    if (search_->symbol_.empty())
        return from <= end ? from : npos;
    if (uses_automaton_)
        return search_->find_by_automaton(text_, from, end);
    return quick_search(from, end);
}

std::size_t literal_search::in_text::quick_search(std::size_t from, std::size_t end) {
    const std::string& symbol = search_->symbol_;
    const std::size_t m = symbol.size();
    const std::size_t rare_index = search_->rare_index_;
    const char rare = symbol[rare_index];
    const bool has_budget = search_->strategy_ == strategy::quick_search_with_fallback;
    for (std::size_t candidate = from; candidate + m <= end; ++candidate) {
        const char* hit = static_cast<const char*>(
            std::memchr(text_.data() + candidate + rare_index, rare, end - m + 1 - candidate));
        if (hit == nullptr)
            return npos;
        candidate = static_cast<std::size_t>(hit - text_.data()) - rare_index;
        std::size_t matched = 0;
        while (matched < m && text_[candidate + matched] == symbol[matched])
            ++matched;
        if (matched == m && search_->on_code_point_boundaries(text_, candidate))
            return candidate;
        if (has_budget) {
            comparisons_left_ -= std::min(comparisons_left_, matched + 1);
            if (comparisons_left_ == 0) {
                uses_automaton_ = true;
                return search_->find_by_automaton(text_, candidate + 1, end);
            }
        }
    }
    return npos;
}

} // namespace extraction
