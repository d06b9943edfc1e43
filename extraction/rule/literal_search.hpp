#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace extraction {

// Finds a fixed string of UTF-8, the symbol, in texts. Texts and the symbol are compared code
// point by code point: a byte match counts only where it starts and ends on the text's code
// point boundaries (a byte that starts no well-formed sequence is a code point of its own).
//
// The quick search looks for the symbol's rarest byte with memchr and compares the symbol around
// each hit. Texts full of near misses can make that quadratic, so it may spend only a budget of
// comparisons, proportional to the text's length, on candidates that fail; once that is spent,
// a Knuth-Morris-Pratt automaton takes over, which reads every byte once.
class literal_search {
public:
    enum class strategy {
        quick_search_with_fallback, // what the program uses
        automaton_only,
        quick_search_only, // never gives way, so it can be quadratic
    };

    explicit literal_search(std::string symbol,
                            strategy chosen = strategy::quick_search_with_fallback);

    const std::string& symbol() const { return symbol_; }

    // The searches in one text, made from left to right; they share the budget.
    class in_text {
    public:
        // The first occurrence that starts at or after `from` and ends at or before `end`, or
        // npos. `end` is at most the text's length.
        std::size_t find(std::size_t from, std::size_t end);

        // Whether the automaton does the searching now: with the fallback, once the budget is
        // spent.
        bool uses_automaton() const { return uses_automaton_; }

    private:
        friend class literal_search;
        in_text(const literal_search& search, std::string_view text);

        std::size_t quick_search(std::size_t from, std::size_t end);

        const literal_search* search_;
        std::string_view text_;
        std::size_t comparisons_left_;
        bool uses_automaton_;
    };

    // The searches keep a reference to `text` and to this object.
    in_text in(std::string_view text) const& { return in_text(*this, text); }
    in_text in(std::string_view text) const&& = delete;

private:
    bool on_code_point_boundaries(std::string_view text, std::size_t at) const;
    std::size_t find_by_automaton(std::string_view text, std::size_t from, std::size_t end) const;

    std::string symbol_;
    strategy strategy_;
    // A byte match always falls on code point boundaries when the symbol is well-formed.
    bool symbol_is_well_formed_;
    // The symbol byte least likely to occur in text: the quick search looks for it first.
    std::size_t rare_index_;
    // failure_[i]: length of the longest proper border of the symbol's first i bytes.
    std::vector<std::size_t> failure_;
};

} // namespace extraction
