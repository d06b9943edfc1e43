#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace extraction {

// The rule that finds, in one paragraph's text, every sentence that contains a symbol.
//
// A sentence begins at the start of the text or right after white space, contains the symbol,
// holds no '.', '!' or '?' other than its last character and those inside the symbol, and ends
// with one of them followed by white space or by the end of the text. Sentences are taken from
// left to right without overlap. Texts and the symbol are UTF-8 and are compared code point by
// code point; a byte that starts no well-formed sequence counts as one code point of its own.
class sentence_pattern {
public:
    explicit sentence_pattern(std::string symbol);

    // Copies of the sentences of `text` that contain the symbol, in order of position.
    std::vector<std::string> find_all_sentences(std::string_view text) const;

private:
    struct search_budget;
    std::size_t find_symbol(std::string_view text, std::size_t from, std::size_t end,
                            search_budget& budget) const;
    std::size_t find_symbol_by_automaton(std::string_view text, std::size_t from,
                                         std::size_t end) const;
    bool occurs_at(std::string_view text, std::size_t at) const;

    std::string symbol_;
    // Byte offset of the symbol's first terminator, or npos when it holds none.
    std::size_t first_terminator_;
    // A byte match also has to fall on the text's code point boundaries unless the symbol is
    // well-formed UTF-8, in which case it always does.
    bool symbol_is_well_formed_;
    // The symbol byte least likely to occur in text: the quick search looks for it first.
    std::size_t rare_index_;
    // Knuth-Morris-Pratt failure table: the fallback that keeps any search linear.
    std::vector<std::size_t> failure_;
};

} // namespace extraction
