#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Sixteen bytes looked at together, in two twins with the same parts. The vector twin uses the
// compiler's portable vector types, which become SSE2 on x86-64 and NEON on Arm. The scalar twin
// gives the same answers a byte at a time: it is what the program reads with where neither
// exists or where a build defines SENTROVA_SCALAR_BLOCKS (the scalar tests do), and it is always
// compiled, so that tests and fuzzing hold the vector twin to it.
//
// The parts: a block, loaded from any address; masks, which select the bytes of a block of one
// class, made by comparing the block with a byte (==, <= and >=, after subtracting a byte to
// test a range), with another block (!=) or by continuations(), and joined with |; what is read
// off a mask: its first and its last selected byte and whether it selects any; and counts of the
// bytes masks select, added up with + and read off with total().

#if defined(__SSE2__) || defined(__ARM_NEON)
#define SENTROVA_VECTOR_BLOCKS
#endif

namespace extraction::byte_blocks {

inline constexpr std::ptrdiff_t block_size = 16;

struct scalar {
    struct mask {
        std::uint16_t bits; // bit i selects byte i

        // The places i of a block for which selected(i) holds.
        template <typename test> static mask where(test selected) {
            std::uint16_t bits = 0;
            for (std::size_t i = 0; i < block_size; ++i) {
                if (selected(i))
                    bits = static_cast<std::uint16_t>(bits | 1u << i);
            }
            return {bits};
        }

        friend mask operator|(mask a, mask b) {
            return {static_cast<std::uint16_t>(a.bits | b.bits)};
        }
    };

    struct block {
        std::array<unsigned char, block_size> bytes;

        // Byte by byte, wrapping below 0 as the vector twin's bytes do.
        friend block operator-(block b, unsigned char c) {
            for (unsigned char& byte : b.bytes)
                byte = static_cast<unsigned char>(byte - c);
            return b;
        }
        friend mask operator==(const block& b, unsigned char c) {
            return mask::where([&](std::size_t i) { return b.bytes[i] == c; });
        }
        friend mask operator<=(const block& b, unsigned char c) {
            return mask::where([&](std::size_t i) { return b.bytes[i] <= c; });
        }
        friend mask operator>=(const block& b, unsigned char c) {
            return mask::where([&](std::size_t i) { return b.bytes[i] >= c; });
        }
        friend mask operator!=(const block& a, const block& b) {
            return mask::where([&](std::size_t i) { return a.bytes[i] != b.bytes[i]; });
        }
    };

    struct counts {
        std::uint64_t total = 0;

        friend counts operator+(counts a, counts b) { return {a.total + b.total}; }
        counts& operator+=(counts other) {
            total += other.total;
            return *this;
        }
    };

    static block load(const char* p) {
        block loaded;
        std::memcpy(loaded.bytes.data(), p, loaded.bytes.size());
        return loaded;
    }

    // The bytes from 0x80 to 0xBF, which go on with a UTF-8 sequence.
    static mask continuations(const block& b) {
        return mask::where([&](std::size_t i) { return (b.bytes[i] & 0xC0) == 0x80; });
    }

    // The index of the first byte the mask selects, or block_size.
    static int first(mask m) { return std::countr_zero(m.bits); }
    // The index of the last byte the mask selects, or -1.
    static int last(mask m) { return static_cast<int>(block_size) - 1 - std::countl_zero(m.bits); }
    static bool any(mask m) { return m.bits != 0; }

    static counts count(mask m) { return {static_cast<std::uint64_t>(std::popcount(m.bits))}; }
    static std::uint64_t total(counts c) { return c.total; }
};

#ifdef SENTROVA_VECTOR_BLOCKS
struct vector {
    using block = unsigned char __attribute__((vector_size(16)));
    using mask = decltype(block{} == 0); // 0xFF for a selected byte, 0x00 for the others
    // One count for each place in a block, so that at most 255 masks may be added up.
    using counts = block;

    static block load(const char* p) {
        block bytes;
        std::memcpy(&bytes, p, sizeof bytes);
        return bytes;
    }

    static mask continuations(block bytes) {
        // Read as signed, a byte from 0x80 to 0xBF lies below -0x40.
        using signed_block = signed char __attribute__((vector_size(16)));
        return std::bit_cast<signed_block>(bytes) < -0x40;
    }

    static int first(const mask& m) {
        const auto [low, high] = halves(m);
        if (low != 0)
            return std::countr_zero(low) / 8;
        if (high != 0)
            return 8 + std::countr_zero(high) / 8;
        return block_size;
    }
    static int last(const mask& m) {
        const auto [low, high] = halves(m);
        if (high != 0)
            return static_cast<int>(block_size) - 1 - std::countl_zero(high) / 8;
        if (low != 0)
            return 7 - std::countl_zero(low) / 8;
        return -1;
    }
    static bool any(const mask& m) {
        const auto [low, high] = halves(m);
        return (low | high) != 0;
    }

    static counts count(const mask& m) { return std::bit_cast<block>(m) & 1; }
    static std::uint64_t total(const counts& sums) {
        // The sixteen counts in pairs, then in one: each pair fits 16 bits, and so does all.
        const auto [low, high] = halves(sums);
        constexpr std::uint64_t even_bytes = 0x00FF00FF00FF00FF;
        const std::uint64_t pairs = (low & even_bytes) + ((low >> 8) & even_bytes) +
                                    (high & even_bytes) + ((high >> 8) & even_bytes);
        return (pairs * 0x0001000100010001) >> 48;
    }

private:
    // Bytes 0 to 7 and 8 to 15, in memory order.
    template <typename bytes> static std::array<std::uint64_t, 2> halves(const bytes& b) {
        std::array<std::uint64_t, 2> words;
        std::memcpy(words.data(), &b, sizeof words);
        if constexpr (std::endian::native == std::endian::big) {
            words[0] = __builtin_bswap64(words[0]);
            words[1] = __builtin_bswap64(words[1]);
        }
        return words;
    }
};
#endif

#if defined(SENTROVA_VECTOR_BLOCKS) && !defined(SENTROVA_SCALAR_BLOCKS)
using chosen = vector;
#else
using chosen = scalar;
#endif

// The searches below ask `hits` for the mask of a block, as `twin` has it, and for whether it
// selects a byte, given as an unsigned number: one expression of comparisons serves both, since
// blocks compare as numbers do. Only a block's bytes wrap below 0: a range test, bytes - low >=
// count, reads the same in both while low + count <= 256.

// The first byte in [p, end) that `hits` selects, or end.
template <typename twin = chosen, typename test>
const char* find_first(const char* p, const char* end, test hits) {
    for (; end - p >= block_size; p += block_size) {
        if (const int i = twin::first(hits(twin::load(p))); i < block_size)
            return p + i;
    }
    while (p < end && !hits(static_cast<unsigned>(static_cast<unsigned char>(*p))))
        ++p;
    return p;
}

// The last byte in [begin, end) that `hits` selects, or nullptr.
template <typename twin = chosen, typename test>
const char* find_last(const char* begin, const char* end, test hits) {
    for (; end - begin >= block_size; end -= block_size) {
        if (const int i = twin::last(hits(twin::load(end - block_size))); i >= 0)
            return end - block_size + i;
    }
    while (end > begin) {
        --end;
        if (hits(static_cast<unsigned>(static_cast<unsigned char>(*end))))
            return end;
    }
    return nullptr;
}

} // namespace extraction::byte_blocks
