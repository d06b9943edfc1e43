#include "extraction/base/utf8.hpp"

#include <array>
#include <gtest/gtest.h>
#include <string>

namespace {

namespace utf8 = extraction::utf8;

std::string encoded(char32_t c) {
    char bytes[4];
    return std::string(bytes, utf8::encode(c, bytes));
}

constexpr bool is_scalar_value(char32_t c) {
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Every code point written and read back, with the bytes each length takes and the lead and
// continuation bytes they are made of.
TEST(utf8, every_code_point_is_written_and_read_back) {
    std::array<std::size_t, 256> lead_lengths{};
    std::array<bool, 256> continues{};
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (!is_scalar_value(c))
            continue;
        const std::string bytes = encoded(c);
        const std::size_t length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        ASSERT_EQ(bytes.size(), length) << std::hex << static_cast<unsigned>(c);
        const utf8::decoded back = utf8::decode(bytes + "a");
        ASSERT_EQ(back.code, c);
        ASSERT_EQ(back.length, length);
        ASSERT_EQ(utf8::sequence_length(bytes), length);
        // Cut short, it is none.
        ASSERT_EQ(utf8::decode(bytes.substr(0, length - 1) + "a").length, length == 1 ? 1u : 0u);
        lead_lengths[static_cast<unsigned char>(bytes[0])] = length;
        for (std::size_t i = 1; i < length; ++i)
            continues[static_cast<unsigned char>(bytes[i])] = true;
    }
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        // A byte no sequence starts with stands alone.
        EXPECT_EQ(utf8::length_from_lead(c), std::max<std::size_t>(lead_lengths[byte], 1))
            << std::hex << byte;
        EXPECT_EQ(utf8::is_continuation(c), continues[byte]) << std::hex << byte;
        EXPECT_FALSE(continues[byte] && lead_lengths[byte] != 0) << std::hex << byte;
    }
}

// Whatever the bytes, what is read is a code point whose own bytes they start with: no overlong
// form, surrogate or value beyond U+10FFFF gets through. Every pair of first bytes, before
// continuation bytes of either edge and a byte that is none.
TEST(utf8, reads_only_the_bytes_of_a_code_point) {
    const char after[] = {'\x7F', '\x80', '\xBF'};
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            for (const char third : after) {
                for (const char fourth : after) {
                    const std::string bytes = {static_cast<char>(first), static_cast<char>(second),
                                               third, fourth};
                    for (std::size_t size = 1; size <= bytes.size(); ++size) {
                        const std::string_view given = std::string_view(bytes).substr(0, size);
                        const utf8::decoded read = utf8::decode(given);
                        if (read.length == 0)
                            continue;
                        ASSERT_TRUE(is_scalar_value(read.code)) << testing::PrintToString(bytes);
                        ASSERT_EQ(encoded(read.code), given.substr(0, read.length))
                            << testing::PrintToString(bytes);
                    }
                }
            }
        }
    }
}

TEST(utf8, refuses_malformed_sequences) {
    const char* const malformed[] = {
        "\x80",             // a continuation byte on its own
        "\xC0\x80",         // overlong U+0000
        "\xC1\xBF",         // overlong U+007F
        "\xE0\x9F\xBF",     // overlong U+07FF
        "\xF0\x8F\xBF\xBF", // overlong U+FFFF
        "\xED\xA0\x80",     // the surrogate U+D800
        "\xED\xBF\xBF",     // the surrogate U+DFFF
        "\xF4\x90\x80\x80", // U+110000
        "\xF5\x80\x80\x80", // a lead byte beyond all
        "\xFF",
        "\xC3\x28", // a lead byte without its continuation
        "\xE4\xB8\x28",
        "\xF0\x9F\x98\x28",
    };
    for (const char* bytes : malformed) {
        EXPECT_EQ(utf8::decode(bytes).length, 0u) << testing::PrintToString(bytes);
        EXPECT_FALSE(utf8::is_valid(std::string("a") + bytes + "a"))
            << testing::PrintToString(bytes);
    }
    EXPECT_TRUE(utf8::is_valid("a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"));
}

} // namespace
