#pragma once

#include "extraction/sentence_characters.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <tuple>

namespace extraction {

// Finding the terminators of a text, the step the sentence rule takes most often. The byte-wise
// scans are the plain form; the others read sixteen bytes at a time with the compiler's portable
// vector types (SSE2 on x86-64, NEON on Arm) and leave the bytes short of a block to the plain
// form. All return positions in `text`, or npos when there is no terminator in the range.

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

namespace terminator_blocks {

using block = unsigned char __attribute__((vector_size(16)));
constexpr std::size_t block_size = sizeof(block);

// 0xFF for every byte of the block that is a terminator, 0x00 for the others.
struct mask {
    std::uint64_t low, high; // bytes 0 to 7 and 8 to 15, in memory order
    explicit operator bool() const { return (low | high) != 0; }
};

inline mask terminators_in(const char* p) {
    block bytes;
    std::memcpy(&bytes, p, sizeof bytes);
    const auto hits =
        std::apply([&](auto... terminator) { return ((bytes == terminator) | ...); }, terminators);
    mask found;
    std::memcpy(&found.low, &hits, 8);
    std::memcpy(&found.high, reinterpret_cast<const char*>(&hits) + 8, 8);
    if constexpr (std::endian::native == std::endian::big) {
        found.low = __builtin_bswap64(found.low);
        found.high = __builtin_bswap64(found.high);
    }
    return found;
}

} // namespace terminator_blocks

// The first terminator at or after `from`.
inline std::size_t find_terminator(std::string_view text, std::size_t from) {
    constexpr std::size_t block_size = terminator_blocks::block_size;
    std::size_t i = from;
    for (; i + block_size <= text.size(); i += block_size) {
        if (const auto found = terminator_blocks::terminators_in(text.data() + i)) {
            return i + static_cast<std::size_t>(found.low != 0
                                                    ? std::countr_zero(found.low) / 8
                                                    : 8 + std::countr_zero(found.high) / 8);
        }
    }
    return find_terminator_bytewise(text, i);
}

// The last terminator in [low, high).
inline std::size_t find_last_terminator(std::string_view text, std::size_t low, std::size_t high) {
    constexpr std::size_t block_size = terminator_blocks::block_size;
    std::size_t i = high;
    for (; i >= low + block_size; i -= block_size) {
        if (const auto found = terminator_blocks::terminators_in(text.data() + i - block_size)) {
            return i - 1 -
                   static_cast<std::size_t>(found.high != 0 ? std::countl_zero(found.high) / 8
                                                            : 8 + std::countl_zero(found.low) / 8);
        }
    }
    return find_last_terminator_bytewise(text, low, i);
}

} // namespace extraction
