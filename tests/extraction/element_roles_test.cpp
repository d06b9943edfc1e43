#include "extraction/base/limits.hpp"
#include "extraction/document/element_roles.hpp"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

using extraction::element_role;
using extraction::role_of;
using extraction::xml_name;

constexpr std::string_view namespaces_of_word[] = {extraction::transitional_main,
                                                   extraction::strict_main};

// Every element the walk acts on, with what a fixed text stands for.
struct known_element {
    std::string_view local_name;
    element_role role;
    std::string_view gives = {};
};

const std::vector<known_element> word_elements = {
    {"p", element_role::paragraph},
    {"t", element_role::text},
    {"r", element_role::run},
    {"pPr", element_role::paragraph_properties},
    {"framePr", element_role::frame_properties},
    {"rPr", element_role::run_properties},
    {"rFonts", element_role::fonts},
    {"rtl", element_role::complex_script},
    {"cs", element_role::complex_script},
    {"tbl", element_role::table},
    {"tab", element_role::fixed_text, "\t"},
    {"ptab", element_role::fixed_text, "\t"},
    {"cr", element_role::fixed_text, "\n"},
    {"noBreakHyphen", element_role::fixed_text, "\u2011"},
    {"br", element_role::line_break},
    {"sym", element_role::symbol},
    {"fldChar", element_role::field_character},
    {"del", element_role::deletion},
    {"moveFrom", element_role::deletion},
    {"rt", element_role::left_out},
    {"body", element_role::body},
    {"document", element_role::document},
};

const std::vector<known_element> compatibility_elements = {
    {"AlternateContent", element_role::alternate_content},
    {"Choice", element_role::choice},
    {"Fallback", element_role::fallback},
};

element_role role_and_text(std::string_view uri, std::string_view local_name,
                           std::string_view* gives) {
    return role_of(xml_name{uri, local_name}, gives);
}

TEST(element_roles, are_those_of_the_elements_the_walk_acts_on_in_their_namespace) {
    std::vector<std::pair<std::string_view, known_element>> cases;
    for (const std::string_view uri : namespaces_of_word)
        for (const known_element& element : word_elements)
            cases.emplace_back(uri, element);
    for (const known_element& element : compatibility_elements)
        cases.emplace_back(extraction::markup_compatibility, element);
    for (const auto& [uri, element] : cases) {
        std::string_view gives;
        EXPECT_EQ(role_and_text(uri, element.local_name, &gives), element.role)
            << uri << " " << element.local_name;
        if (element.role == element_role::fixed_text) {
            EXPECT_EQ(gives, element.gives) << element.local_name;
        }
    }
}

// A name of a table in another namespace, or in none, is no element of that table; nor is a
// URI that only begins or ends like one of Word's.
TEST(element_roles, of_the_same_names_in_other_namespaces_are_none) {
    const std::string transitional(extraction::transitional_main);
    const std::vector<std::string> other_uris = {
        "",
        "http://schemas.openxmlformats.org/drawingml/2006/main",
        transitional.substr(0, transitional.size() - 1),
        transitional + "/",
        "http://schemas.openxmlformats.org/wordprocessingml/2006/maiN",
        "Http://schemas.openxmlformats.org/wordprocessingml/2006/main",
        std::string(extraction::markup_compatibility),
    };
    for (const std::string& uri : other_uris)
        for (const known_element& element : word_elements)
            EXPECT_EQ(role_and_text(uri, element.local_name, nullptr), element_role::none)
                << uri << " " << element.local_name;
    for (const std::string_view uri : namespaces_of_word)
        for (const known_element& element : compatibility_elements)
            EXPECT_EQ(role_and_text(uri, element.local_name, nullptr), element_role::none)
                << uri << " " << element.local_name;
}

// The lookup hashes a name to one slot and compares it there: every other short name, and names
// that differ from a known one by a letter, its case or its length, find none.
TEST(element_roles, of_every_other_name_are_none) {
    std::map<std::string, element_role> known;
    for (const known_element& element : word_elements)
        known[std::string(element.local_name)] = element.role;
    std::vector<std::string> names = {
        "",     "P",      "pp",  "rPrChange", "pPrChange", "bodyPr",    "documents", "noBreakHyphe",
        "tab ", "moveTo", "ins", "delText",   "fldSimple", "instrText", "symbol",    "Br"};
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (const char a : letters) {
        names.emplace_back(1, a);
        for (const char b : letters) {
            names.push_back(std::string{a, b});
            for (const char c : letters)
                names.push_back(std::string{a, b, c});
        }
    }
    for (const std::string& name : names) {
        const auto found = known.find(name);
        const element_role expected = found == known.end() ? element_role::none : found->second;
        EXPECT_EQ(role_and_text(extraction::transitional_main, name, nullptr), expected) << name;
        EXPECT_EQ(role_and_text(extraction::markup_compatibility, name, nullptr),
                  element_role::none)
            << name;
    }
}

// The cache by identity gives what role_of gives, asked first or again, in any order of
// identities, and for a name without an identity or past those the tokenizer numbers.
TEST(element_roles, known_by_identity_are_those_of_the_name) {
    const std::vector<xml_name> names = {
        {extraction::transitional_main, "tab", 7},
        {extraction::transitional_main, "p", 1},
        {extraction::strict_main, "noBreakHyphen", 300},
        {"urn:other", "p", 2},
        {extraction::markup_compatibility, "Choice", 3},
        {extraction::transitional_main, "cr", 0},
        {extraction::transitional_main, "t", 0},
        {extraction::transitional_main, "br", extraction::xml_name_limit},
        {extraction::transitional_main, "sym", extraction::xml_name_limit + 1},
        {extraction::transitional_main, "r", 0xFFFF'FFFF},
    };
    extraction::element_roles roles;
    for (int round = 0; round < 2; ++round) {
        for (const xml_name& name : names) {
            std::string_view expected_gives;
            const element_role expected = role_of(name, &expected_gives);
            std::string_view gives;
            EXPECT_EQ(roles.of(name, &gives), expected) << name.local_name << " " << name.id;
            if (expected == element_role::fixed_text) {
                EXPECT_EQ(gives, expected_gives) << name.local_name << " " << name.id;
            }
        }
    }
}

// The attributes of w:rFonts are known in either namespace, and by identity as by name.
TEST(element_roles, font_attributes_known_by_identity_are_those_of_the_name) {
    using extraction::font_attribute;
    const std::vector<std::pair<xml_name, font_attribute>> names = {
        {{extraction::transitional_main, "ascii", 4}, font_attribute::ascii},
        {{extraction::strict_main, "hAnsiTheme", 9}, font_attribute::high_ansi_theme},
        {{extraction::transitional_main, "cstheme", 0}, font_attribute::complex_script_theme},
        {{extraction::transitional_main, "hint", extraction::xml_name_limit}, font_attribute::hint},
        {{extraction::transitional_main, "eastAsia", extraction::xml_name_limit + 1},
         font_attribute::east_asian},
        {{extraction::transitional_main, "val", 2}, font_attribute::other},
        {{"urn:other", "ascii", 3}, font_attribute::other},
        {{"", "ascii", 1}, font_attribute::other},
    };
    extraction::font_attributes known;
    for (int round = 0; round < 2; ++round) {
        for (const auto& [name, expected] : names) {
            EXPECT_EQ(extraction::font_attribute_of(name), expected) << name.local_name;
            EXPECT_EQ(known.of(name), expected) << name.local_name << " " << name.id;
        }
    }
}

TEST(element_roles, read_word_attributes_in_either_namespace_only) {
    const std::vector<extraction::xml_attribute> attributes = {
        {{"", "val"}, "no namespace"},
        {{"urn:other", "val"}, "other namespace"},
        {{extraction::strict_main, "val"}, "strict"},
        {{extraction::transitional_main, "type"}, "page"},
    };
    EXPECT_EQ(extraction::wordprocessing_attribute(attributes, "val"), "strict");
    EXPECT_EQ(extraction::wordprocessing_attribute(attributes, "type"), "page");
    EXPECT_EQ(extraction::wordprocessing_attribute(attributes, "char"), "");
    EXPECT_EQ(extraction::wordprocessing_attribute({}, "val"), "");
}

} // namespace
