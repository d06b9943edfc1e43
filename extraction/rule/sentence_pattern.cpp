#include "extraction/rule/sentence_pattern.hpp"

#include "extraction/rule/sentence_characters.hpp"
#include "extraction/rule/terminator_scan.hpp"

#include <optional>

namespace extraction {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Whether the terminator at `q` ends a sentence: it is the last character or white space follows.
bool is_closing(std::string_view text, std::size_t q) {
    return q + 1 == text.size() || white_space_at(text, q + 1) != 0;
}

// The first position in [from, limit] where a sentence may start, or npos.
std::size_t find_sentence_start(std::string_view text, std::size_t from, std::size_t limit) {
    if (from == 0 || white_space_before(text, from))
        return from;
    for (std::size_t i = from; i < limit; ++i) {
        if (const std::size_t length = white_space_at(text, i))
            return i + length;
    }
    return npos;
}

struct span {
    std::size_t begin, end;
};

// What the scan settles around one occurrence of the symbol: the sentence that holds it, if
// any, and where the scan goes on (npos when no sentence can follow).
struct step {
    std::optional<span> sentence;
    std::size_t next;
};

// A symbol that holds no terminator: the sentence then holds none but its last character, so it
// ends at the first terminator after its start. The one around the occurrence at `found` ends at
// the first terminator behind the symbol (`first` already, unless it lies before the occurrence)
// and begins at the first start at or after `earliest`; should that start lie past the
// occurrence, the sentence needs an occurrence of its own.
step sentence_around_symbol_without_terminator(std::string_view text,
                                               literal_search::in_text& symbol_in_text,
                                               std::size_t symbol_size, std::size_t earliest,
                                               std::size_t found, std::size_t first) {
    const std::size_t end = first >= found ? first : find_terminator(text, found + symbol_size);
    if (end == npos)
        return {std::nullopt, npos};
    const std::size_t start = find_sentence_start(text, earliest, end);
    const bool is_sentence = start != npos && is_closing(text, end) &&
                             (start <= found || symbol_in_text.find(start, end) != npos);
    // Whether it closes or not, no later sentence can hold the terminator at `end`.
    return {is_sentence ? std::optional<span>({start, end + 1}) : std::nullopt, end + 1};
}

// A symbol whose first terminator lies at `offset` in it: that terminator has to be the first
// one after the sentence's start, so the sentence starts at or before the occurrence and ends at
// the first terminator behind the symbol. Should there be no such start, or should that
// terminator close nothing, no sentence starts before the symbol's terminator either: it would
// have to hold an earlier occurrence, and `found` is the first.
step sentence_around_symbol_with_terminator(std::string_view text, std::size_t symbol_size,
                                            std::size_t offset, std::size_t earliest,
                                            std::size_t found) {
    const std::size_t after_symbols_terminator = found + offset + 1;
    const std::size_t start = find_sentence_start(text, earliest, found);
    if (start == npos)
        return {std::nullopt, after_symbols_terminator};
    const std::size_t end = find_terminator(text, found + symbol_size);
    if (end == npos)
        return {std::nullopt, npos};
    if (!is_closing(text, end))
        return {std::nullopt, after_symbols_terminator};
    return {span{start, end + 1}, end + 1};
}

} // namespace

sentence_pattern::sentence_pattern(std::string symbol, literal_search::strategy search)
    : symbol_search_(std::move(symbol), search)
    , first_terminator_(find_terminator_bytewise(symbol_search_.symbol(), 0)) {}

// The scan goes from one occurrence of the symbol to the next, and around each settles the one
// sentence that can hold it.
void sentence_pattern::find_all_sentences(
    std::string_view text, const std::function<void(std::string_view)>& on_sentence) const {
    literal_search::in_text symbol_in_text = symbol_search_.in(text);
    const std::size_t symbol_size = symbol_search_.symbol().size();
    // Everything before `pos` is settled; pos is 0 or follows a terminator.
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t found = symbol_in_text.find(pos, text.size());
        if (found == npos)
            break;
        // A sentence holds no terminator ahead of the symbol, so one that holds this occurrence
        // starts after the last terminator before it. Mostly there is none: the first one after
        // `pos` lies behind the occurrence.
        const std::size_t first = find_terminator(text, pos);
        const std::size_t previous =
            first < found ? find_last_terminator(text, first, found) : npos;
        const std::size_t earliest = previous == npos ? pos : previous + 1;
        const step next = first_terminator_ == npos
                              ? sentence_around_symbol_without_terminator(
                                    text, symbol_in_text, symbol_size, earliest, found, first)
                              : sentence_around_symbol_with_terminator(
                                    text, symbol_size, first_terminator_, earliest, found);
        if (next.sentence)
            on_sentence(
                text.substr(next.sentence->begin, next.sentence->end - next.sentence->begin));
        pos = next.next;
    }
}

} // namespace extraction
