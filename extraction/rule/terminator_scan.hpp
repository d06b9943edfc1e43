#pragma once

#include "extraction/base/byte_blocks.hpp"
#include "extraction/rule/sentence_characters.hpp"

#include <string_view>
#include <tuple>

namespace extraction {

// Finding the terminators of a text, the step the sentence rule takes most often. The byte-wise
// scans are the plain form; the others read a block at a time (byte_blocks.hpp). All return
// positions in `text`, or npos when there is no terminator in the range.

// The first terminator at or after `from`.
inline std::size_t find_terminator_bytewise(std::string_view text, std::size_t from) {
    for (std::size_t i = from; i < text.size(); ++i) {
        if (is_terminator(static_cast<unsigned char>(text[i])))
            return i;
    }
    return std::string_view::npos;
}

// The last terminator in [low, high).
inline std::size_t find_last_terminator_bytewise(std::string_view text, std::size_t low,
                                                 std::size_t high) {
    for (std::size_t i = high; i > low;) {
        --i;
        if (is_terminator(static_cast<unsigned char>(text[i])))
            return i;
    }
    return std::string_view::npos;
}

// The terminators among bytes, as a mask of a block or for one byte.
inline constexpr auto terminator_hits = [](auto bytes) {
    return std::apply([&](auto... terminator) { return ((bytes == terminator) | ...); },
                      terminators);
};

// The first terminator at or after `from`.
inline std::size_t find_terminator(std::string_view text, std::size_t from) {
    const char* const end = text.data() + text.size();
    const char* const found = byte_blocks::find_first(text.data() + from, end, terminator_hits);
    return found != end ? static_cast<std::size_t>(found - text.data()) : std::string_view::npos;
}

// The last terminator in [low, high).
inline std::size_t find_last_terminator(std::string_view text, std::size_t low, std::size_t high) {
    const char* const found =
        byte_blocks::find_last(text.data() + low, text.data() + high, terminator_hits);
    return found != nullptr ? static_cast<std::size_t>(found - text.data())
                            : std::string_view::npos;
}

} // namespace extraction
