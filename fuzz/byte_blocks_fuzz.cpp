// Holds the vector twin of byte_blocks.hpp to the scalar one on arbitrary bytes: the first two
// bytes are the bytes the blocks are compared with, the rest the text. Every block of the text
// must give both twins the same first and last selected byte of each mask, the same counts, and
// the same answers to the searches of every range that starts or ends at the text's ends.
#include "extraction/base/byte_blocks.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#ifndef SENTROVA_VECTOR_BLOCKS
#error "this processor has no vector twin to compare with the scalar one"
#endif

namespace {

namespace byte_blocks = extraction::byte_blocks;
using byte_blocks::block_size;
using byte_blocks::scalar;
using byte_blocks::vector;

void expect_equal(long scalar_answer, long vector_answer, const char* what, std::size_t at) {
    if (scalar_answer == vector_answer)
        return;
    std::fprintf(stderr, "%s at %zu: scalar %ld, vector %ld\n", what, at, scalar_answer,
                 vector_answer);
    std::abort();
}

constexpr const char* mask_names[] = {"==", "<=", ">=", "- and >=", "!=", "|", "continuations"};
constexpr std::size_t mask_count = std::size(mask_names);

struct mask_answers {
    int first, last;
    bool any;
};

// What `twin` reads off each mask of the block at p.
template <typename twin>
std::array<mask_answers, mask_count> answers(const char* p, const char* other, unsigned char c,
                                             unsigned char d) {
    const auto b = twin::load(p);
    const typename twin::mask masks[] = {
        b == c,
        b <= c,
        b >= c,
        b - c >= d,
        b != twin::load(other),
        (b == c) | (b == d),
        twin::continuations(b),
    };
    static_assert(std::size(masks) == mask_count);
    std::array<mask_answers, mask_count> read;
    for (std::size_t i = 0; i < mask_count; ++i)
        read[i] = {twin::first(masks[i]), twin::last(masks[i]), twin::any(masks[i])};
    return read;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const unsigned char c = data[0], d = data[1];
    const char* const begin = reinterpret_cast<const char*>(data + 2);
    const char* const end = reinterpret_cast<const char*>(data + size);
    const auto length = static_cast<std::size_t>(end - begin);

    for (std::size_t at = 0; at + block_size <= length; ++at) {
        const char* const p = begin + at;
        // The same block against the one half a block on, or itself where the text is short.
        const char* const other =
            at + block_size + block_size / 2 <= length ? p + block_size / 2 : p;
        const auto s = answers<scalar>(p, other, c, d);
        const auto v = answers<vector>(p, other, c, d);
        for (std::size_t i = 0; i < mask_count; ++i) {
            expect_equal(s[i].first, v[i].first, mask_names[i], at);
            expect_equal(s[i].last, v[i].last, mask_names[i], at);
            expect_equal(s[i].any, v[i].any, mask_names[i], at);
        }
    }

    // Counts of as many blocks in a row as they may add up, from every place.
    for (std::size_t from = 0; from + block_size <= length; from += 7) {
        scalar::counts s{};
        vector::counts v{};
        for (std::size_t at = from, n = 0; n < 255 && at + block_size <= length; ++at, ++n) {
            s += scalar::count(scalar::continuations(scalar::load(begin + at)));
            v += vector::count(vector::continuations(vector::load(begin + at)));
        }
        expect_equal(static_cast<long>(scalar::total(s)), static_cast<long>(vector::total(v)),
                     "counts", from);
    }

    // The tokenizer's kind of class: two bytes, and all but printable ASCII.
    const auto hits = [c, d](auto bytes) {
        return (bytes == c) | (bytes == d) | (bytes - 0x20 >= 0x60);
    };
    for (std::size_t at = 0; at <= length; ++at) {
        expect_equal(byte_blocks::find_first<scalar>(begin + at, end, hits) - begin,
                     byte_blocks::find_first<vector>(begin + at, end, hits) - begin, "find_first",
                     at);
        const char* const s = byte_blocks::find_last<scalar>(begin, begin + at, hits);
        const char* const v = byte_blocks::find_last<vector>(begin, begin + at, hits);
        expect_equal(s == nullptr ? -1 : s - begin, v == nullptr ? -1 : v - begin, "find_last", at);
    }
    return 0;
}
