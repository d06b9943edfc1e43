#pragma once

#include "extraction/rule/literal_search.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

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
    // `search` chooses how the symbol is looked for. Every choice finds the same sentences; the
    // program keeps to the default, the others let tests hold each way of searching to the rule.
    explicit sentence_pattern(
        std::string symbol,
        literal_search::strategy search = literal_search::strategy::quick_search_with_fallback);

    // Hands `on_sentence` each sentence of `text` that contains the symbol, in order of
    // position, as soon as it is found: a view into `text`, which the caller copies or not.
    // Passes on what on_sentence throws, and looks no further then.
    void find_all_sentences(std::string_view text,
                            const std::function<void(std::string_view)>& on_sentence) const;

private:
    literal_search symbol_search_;
    // Byte offset of the symbol's first terminator, or npos when it holds none.
    std::size_t first_terminator_;
};

} // namespace extraction
