// The WordprocessingML vocabulary the walk over a main part reads: what each element means to
// it (its role), and the attributes it looks at.
#pragma once

#include "extraction/xml/xml_events.hpp"

#include <span>
#include <string_view>
#include <vector>

namespace extraction {

// What an element means to the walk.
enum class element_role {
    none, // looked into, but does nothing itself
    document,
    body,
    paragraph,
    paragraph_properties,
    frame_properties, // in a paragraph's properties: marks a drop cap
    run,
    run_properties, // a run's own, or in a paragraph's properties those of its paragraph mark
    fonts,          // w:rFonts, in a run's properties: the fonts of its characters
    complex_script, // w:rtl or w:cs, in a run's properties: a run of complex script
    table,
    text,       // its characters are the paragraph's text
    fixed_text, // stands for the text given beside it
    line_break, // w:br: its type decides
    symbol,     // w:sym: its code names the character
    field_character,
    deletion, // a tracked deletion or move away: left out, and in a mark's properties deletes it
    left_out, // its content is no part of the text Word shows
    alternate_content,
    choice,
    fallback,
};

// WordprocessingML has a Transitional and a Strict namespace.
inline constexpr std::string_view transitional_main =
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr std::string_view strict_main = "http://purl.oclc.org/ooxml/wordprocessingml/main";
inline constexpr std::string_view markup_compatibility =
    "http://schemas.openxmlformats.org/markup-compatibility/2006";

inline bool is_wordprocessing(std::string_view namespace_uri) {
    return namespace_uri == transitional_main || namespace_uri == strict_main;
}

// The role of the element `name`; where it is a fixed_text, the text it stands for goes to
// `gives` (where not null).
element_role role_of(const xml_name& name, std::string_view* gives = nullptr);

// The value of a WordprocessingML attribute, or an empty view.
std::string_view wordprocessing_attribute(std::span<const xml_attribute> attributes,
                                          std::string_view local_name);

// The attributes of a w:rFonts that the walk reads, each a font or the theme's font that wins
// over it, and the hint.
enum class font_attribute : unsigned char {
    ascii,
    ascii_theme,
    high_ansi,
    high_ansi_theme,
    east_asian,
    east_asian_theme,
    complex_script,
    complex_script_theme,
    hint,
    other,
};
font_attribute font_attribute_of(const xml_name& name);

// role_of, worked out once for each identity of a name (see xml_name): the walk asks for the
// role of every element, and a part uses a few hundred names.
class element_roles {
public:
    element_role of(const xml_name& name, std::string_view* gives) {
        if (name.id < known_.size() && known_[name.id].known) {
            *gives = known_[name.id].gives;
            return known_[name.id].what;
        }
        return learn(name, gives);
    }

private:
    element_role learn(const xml_name& name, std::string_view* gives);

    struct known_role {
        bool known = false;
        element_role what = element_role::none;
        std::string_view gives;
    };
    std::vector<known_role> known_; // by identity
};

// font_attribute_of, worked out once for each identity: a w:rFonts stands in most runs'
// properties, with several of these attributes.
class font_attributes {
public:
    font_attribute of(const xml_name& name) {
        if (name.id < known_.size() && known_[name.id] != unknown)
            return static_cast<font_attribute>(known_[name.id]);
        return learn(name);
    }

private:
    static constexpr unsigned char unknown = 0xFF;
    font_attribute learn(const xml_name& name);
    std::vector<unsigned char> known_; // by identity, or unknown
};

} // namespace extraction
