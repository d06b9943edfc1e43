#include "extraction/base/xml_status.hpp"

#include "extraction/base/limits.hpp"

namespace extraction {

namespace {

std::string size_text(std::size_t bytes) {
    if (bytes >= (1 << 20) && bytes % (1 << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

} // namespace

bool past_a_limit(xml_status status) noexcept {
    switch (status) {
    case xml_status::tag_too_long:
    case xml_status::instruction_too_long:
    case xml_status::reference_too_long:
    case xml_status::too_many_attributes:
    case xml_status::too_many_declarations:
    case xml_status::declarations_too_long:
    case xml_status::nested_too_deep:
    case xml_status::open_names_too_long:
        return true;
    default:
        return false;
    }
}

std::string describe(xml_status status, std::string_view detail) {
    const std::string named(detail);
    switch (status) {
    case xml_status::not_utf8:
        return "bytes that are not UTF-8";
    case xml_status::lone_high_surrogate:
        return "a UTF-16 high surrogate without its low one";
    case xml_status::lone_low_surrogate:
        return "a UTF-16 low surrogate without its high one";
    case xml_status::character_not_allowed:
        return "the character " + named + ", which XML does not allow";

    case xml_status::ends_inside_utf16_character:
        return "the part ends inside a UTF-16 character";
    case xml_status::ends_inside_utf8_character:
        return "the part ends inside a UTF-8 character";
    case xml_status::ends_inside_tag:
        return "the part ends inside a tag";
    case xml_status::ends_inside_instruction:
        return "the part ends inside a processing instruction";
    case xml_status::ends_inside_reference:
        return "the part ends inside a reference";
    case xml_status::ends_inside_markup:
        return "the part ends inside markup";
    case xml_status::ends_inside_comment:
        return "the part ends inside a comment";
    case xml_status::ends_inside_cdata:
        return "the part ends inside a CDATA section";
    case xml_status::element_not_closed:
        return "the part ends before the element '" + named + "' is closed";
    case xml_status::no_element:
        return "the part holds no element";

    case xml_status::cdata_end_in_text:
        return "']]>' in text";
    case xml_status::text_before_root:
        return "text before the root element";
    case xml_status::text_after_root:
        return "text after the root element";
    case xml_status::double_dash_in_comment:
        return "'--' inside a comment";
    case xml_status::cdata_outside_root:
        return "a CDATA section outside the root element";
    case xml_status::document_type_declaration:
        return "a document type declaration, which a Word document never holds";
    case xml_status::unknown_markup:
        return "markup that is neither a comment nor a CDATA section";

    case xml_status::bad_name_start:
        return "a name that starts with " + named;
    case xml_status::not_a_name:
        return named + " where a name belongs";
    case xml_status::name_with_two_colons:
        return "a name with more than one ':'";
    case xml_status::empty_prefix_or_local_name:
        return "the name '" + named + "', whose ':' has no prefix or no local name on one side";
    case xml_status::bad_local_name_start:
        return "the name '" + named +
               "', whose local name starts with a character no name may start with";

    case xml_status::stray_character_in_tag:
        return named + " where a tag holds white space, '/' or '>'";
    case xml_status::slash_without_gt:
        return "'/' in a tag not followed by '>'";
    case xml_status::attribute_without_value:
        return "an attribute without '=' and a value";
    case xml_status::unquoted_attribute_value:
        return "an attribute value without quotes";
    case xml_status::lt_in_attribute_value:
        return "'<' in an attribute value";
    case xml_status::malformed_start_tag:
        return "a start tag that is not well-formed";
    case xml_status::duplicate_attribute:
        return "a duplicate attribute";
    case xml_status::duplicate_attribute_in_namespace:
        return named.empty() ? "a duplicate attribute in a namespace"
                             : "a duplicate attribute in namespace '" + named + "'";
    case xml_status::character_in_end_tag:
        return "a character that does not belong in an end tag";
    case xml_status::end_tag_without_start:
        return "an end tag without its start tag";
    case xml_status::mismatched_tag:
        return "mismatched tag";
    case xml_status::second_root:
        return "a second root element";

    case xml_status::instruction_named_xml:
        return "a processing instruction named '" + named + "'";
    case xml_status::colon_in_instruction_name:
        return "a processing instruction whose name holds a ':'";
    case xml_status::instruction_name_without_space:
        return "a processing instruction whose name is not followed by white space";
    case xml_status::declaration_not_at_start:
        return "an XML declaration that is not at the start of the part";
    case xml_status::malformed_declaration:
        return "an XML declaration that is not well-formed";
    case xml_status::declaration_without_version:
        return "an XML declaration without a version";
    case xml_status::unsupported_version:
        return "the XML version '" + named + "', which this program does not read";
    case xml_status::unsupported_encoding:
        return "the encoding '" + named + "', which this program does not read";
    case xml_status::declared_encoding_not_utf8:
        return "the encoding '" + named + "' declared in a part written in UTF-8";
    case xml_status::declared_encoding_not_utf16:
        return "the encoding '" + named + "' declared in a part written in UTF-16";

    case xml_status::ampersand_without_reference:
        return "an '&' that starts no reference";
    case xml_status::reference_without_digits:
        return "a character reference without digits";
    case xml_status::reference_with_non_digit:
        return "a character reference with a character that is not a digit";
    case xml_status::reference_beyond_unicode:
        return "a character reference beyond Unicode";
    case xml_status::reference_to_character_not_allowed:
        return "a character reference to " + named + ", which XML does not allow";
    case xml_status::malformed_reference:
        return "a reference that is not well-formed";
    case xml_status::undeclared_entity:
        return "a reference to the entity '" + named + "', which is not declared";

    case xml_status::xmlns_prefix_declared:
        return "a declaration of the prefix 'xmlns'";
    case xml_status::xml_prefix_rebound:
        return "the prefix 'xml' bound to another namespace";
    case xml_status::xml_namespace_to_other_prefix:
        return "the namespace of 'xml' bound to another prefix";
    case xml_status::xmlns_namespace_bound:
        return "the namespace of 'xmlns' bound to a prefix";
    case xml_status::prefix_bound_to_empty_uri:
        return "the prefix '" + named + "' undeclared";
    case xml_status::undeclared_prefix:
        return "the prefix '" + named + "', which is not declared";
    case xml_status::element_with_xmlns_prefix:
        return "an element with the prefix 'xmlns'";

    case xml_status::tag_too_long:
        return "a tag longer than " + size_text(xml_markup_limit);
    case xml_status::instruction_too_long:
        return "a processing instruction longer than " + size_text(xml_markup_limit);
    case xml_status::reference_too_long:
        return "a reference longer than " + size_text(xml_reference_limit);
    case xml_status::too_many_attributes:
        return "a tag with more than " + std::to_string(xml_attribute_limit) + " attributes";
    case xml_status::too_many_declarations:
        return "more than " + std::to_string(xml_declaration_limit) +
               " namespace declarations in scope";
    case xml_status::declarations_too_long:
        return "namespace declarations in scope that come to more than " +
               size_text(xml_declaration_bytes_limit);
    case xml_status::nested_too_deep:
        return "elements nested more than " + std::to_string(xml_depth_limit) + " deep";
    case xml_status::open_names_too_long:
        return "open elements whose names come to more than " + size_text(xml_open_names_limit);
    }
    // Every status has its words above: the compiler says so of a new one left out.
    __builtin_unreachable();
}

} // namespace extraction
