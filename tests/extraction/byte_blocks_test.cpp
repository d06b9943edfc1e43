#include "extraction/base/byte_blocks.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

namespace byte_blocks = extraction::byte_blocks;
constexpr std::ptrdiff_t block_size = byte_blocks::block_size;

template <typename twin> class byte_blocks_twin : public testing::Test {};

#ifdef SENTROVA_VECTOR_BLOCKS
using twins = testing::Types<byte_blocks::scalar, byte_blocks::vector>;
#else
using twins = testing::Types<byte_blocks::scalar>;
#endif

struct twin_names {
    template <typename twin> static std::string GetName(int) {
        return std::is_same_v<twin, byte_blocks::scalar> ? "scalar" : "vector";
    }
};
TYPED_TEST_SUITE(byte_blocks_twin, twins, twin_names);

// Random bytes, most of them at the edges of the classes the program looks for: control
// characters, the printable ASCII range, continuation bytes, the high bit.
std::string random_bytes(std::mt19937& random, std::size_t size) {
    const unsigned char edges[] = {0x00, 0x09, 0x0D, 0x0E, 0x1F, 0x20, 0x21, 0x2E, 0x3F, 0x7F,
                                   0x80, 0xA0, 0xBF, 0xC0, 0xC2, 0xE0, 0xF4, 0xFE, 0xFF};
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i)
        bytes += static_cast<char>(random() % 4 == 0 ? random() % 256
                                                     : edges[random() % std::size(edges)]);
    return bytes;
}

// A mask of every block of `text` against which bytes `selected` picks, byte by byte: the first
// and the last selected byte and whether there is any. As the blocks start at every place, the
// first and last of them together tell every byte's answer.
template <typename twin, typename make_mask>
void expect_masks_agree(const std::string& text, make_mask mask_at,
                        const std::function<bool(std::size_t)>& selected, const char* what) {
    for (std::size_t at = 0; at + block_size <= text.size(); ++at) {
        int first = block_size, last = -1;
        for (int i = 0; i < block_size; ++i) {
            if (selected(at + static_cast<std::size_t>(i))) {
                first = std::min(first, i);
                last = i;
            }
        }
        const auto mask = mask_at(text.data() + at);
        ASSERT_EQ(twin::first(mask), first) << what << " at " << at;
        ASSERT_EQ(twin::last(mask), last) << what << " at " << at;
        ASSERT_EQ(twin::any(mask), last >= 0) << what << " at " << at;
    }
}

TYPED_TEST(byte_blocks_twin, masks_select_the_bytes_of_their_class) {
    using twin = TypeParam;
    std::mt19937 random(71);
    for (int round = 0; round < 20; ++round) {
        const std::string text = random_bytes(random, 200);
        std::string other = text;
        for (int i = 0; i < 20; ++i)
            other[random() % other.size()] = static_cast<char>(random() % 256);
        const auto byte = [&](const std::string& of, std::size_t i) {
            return static_cast<unsigned char>(of[i]);
        };
        const auto load = [](const char* p) { return twin::load(p); };
        const unsigned char c = random() % 2 == 0 ? byte(text, random() % text.size())
                                                  : static_cast<unsigned char>(random() % 256);
        const unsigned char d = static_cast<unsigned char>(random() % 256);

        expect_masks_agree<twin>(
            text, [&](const char* p) { return load(p) == c; },
            [&](std::size_t i) { return byte(text, i) == c; }, "==");
        expect_masks_agree<twin>(
            text, [&](const char* p) { return load(p) <= c; },
            [&](std::size_t i) { return byte(text, i) <= c; }, "<=");
        expect_masks_agree<twin>(
            text, [&](const char* p) { return load(p) >= c; },
            [&](std::size_t i) { return byte(text, i) >= c; }, ">=");
        expect_masks_agree<twin>(
            text, [&](const char* p) { return load(p) - c >= d; },
            [&](std::size_t i) { return static_cast<unsigned char>(byte(text, i) - c) >= d; },
            "- and >=");
        expect_masks_agree<twin>(
            text, [&](const char* p) { return twin::continuations(load(p)); },
            [&](std::size_t i) { return byte(text, i) >= 0x80 && byte(text, i) <= 0xBF; },
            "continuations");
        expect_masks_agree<twin>(
            text, [&](const char* p) { return load(p) != load(other.data() + (p - text.data())); },
            [&](std::size_t i) { return text[i] != other[i]; }, "!=");
        expect_masks_agree<twin>(
            text, [&](const char* p) { return (load(p) - 0x20 >= 0x60) | (load(p) == c); },
            [&](std::size_t i) {
                return byte(text, i) < 0x20 || byte(text, i) >= 0x80 || byte(text, i) == c;
            },
            "|");
    }
}

TYPED_TEST(byte_blocks_twin, counts_add_up_the_selected_bytes_of_up_to_255_masks) {
    using twin = TypeParam;
    const std::string full(block_size, '\x80');
    typename twin::counts all{};
    for (int i = 0; i < 255; ++i)
        all += twin::count(twin::continuations(twin::load(full.data())));
    EXPECT_EQ(twin::total(all), 255u * block_size);

    std::mt19937 random(72);
    for (int round = 0; round < 20; ++round) {
        const std::string text = random_bytes(random, 255 + block_size);
        typename twin::counts sums{};
        std::uint64_t expected = 0;
        for (std::size_t at = 0; at < 255; ++at) {
            sums += twin::count(twin::continuations(twin::load(text.data() + at)));
            for (std::size_t i = at; i < at + block_size; ++i)
                expected += (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
        }
        EXPECT_EQ(twin::total(sums), expected) << "round " << round;
    }
}

TYPED_TEST(byte_blocks_twin, searches_find_the_first_and_last_selected_byte_of_any_range) {
    using twin = TypeParam;
    std::mt19937 random(73);
    for (int round = 0; round < 100; ++round) {
        // Selected bytes few or many, so that blocks hold them in either half or none.
        std::string text = random_bytes(random, random() % 60);
        if (round % 2 == 0) {
            for (char& c : text)
                c = random() % 16 == 0 ? c : 'a';
        }
        const char* const begin = text.data();
        const auto hits = [](auto bytes) { return (bytes == 0x2E) | (bytes - 0x20 >= 0x60); };
        const auto selected = [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u == 0x2E || u < 0x20 || u >= 0x80;
        };
        for (std::size_t low = 0; low <= text.size(); ++low) {
            for (std::size_t high = low; high <= text.size(); ++high) {
                const char* const first = std::find_if(begin + low, begin + high, selected);
                ASSERT_EQ(byte_blocks::find_first<twin>(begin + low, begin + high, hits), first)
                    << "in [" << low << ", " << high << ") of " << testing::PrintToString(text);
                const auto reversed =
                    std::find_if(std::make_reverse_iterator(begin + high),
                                 std::make_reverse_iterator(begin + low), selected);
                const char* const last = reversed.base() == begin + low ? nullptr : &*reversed;
                ASSERT_EQ(byte_blocks::find_last<twin>(begin + low, begin + high, hits), last)
                    << "in [" << low << ", " << high << ") of " << testing::PrintToString(text);
            }
        }
    }
}

} // namespace
