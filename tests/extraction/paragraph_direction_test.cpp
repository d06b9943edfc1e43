#include "extraction/base/utf8.hpp"
#include "extraction/writer/paragraph_direction.hpp"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <iomanip>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/uversion.h>

namespace {

using extraction::bidi_class;
using extraction::direction;
using extraction::direction_of_paragraph;

// ---------------------------------------------------------------------------------------------
// ICU as the reference.

bidi_class icu_bidi_class(char32_t code_point) {
    switch (u_charDirection(static_cast<UChar32>(code_point))) {
    case U_LEFT_TO_RIGHT:
        return bidi_class::left_to_right;
    case U_RIGHT_TO_LEFT:
        return bidi_class::right_to_left;
    case U_RIGHT_TO_LEFT_ARABIC:
        return bidi_class::arabic_letter;
    case U_LEFT_TO_RIGHT_ISOLATE:
    case U_RIGHT_TO_LEFT_ISOLATE:
    case U_FIRST_STRONG_ISOLATE:
        return bidi_class::isolate_initiator;
    case U_POP_DIRECTIONAL_ISOLATE:
        return bidi_class::pop_directional_isolate;
    default:
        return bidi_class::other;
    }
}

const char* name_of(bidi_class type) {
    switch (type) {
    case bidi_class::left_to_right:
        return "L";
    case bidi_class::right_to_left:
        return "R";
    case bidi_class::arabic_letter:
        return "AL";
    case bidi_class::isolate_initiator:
        return "LRI/RLI/FSI";
    case bidi_class::pop_directional_isolate:
        return "PDI";
    case bidi_class::other:
        break;
    }
    return "other";
}

std::array<std::uint8_t, U_MAX_VERSION_LENGTH> version_of(const char* text) {
    std::array<std::uint8_t, U_MAX_VERSION_LENGTH> version{};
    u_versionFromString(version.data(), text);
    return version;
}

std::array<std::uint8_t, U_MAX_VERSION_LENGTH> icu_unicode_version() {
    std::array<std::uint8_t, U_MAX_VERSION_LENGTH> version{};
    u_getUnicodeVersion(version.data());
    return version;
}

std::string to_string(const std::array<std::uint8_t, U_MAX_VERSION_LENGTH>& version) {
    char text[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(version.data(), text);
    return text;
}

const auto table_version =
    version_of(std::string(extraction::bidi_class_unicode_version()).c_str());

// Whether both the table's Unicode and ICU's have assigned `code_point`: its age in ICU's data is
// the version that first assigned it, 0 where ICU's version has not.
bool assigned_in_both_versions(char32_t code_point) {
    std::array<std::uint8_t, U_MAX_VERSION_LENGTH> age{};
    u_charAge(static_cast<UChar32>(code_point), age.data());
    return age != std::array<std::uint8_t, U_MAX_VERSION_LENGTH>{} && age <= table_version;
}

// Compares bidi_class_of with ICU at each code point that `compared` picks; returns how many
// were compared.
template <typename predicate> std::size_t expect_classes_as_icu(predicate compared) {
    std::size_t count = 0, differences = 0;
    std::ostringstream first_differences;
    for (char32_t code = 0; code <= 0x10FFFF; ++code) {
        if (!compared(code))
            continue;
        ++count;
        const bidi_class ours = extraction::bidi_class_of(code), icu = icu_bidi_class(code);
        if (ours != icu && ++differences <= 20)
            first_differences << std::hex << std::uppercase << " U+" << static_cast<unsigned>(code)
                              << " (" << name_of(ours) << ", ICU " << name_of(icu) << ")";
    }
    EXPECT_EQ(differences, 0u) << "the first ones:" << first_differences.str();
    return count;
}

// ---------------------------------------------------------------------------------------------
// The table of classes, against ICU.

TEST(bidi_class, is_the_class_icu_gives_at_every_code_point) {
    // The classes of code points unassigned in one of the versions, and the defaults of
    // unassigned ranges, may change from one version to the next: only the same version can be
    // held to every code point. Debian's ICU and unicode-data have the same; Homebrew's ICU is
    // usually newer, and the next test still compares what both versions assign.
    if (icu_unicode_version() != table_version)
        GTEST_SKIP() << "ICU has the data of Unicode " << to_string(icu_unicode_version())
                     << ", the table that of Unicode " << to_string(table_version);
    EXPECT_EQ(expect_classes_as_icu([](char32_t) { return true; }), 0x110000u);
}

TEST(bidi_class, is_the_class_icu_gives_wherever_both_unicode_versions_assign_the_code_point) {
    const std::size_t compared = expect_classes_as_icu(assigned_in_both_versions);
    // Unicode 15.0 assigns 288,833 code points, private-use and surrogate ones included.
    EXPECT_GT(compared, 280'000u) << "ICU's data gives too few code points an age";
}

TEST(bidi_class, names_its_unicode_version_and_has_no_class_past_the_last_code_point) {
    EXPECT_NE(table_version[0], 0)
        << "'" << extraction::bidi_class_unicode_version() << "' names no Unicode version";
    for (const char32_t beyond : {char32_t{0x110000}, char32_t{0xFFFFFFFF}})
        EXPECT_EQ(extraction::bidi_class_of(beyond), bidi_class::other);
}

// ---------------------------------------------------------------------------------------------
// The direction of a paragraph.

constexpr direction ltr = direction::left_to_right;
constexpr direction rtl = direction::right_to_left;

struct direction_case {
    const char* text;
    direction expected;
    const char* why;
};

// clang-format off
const direction_case direction_cases[] = {
    {"هذه جملة تحتوي على الرمز § في وسطها.", rtl, "Arabic"},
    {"שלום § עולם.", rtl, "Hebrew"},
    {"§ 12 يتبع النص.", rtl, "the symbol and European digits before Arabic"},
    {"«§» مرحبا.", rtl, "quotation marks around the symbol before Arabic"},
    {"١٢٣ § نص.", rtl, "Arabic-Indic digits before Arabic"},
    {"(§ 3.1) — 5% نص.", rtl, "brackets, a dash, a number and a percent sign before Arabic"},
    {"مرحبا Hello §.", rtl, "Arabic, then Latin"},
    {"\u200FHello §.", rtl, "a right-to-left mark (R) before Latin"},
    {"ܫܠܡܐ § ܥܠܡܐ.", rtl, "Syriac (AL)"},
    {"ދިވެހި § ބަސް.", rtl, "Thaana (AL)"},
    {"ߒߞߏ § ߞߊ߲.", rtl, "N'Ko (R)"},
    {"𞤀𞤣𞤤𞤢𞤥 §.", rtl, "Adlam, outside the Basic Multilingual Plane"},
    {"\u2067English\u2069 § نص.", rtl, "the Latin inside a right-to-left isolate is passed over"},
    {"\u2066a \u2067b\u2069 c\u2069 שלום.", rtl, "nested isolates end at the PDI that closes the outer one"},
    {"\u2069\u2067abc\u2069 שלום.", rtl, "a PDI with no isolate open closes nothing"},
    {"\xFF\xD7 مرحبا.", rtl, "bytes that are no UTF-8 are passed over"},
    {"\nשלום.", rtl, "a line break does not start another paragraph"},
    {"The word שלום § is Hebrew.", ltr, "Latin, then Hebrew"},
    {"§ 12 !", ltr, "only neutral and weak characters"},
    {"", ltr, "no character at all"},
    {"\u200Eשלום §.", ltr, "a left-to-right mark before Hebrew"},
    {"日本語 § שלום.", ltr, "Japanese, then Hebrew"},
    {"Ελληνικά § русский.", ltr, "Greek and Cyrillic"},
    {"\u2068שלום\u2069 § text.", ltr, "the Hebrew inside a first-strong isolate is passed over"},
    {"\u2067שלום § نص.", ltr, "an isolate without its PDI runs to the end of the paragraph"},
    {"\u202Babc שלום.", ltr, "an embedding is no isolate: the Latin in it decides"},
};
// clang-format on

// "U+05D0 U+0020 U+0061" for "א a", which shows marks and isolates that print as nothing.
std::string code_points_of(std::string_view text) {
    std::ostringstream out;
    out << std::hex << std::uppercase << std::setfill('0');
    for (std::size_t i = 0; i < text.size();) {
        const extraction::utf8::decoded character = extraction::utf8::decode(text.substr(i));
        out << (i > 0 ? " " : "");
        if (character.length == 0)
            out << "byte " << std::setw(2)
                << static_cast<unsigned>(static_cast<unsigned char>(text[i]));
        else
            out << "U+" << std::setw(4) << static_cast<unsigned>(character.code);
        i += character.length == 0 ? 1 : character.length;
    }
    return out.str();
}

std::u16string to_utf16(const std::string& text) {
    std::u16string utf16(text.size(), u'\0');
    std::int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(reinterpret_cast<UChar*>(utf16.data()), static_cast<std::int32_t>(utf16.size()),
                  &length, text.data(), static_cast<std::int32_t>(text.size()), &status);
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("ICU cannot read the text: ") + u_errorName(status));
    utf16.resize(static_cast<std::size_t>(length));
    return utf16;
}

struct ubidi_closer {
    void operator()(UBiDi* bidi) const noexcept { ubidi_close(bidi); }
};

struct icu_paragraphs {
    int count;
    direction first;
};

// How ICU's implementation of the algorithm splits `text` into paragraphs, and the direction
// it finds for the first one, left-to-right where no character decides.
icu_paragraphs icu_paragraphs_of(const std::string& text) {
    const std::u16string utf16 = to_utf16(text);
    std::unique_ptr<UBiDi, ubidi_closer> bidi(ubidi_open());
    UErrorCode status = U_ZERO_ERROR;
    ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(utf16.data()),
                  static_cast<std::int32_t>(utf16.size()), UBIDI_DEFAULT_LTR, nullptr, &status);
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("ICU cannot lay out the text: ") +
                                 u_errorName(status));
    return {ubidi_countParagraphs(bidi.get()), ubidi_getParaLevel(bidi.get()) % 2 == 1 ? rtl : ltr};
}

TEST(direction_of_paragraph, is_decided_by_the_first_strong_character_outside_isolates) {
    std::size_t held_to_icu = 0;
    for (const direction_case& c : direction_cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(direction_of_paragraph(c.text), c.expected) << c.text;
        // ICU agrees wherever it can read the text and sees at most one paragraph (none in an
        // empty text): it ends a paragraph at a line break, where the writer's paragraph goes on.
        if (!extraction::utf8::is_valid(c.text))
            continue;
        const icu_paragraphs icu = icu_paragraphs_of(c.text);
        if (icu.count <= 1) {
            EXPECT_EQ(icu.first, c.expected) << "ICU finds otherwise for " << c.text;
            ++held_to_icu;
        }
    }
    // All but the case with bytes that are no UTF-8 and the one with a line break.
    EXPECT_EQ(held_to_icu, std::size(direction_cases) - 2);
}

// Random mixes of strong, weak and neutral characters, marks, embeddings, overrides and
// isolates, properly nested or not, against ICU.
TEST(direction_of_paragraph, is_the_direction_icu_finds_for_random_mixes_of_classes) {
    const char* const pieces[] = {
        "a",      "\u05D0", "\u0627", "1",      "\u0661", " ",      "!",
        "\u0300", "\u2066", "\u2067", "\u2068", "\u2069", "\u202A", "\u202B",
        "\u202C", "\u202D", "\u202E", "\u200E", "\u200F", "\u061C",
    };
    std::mt19937 random(18);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(0, 12);
    std::size_t right_to_left = 0;
    for (int round = 0; round < 20'000; ++round) {
        std::string text;
        for (int i = length(random); i > 0; --i)
            text += pieces[piece(random)];
        const direction ours = direction_of_paragraph(text);
        ASSERT_EQ(ours, icu_paragraphs_of(text).first) << code_points_of(text);
        right_to_left += ours == rtl;
    }
    // Both directions came up often enough for the comparison to mean something.
    EXPECT_GT(right_to_left, 4'000u);
    EXPECT_LT(right_to_left, 16'000u);
}

} // namespace

namespace extraction {

void PrintTo(direction value, std::ostream* out) {
    *out << (value == direction::right_to_left ? "right-to-left" : "left-to-right");
}

void PrintTo(bidi_class value, std::ostream* out) {
    *out << name_of(value);
}

} // namespace extraction
