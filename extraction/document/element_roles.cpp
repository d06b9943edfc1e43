#include "extraction/document/element_roles.hpp"

#include "extraction/base/limits.hpp"
#include "extraction/base/same_bytes.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace extraction {

namespace {

struct element_rule {
    std::string_view local_name;
    element_role what;
    std::string_view gives = {};
};

// The WordprocessingML elements the walk acts on, in either namespace.
constexpr element_rule wordprocessing_elements[] = {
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
    {"rt", element_role::left_out}, // a ruby guide over the base text
    {"body", element_role::body},
    {"document", element_role::document},
};

constexpr element_rule markup_compatibility_elements[] = {
    {"AlternateContent", element_role::alternate_content},
    {"Choice", element_role::choice},
    {"Fallback", element_role::fallback},
};

// Each table is looked up through a hash of its names, built when compiling: most elements are
// in no table at all. No two names of a table share a slot, so a lookup looks at one slot only.
constexpr std::size_t slot_count = 64;

constexpr std::size_t slot_of(std::string_view name) {
    const auto byte = [&](std::size_t i) {
        return std::size_t{static_cast<unsigned char>(name[i])};
    };
    return (6 * (name.size() + byte(0)) + byte(name.size() > 1 ? 1 : 0) + byte(name.size() - 1)) %
           slot_count;
}

template <std::size_t size> struct rule_index {
    // A rule with its name in the slot itself, so that a lookup reads one place.
    struct slot {
        std::array<char, 16> name{};
        std::size_t name_size = 0; // 0: no rule
        element_role what = element_role::none;
        std::string_view gives;
    };
    std::array<slot, slot_count> slots{};

    consteval explicit rule_index(const element_rule (&table)[size]) {
        for (const element_rule& rule : table) {
            slot& taken = slots[slot_of(rule.local_name)];
            if (taken.name_size != 0)
                throw "two names of a table share a slot: change slot_of";
            if (rule.local_name.size() > taken.name.size())
                throw "a name too long for its slot";
            std::copy(rule.local_name.begin(), rule.local_name.end(), taken.name.begin());
            taken.name_size = rule.local_name.size();
            taken.what = rule.what;
            taken.gives = rule.gives;
        }
    }

    element_role find(std::string_view local_name, std::string_view* gives) const {
        if (local_name.empty())
            return element_role::none;
        const slot& found = slots[slot_of(local_name)];
        if (!same_bytes({found.name.data(), found.name_size}, local_name))
            return element_role::none;
        *gives = found.gives;
        return found.what;
    }
};

constexpr rule_index wordprocessing_index(wordprocessing_elements);
constexpr rule_index markup_compatibility_index(markup_compatibility_elements);

} // namespace

element_role role_of(const xml_name& name, std::string_view* gives) {
    std::string_view ignored;
    if (gives == nullptr)
        gives = &ignored;
    if (is_wordprocessing(name.namespace_uri))
        return wordprocessing_index.find(name.local_name, gives);
    if (name.namespace_uri == markup_compatibility)
        return markup_compatibility_index.find(name.local_name, gives);
    return element_role::none;
}

std::string_view wordprocessing_attribute(std::span<const xml_attribute> attributes,
                                          std::string_view local_name) {
    for (const xml_attribute& attribute : attributes) {
        if (attribute.name.local_name == local_name &&
            is_wordprocessing(attribute.name.namespace_uri))
            return attribute.value;
    }
    return {};
}

font_attribute font_attribute_of(const xml_name& name) {
    if (!is_wordprocessing(name.namespace_uri))
        return font_attribute::other;
    static constexpr std::pair<std::string_view, font_attribute> names[] = {
        {"ascii", font_attribute::ascii},
        {"asciiTheme", font_attribute::ascii_theme},
        {"hAnsi", font_attribute::high_ansi},
        {"hAnsiTheme", font_attribute::high_ansi_theme},
        {"eastAsia", font_attribute::east_asian},
        {"eastAsiaTheme", font_attribute::east_asian_theme},
        {"cs", font_attribute::complex_script},
        {"cstheme", font_attribute::complex_script_theme},
        {"hint", font_attribute::hint},
    };
    for (const auto& [local_name, kind] : names)
        if (name.local_name == local_name)
            return kind;
    return font_attribute::other;
}

font_attribute font_attributes::learn(const xml_name& name) {
    // As element_roles::learn has it.
    if (name.id == 0 || name.id > xml_name_limit)
        return font_attribute_of(name);
    if (name.id >= known_.size())
        known_.resize(
            std::min(std::max(2 * known_.size(), std::size_t{name.id} + 1), xml_name_limit + 1),
            unknown);
    const font_attribute kind = font_attribute_of(name);
    known_[name.id] = static_cast<unsigned char>(kind);
    return kind;
}

element_role element_roles::learn(const xml_name& name, std::string_view* gives) {
    // A name without an identity, or past the names the tokenizer numbers, is looked up afresh.
    if (name.id == 0 || name.id > xml_name_limit)
        return role_of(name, gives);
    if (name.id >= known_.size())
        known_.resize(
            std::min(std::max(2 * known_.size(), std::size_t{name.id} + 1), xml_name_limit + 1));
    known_role& known = known_[name.id];
    known.what = role_of(name, &known.gives);
    known.known = true;
    *gives = known.gives;
    return known.what;
}

} // namespace extraction
