// Why our XML tokenizer refuses a part, as a code the program can act on, and in the words a
// user reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace extraction {

// One value for each cause. Where the words name something of the part, the refusal carries it
// as its detail; the comment says what it is.
enum class xml_status : std::uint8_t {
    // Encodings and characters
    not_utf8,
    lone_high_surrogate,
    lone_low_surrogate,
    character_not_allowed, // the character, as "U+0001"

    // Where the part ends
    ends_inside_utf16_character,
    ends_inside_utf8_character,
    ends_inside_tag,
    ends_inside_instruction,
    ends_inside_reference,
    ends_inside_markup,
    ends_inside_comment,
    ends_inside_cdata,
    element_not_closed, // the element's name
    no_element,

    // Text and markup
    cdata_end_in_text,
    text_before_root,
    text_after_root,
    double_dash_in_comment,
    cdata_outside_root,
    document_type_declaration,
    unknown_markup,

    // Names
    bad_name_start, // the first character, as "'1'" or "the character U+0300"
    not_a_name,     // what stands there, as bad_name_start has it
    name_with_two_colons,
    empty_prefix_or_local_name, // the name
    bad_local_name_start,       // the name

    // Tags and attributes
    stray_character_in_tag, // what stands there, as bad_name_start has it
    slash_without_gt,
    attribute_without_value,
    unquoted_attribute_value,
    lt_in_attribute_value,
    malformed_start_tag,
    duplicate_attribute,
    duplicate_attribute_in_namespace, // the namespace's URI, or nothing where it goes unnamed
    character_in_end_tag,
    end_tag_without_start,
    mismatched_tag,
    second_root,

    // Processing instructions and the XML declaration
    instruction_named_xml, // the name, in whatever case it is written
    colon_in_instruction_name,
    instruction_name_without_space,
    declaration_not_at_start,
    malformed_declaration,
    declaration_without_version,
    unsupported_version,         // the version
    unsupported_encoding,        // the encoding's name
    declared_encoding_not_utf8,  // the encoding's name, in a part written in UTF-8
    declared_encoding_not_utf16, // the encoding's name, in a part written in UTF-16

    // References
    ampersand_without_reference,
    reference_without_digits,
    reference_with_non_digit,
    reference_beyond_unicode,
    reference_to_character_not_allowed, // the character, as "U+0001"
    malformed_reference,
    undeclared_entity, // the entity's name

    // Namespaces
    xmlns_prefix_declared,
    xml_prefix_rebound,
    xml_namespace_to_other_prefix,
    xmlns_namespace_bound,
    prefix_bound_to_empty_uri, // the prefix
    undeclared_prefix,         // the prefix
    element_with_xmlns_prefix,

    // The caps of limits.hpp
    tag_too_long,
    instruction_too_long,
    reference_too_long,
    too_many_attributes,
    too_many_declarations,
    declarations_too_long,
    nested_too_deep,
    open_names_too_long,
};

// Whether the refusal is that of a cap: the part may be well-formed, but goes past a cap that
// keeps the memory a part takes bounded.
bool past_a_limit(xml_status status) noexcept;

// The cause in words, with the detail where the status carries one.
std::string describe(xml_status status, std::string_view detail);

} // namespace extraction
