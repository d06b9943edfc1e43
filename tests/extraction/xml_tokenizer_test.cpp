// Our XML tokenizer against expat and against written expectations, at many piece sizes.
#include "expat_reference.hpp"
#include "extraction/base/limits.hpp"
#include "extraction/xml/xml_tokenizer.hpp"
#include "xml_event_recorder.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using extraction::xml_attribute;
using extraction::xml_error;
using extraction::xml_name;
using extraction::xml_status;

using outcome = test_support::xml_outcome;

// Read with the shortcuts for plain tags, and checked to read the same without them: every test
// holds both ways.
outcome ours(std::string_view input, std::size_t piece) {
    using extraction::xml_shortcuts;
    // The whole input is read twice at the same piece size, and only the shortcut setting differs.
    // The outcome of this first run is also what callers get back, so an expectation in a test is
    // checked against the run with shortcuts, and the run without them is tied to it by the
    // comparisons below.
    const outcome on =
        test_support::record_events<extraction::xml_tokenizer>(input, piece, xml_shortcuts::on);
    const outcome off =
        test_support::record_events<extraction::xml_tokenizer>(input, piece, xml_shortcuts::off);
    // These are EXPECT and not ASSERT checks because the fatal macros need a function that returns
    // void, and this one returns an outcome. A difference between the two runs is therefore
    // recorded as a failure while the caller still gets a usable result.
    EXPECT_EQ(off.read, on.read) << "piece " << piece << ", without shortcuts";
    EXPECT_EQ(off.events_or_error, on.events_or_error)
        << "piece " << piece << ", without shortcuts";
    // An error is there only after a refusal, so both must be present before either is looked
    // into. Where just one run was refused, the comparisons above are what report it.
    if (on.error && off.error) {
        EXPECT_EQ(off.error->status(), on.error->status()) << off.events_or_error;
        EXPECT_EQ(off.error->detail(), on.error->detail()) << off.events_or_error;
    }
    return on;
}

// For the tests that build an xml_tokenizer themselves and so don't go through ours(). They loop
// over this array to cover both settings; a new test that drives the tokenizer directly has to do
// the same.
const extraction::xml_shortcuts both_ways[] = {extraction::xml_shortcuts::on,
                                               extraction::xml_shortcuts::off};
// The reference side is run once, since the shortcut setting belongs to our tokenizer alone. Both
// sides go through the same recorder, which is what makes their event strings comparable character
// by character.
outcome expat(std::string_view input, std::size_t piece) {
    return test_support::record_events<test_support::expat_reference>(input, piece);
}

// Size 1 cuts between all neighbouring bytes, so also inside "]]>", inside a byte order mark and
// inside a multi-byte character. 2, 3, 7 and 17 put the cuts at shifting offsets, and 64 KiB is
// longer than any input in the two case tables, so there the input arrives in one piece.
const std::size_t piece_sizes[] = {1, 2, 3, 7, 17, 64 * 1024};

// Widens each byte to one 16-bit unit whose high byte is zero, after a byte order mark. 'a'
// becomes 61 00 in little-endian order and 00 61 in big-endian order. A byte above 0x7F isn't
// decoded as UTF-8 but turns into the character of that number, so "\xC3" gives U+00C3. Surrogates
// can't be made this way, which is why the cases that need them spell out their bytes.
std::string utf16(std::string_view ascii, bool little_endian) {
    std::string out = little_endian ? "\xFF\xFE" : "\xFE\xFF";
    for (const char c : ascii) {
        out += little_endian ? c : '\0';
        out += little_endian ? '\0' : c;
    }
    return out;
}

// `times` counts copies and not bytes: 70 copies of the two-byte "\xC3\xA9" are 140 bytes but 70
// columns. Zero copies give an empty string.
std::string repeated(std::string_view text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

// " a1='1' a2='1' ..." up to a`count`.
std::string numbered_attributes(std::size_t count) {
    // Attributes 1 to 9 take 7 characters each, with their leading space, and 10 to 99 take 8. For
    // 17 that is 9 * 7 + 8 * 8 = 127 characters, which the column of the case with many attributes
    // depends on.
    std::string out;
    for (std::size_t i = 1; i <= count; ++i)
        out += " a" + std::to_string(i) + "='1'";
    return out;
}

// A plain pointer, so a concatenation that uses it needs a std::string as one of its first two
// operands; a literal + w would add two pointers and not compile.
constexpr const char* w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// One document that must be read. The name becomes part of the test's name, where GoogleTest takes
// only ASCII letters, digits and underscores, and it must be unique within the table.
struct good_case {
    const char* name;
    std::string input;
    // Written in the recorder's notation: a name is {namespace}local, with {} for no namespace, an
    // empty element gives a start and an end event, and a run of text stands in square brackets.
    // Values aren't escaped, so a quote inside one appears bare, as in b=">"".
    std::string expected; // empty: as expat reads it
};

// GoogleTest finds this overload through the namespace of the parameter's type and uses it to
// print the parameter. It has to stay in the same namespace as good_case; otherwise a failure
// would dump the bytes of the struct.
void PrintTo(const good_case& c, std::ostream* out) {
    *out << c.name;
}

// Some rows look alike but pin opposite rules. A literal CR LF or lone CR in text becomes one LF,
// and in an attribute value one space, while &#xD; and &#xA; in a value stay as the characters
// they name. Text on both sides of a comment, an instruction or a CDATA section comes out as one
// run. Inputs with zero bytes give their length, since a std::string built from a bare literal
// would stop at the first zero: the surrogate pair row is 2 + 6 + 4 + 8 = 20 bytes.
const std::vector<good_case> good_cases = {
    {"default_namespace", "<a xmlns='u'><b/></a>", "<{u}a><{u}b></{u}b></{u}a>"},
    {"default_undeclared", "<a xmlns='u'><b xmlns=''><c/></b><d/></a>",
     "<{u}a><{}b><{}c></{}c></{}b><{u}d></{u}d></{u}a>"},
    {"prefix_redeclared_inside", "<p:a xmlns:p='u'><p:b xmlns:p='v'><p:c/></p:b><p:d/></p:a>",
     "<{u}a><{v}b><{v}c></{v}c></{v}b><{u}d></{u}d></{u}a>"},
    {"any_prefix_spelling", std::string("<x:document xmlns:x='") + w + "'><x:body/></x:document>",
     std::string("<{") + w + "}document><{" + w + "}body></{" + w + "}body></{" + w + "}document>"},
    {"attributes_in_namespaces", "<a xmlns='d' xmlns:p='u' x='1' p:x='2'/>",
     "<{d}a {}x=\"1\" {u}x=\"2\"></{d}a>"},
    {"two_prefixes_one_namespace_different_locals", "<a xmlns:p='u' xmlns:q='u' p:x='1' q:y='2'/>",
     "<{}a {u}x=\"1\" {u}y=\"2\"></{}a>"},
    {"xml_prefix", "<a xml:space='preserve' xml:lang='en'/>",
     "<{}a {http://www.w3.org/XML/1998/namespace}space=\"preserve\" "
     "{http://www.w3.org/XML/1998/namespace}lang=\"en\"></{}a>"},
    {"xml_prefix_declared_to_its_own_namespace",
     "<xml:a xmlns:xml='http://www.w3.org/XML/1998/namespace'/>",
     "<{http://www.w3.org/XML/1998/namespace}a></{http://www.w3.org/XML/1998/namespace}a>"},
    {"references_in_text", "<a>&lt;&gt;&amp;&apos;&quot;&#65;&#x42;&#x00E9;&#128512;</a>",
     "<{}a>[<>&'\"AB\xC3\xA9\xF0\x9F\x98\x80]</{}a>"},
    {"references_in_attributes", "<a b='&lt;&#65;&#x9;&#xD;&#xA;&quot;'/>",
     "<{}a {}b=\"<A\t\r\n\"\"></{}a>"},
    {"cdata", "<a>x<![CDATA[<b>&amp;]]]]>y</a>", "<{}a>[x<b>&amp;]]y]</{}a>"},
    {"cdata_with_brackets_and_gt", "<a><![CDATA[]>]]]>]></a>", "<{}a>[]>]]>]</{}a>"},
    {"comments_and_instructions_inside_text", "<a>x<!-- c - d -->y<?pi some data?>z</a>",
     "<{}a>[xyz]</{}a>"},
    {"crlf_and_lone_cr_in_text", "<a>1\r\n2\r3\n4\r\r\n5</a>", "<{}a>[1\n2\n3\n4\n\n5]</{}a>"},
    {"crlf_in_cdata", "<a><![CDATA[1\r\n2\r3]]></a>", "<{}a>[1\n2\n3]</{}a>"},
    {"attribute_normalisation", "<a b=' x\ty\r\nz\rw\n'/>", "<{}a {}b=\" x y z w \"></{}a>"},
    {"utf16_le", utf16("<?xml version='1.0' encoding='UTF-16'?><a b='c'>d</a>", true),
     "<{}a {}b=\"c\">[d]</{}a>"},
    {"utf16_be", utf16("<a>d\xC3</a>", false) /* 0xC3 as a unit: U+00C3 */, ""},
    {"utf16_surrogate_pair", std::string("\xFF\xFE<\0a\0>\0\x3D\xD8\x00\xDE<\0/\0a\0>\0", 20),
     "<{}a>[\xF0\x9F\x98\x80]</{}a>"},
    {"utf8_bom", "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8'?><a/>", "<{}a></{}a>"},
    {"declaration_in_full", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n<a/>",
     "<{}a></{}a>"},
    {"prolog_and_epilog", "<!-- c --><?pi?>\n <a/> <!-- d --><?e f?>\n", "<{}a></{}a>"},
    {"white_space_in_tags", "<a\n  b = 'c'\t></a >", "<{}a {}b=\"c\"></{}a>"},
    {"gt_and_quotes_in_values", "<a b='>\"' c=\">'\"/>", "<{}a {}b=\">\"\" {}c=\">'\"></{}a>"},
    {"non_ascii_text_and_names",
     "<\xC3\xA9l\xC3\xA9ment>caf\xC3\xA9 \xE4\xB8\xAD</\xC3\xA9l\xC3\xA9ment>",
     "<{}\xC3\xA9l\xC3\xA9ment>[caf\xC3\xA9 \xE4\xB8\xAD]</{}\xC3\xA9l\xC3\xA9ment>"},
    {"lone_brackets_in_text", "<a>]] ]>]</a>", "<{}a>[]] ]>]]</{}a>"},
    {"word_run",
     std::string("<w:document xmlns:w='") + w +
         "'><w:body><w:p><w:r><w:t xml:space='preserve'>Hi </w:t></w:r></w:p>"
         "</w:body></w:document>",
     ""},
};

// Carries no state; it only ties the parameter type to the test below and to the table it is
// instantiated with.
class well_formed : public testing::TestWithParam<good_case> {};

TEST_P(well_formed, reads_as_written_and_as_expat_does_at_any_piece_size) {
    const good_case& c = GetParam();
    // expat reads the input once, in one piece, and that single outcome serves as the yardstick
    // for all piece sizes. The assertion after it ends the test if expat refuses the input,
    // because there would be no events left to compare with.
    const outcome reference = expat(c.input, 64 * 1024);
    ASSERT_TRUE(reference.read) << reference.events_or_error;
    // The written expectation is held against expat, not against our tokenizer. Ours is compared
    // with expat below, so it meets the expectation through that, and a wrong expectation shows up
    // as a disagreement with expat and not as a fault of ours.
    if (!c.expected.empty()) {
        EXPECT_EQ(reference.events_or_error, c.expected) << "expat disagrees with the expectation";
    }
    for (const std::size_t piece : piece_sizes) {
        const outcome result = ours(c.input, piece);
        EXPECT_TRUE(result.read) << "piece " << piece << ": " << result.events_or_error;
        EXPECT_EQ(result.events_or_error, reference.events_or_error) << "piece " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(cases, well_formed, testing::ValuesIn(good_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// One document that must be refused, with the status and detail the refusal must carry. The
// members with default values come last so that rows can leave them off.
struct bad_case {
    const char* name;
    std::string input;
    xml_status status;
    std::string detail; // what the refusal names of the part, if anything
    // Where it is refused; line 0 where the case leaves it unchecked.
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    // Where we refuse on purpose what expat reads: encodings other than UTF-8 and UTF-16.
    bool expat_reads = false;
};

void PrintTo(const bad_case& c, std::ostream* out) {
    *out << c.name;
}

// The columns pin which character is blamed. For "<b></c>" it is the name after "</", column 6;
// for "<p:a/>" the name after "<", column 2; for "<a b='1'c='2'/>" the c, column 9; for "<a><!-- a
// -- b -->" the character after the two dashes at 11 and 12, column 13. With 17 numbered
// attributes the tag is 2 + 127 = 129 characters long, " a3='2'" runs to 136, and the second a1
// starts at 138: a1 wins over a3 because its first use comes earlier.
const std::vector<bad_case> bad_cases = {
    {"mismatched_tag", "<a>\n<b></c></a>", xml_status::mismatched_tag, "", 2, 6},
    {"unclosed_element", "<a><b></b>", xml_status::element_not_closed, "a"},
    {"no_element", " \n", xml_status::no_element, ""},
    {"empty", "", xml_status::no_element, "", 1, 1},
    {"two_roots", "<a/><b/>", xml_status::second_root, "", 1, 5},
    {"text_after_root", "<a/>x", xml_status::text_after_root, "", 1, 5},
    {"text_before_root", "x<a/>", xml_status::text_before_root, "", 1, 1},
    {"doctype", "<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>", xml_status::document_type_declaration,
     "", 1, 1},
    {"undeclared_entity", "<a>&e;</a>", xml_status::undeclared_entity, "e", 1, 4},
    {"reference_without_semicolon", "<a>&amp</a>", xml_status::ampersand_without_reference, ""},
    {"bare_ampersand", "<a>a & b</a>", xml_status::ampersand_without_reference, ""},
    {"reference_to_nul", "<a>&#0;</a>", xml_status::reference_to_character_not_allowed, "U+0000"},
    {"reference_to_surrogate", "<a b='&#xD800;'/>", xml_status::reference_to_character_not_allowed,
     "U+D800"},
    {"reference_beyond_unicode", "<a>&#x110000;</a>", xml_status::reference_beyond_unicode, ""},
    {"uppercase_x_reference", "<a>&#X41;</a>", xml_status::reference_with_non_digit, ""},
    {"lt_in_value", "<a b='<'/>", xml_status::lt_in_attribute_value, "", 1, 7},
    {"duplicate_attribute", "<a b='1' b='2'/>", xml_status::duplicate_attribute, ""},
    {"duplicate_expanded_name", "<a xmlns:p='u' xmlns:q='u' p:b='1' q:b='2'/>",
     xml_status::duplicate_attribute_in_namespace, "u"},
    {"duplicate_declaration", "<a xmlns:p='u' xmlns:p='u'/>", xml_status::duplicate_attribute, ""},
    {"unquoted_value", "<a b=c/>", xml_status::unquoted_attribute_value, ""},
    {"attribute_without_value", "<a b/>", xml_status::attribute_without_value, ""},
    {"no_space_between_attributes", "<a b='1'c='2'/>", xml_status::stray_character_in_tag, "'c'", 1,
     9},
    {"undeclared_prefix", "<p:a/>", xml_status::undeclared_prefix, "p", 1, 2},
    {"undeclared_attribute_prefix", "<a p:b='1'/>", xml_status::undeclared_prefix, "p"},
    {"prefix_out_of_scope", "<a><b xmlns:p='u'/><p:c/></a>", xml_status::undeclared_prefix, "p"},
    {"prefix_undeclared", "<a xmlns:p=''/>", xml_status::prefix_bound_to_empty_uri, "p"},
    {"xmlns_declared", "<a xmlns:xmlns='http://www.w3.org/2000/xmlns/'/>",
     xml_status::xmlns_prefix_declared, ""},
    {"xml_rebound", "<a xmlns:xml='u'/>", xml_status::xml_prefix_rebound, ""},
    {"xml_namespace_to_other_prefix", "<a xmlns:p='http://www.w3.org/XML/1998/namespace'/>",
     xml_status::xml_namespace_to_other_prefix, ""},
    {"xmlns_namespace_as_default", "<a xmlns='http://www.w3.org/2000/xmlns/'/>",
     xml_status::xmlns_namespace_bound, ""},
    {"element_with_xmlns_prefix", "<xmlns:a/>", xml_status::element_with_xmlns_prefix, ""},
    {"two_colons", "<a:b:c xmlns:a='u'/>", xml_status::name_with_two_colons, ""},
    {"empty_local_name", "<a: xmlns:a='u'/>", xml_status::empty_prefix_or_local_name, "a:"},
    {"double_dash_in_comment", "<a><!-- a -- b --></a>", xml_status::double_dash_in_comment, "", 1,
     13},
    {"comment_ending_in_dash", "<a><!-- a ---></a>", xml_status::double_dash_in_comment, ""},
    {"cdata_outside_root", "<![CDATA[x]]><a/>", xml_status::cdata_outside_root, ""},
    {"cdata_end_in_text", "<a>x]]>y</a>", xml_status::cdata_end_in_text, ""},
    {"xml_pi_later", "<a/><?xml version='1.0'?>", xml_status::declaration_not_at_start, ""},
    {"xml_pi_other_case", "<?XmL x?><a/>", xml_status::instruction_named_xml, "XmL"},
    {"colon_in_instruction_name", "<a><?p:i x?></a>", xml_status::colon_in_instruction_name, ""},
    {"declaration_after_space", " <?xml version='1.0'?><a/>", xml_status::declaration_not_at_start,
     ""},
    {"declaration_without_version", "<?xml encoding='UTF-8'?><a/>",
     xml_status::declaration_without_version, ""},
    {"declaration_out_of_order", "<?xml version='1.0' standalone='yes' encoding='UTF-8'?><a/>",
     xml_status::malformed_declaration, ""},
    {"bad_standalone", "<?xml version='1.0' standalone='maybe'?><a/>",
     xml_status::malformed_declaration, ""},
    {"latin1_declared", "<?xml version='1.0' encoding='ISO-8859-1'?><a/>",
     xml_status::unsupported_encoding, "ISO-8859-1", 1, 1, true},
    {"utf16_declared_in_utf8", "<?xml version='1.0' encoding='UTF-16'?><a/>",
     xml_status::declared_encoding_not_utf8, "UTF-16"},
    {"utf8_declared_in_utf16", utf16("<?xml version='1.0' encoding='UTF-8'?><a/>", true),
     xml_status::declared_encoding_not_utf16, "UTF-8"},
    {"lone_low_surrogate", std::string("\xFF\xFE<\0a\0>\0\x00\xDC<\0/\0a\0>\0", 18),
     xml_status::lone_low_surrogate, ""},
    {"cut_utf16", std::string("\xFE\xFF\0<\0a\0/\0>\0", 11),
     xml_status::ends_inside_utf16_character, ""},
    {"nul_in_text", std::string("<a>\0</a>", 8), xml_status::character_not_allowed, "U+0000", 1, 4},
    {"control_in_attribute", "<a b='\x01'/>", xml_status::character_not_allowed, "U+0001"},
    {"invalid_utf8", "<a>\xC3\x28</a>", xml_status::not_utf8, "", 1, 4},
    {"overlong_utf8", "<a>\xC0\xAF</a>", xml_status::not_utf8, ""},
    {"utf8_surrogate", "<a>\xED\xA0\x80</a>", xml_status::not_utf8, ""},
    {"fffe_in_text", "<a>\xEF\xBF\xBE</a>", xml_status::character_not_allowed, "U+FFFE"},
    {"cut_utf8_at_end", "<a/>\xE4\xB8", xml_status::ends_inside_utf8_character, ""},
    {"name_start_digit", "<1a/>", xml_status::bad_name_start, "'1'"},
    {"name_with_bad_character", "<a\xC3\x97/>", xml_status::stray_character_in_tag,
     "the character U+00D7"},
    {"end_tag_at_top", "</a>", xml_status::end_tag_without_start, ""},
    {"unclosed_comment", "<a><!-- x", xml_status::ends_inside_comment, ""},
    {"unclosed_cdata", "<a><![CDATA[x", xml_status::ends_inside_cdata, ""},
    {"unclosed_tag", "<a b='1'", xml_status::ends_inside_tag, ""},
    {"unclosed_instruction", "<?pi x", xml_status::ends_inside_instruction, ""},
    {"unknown_markup", "<a><!ELEMENT a ANY></a>", xml_status::unknown_markup, ""},
    {"slash_without_gt", "<a/ >", xml_status::slash_without_gt, ""},
    // At the second of the first attribute that has a namesake after it, among few attributes,
    // which are compared pair by pair, and among many, which are sorted.
    {"duplicate_attribute_at_the_second", "<a b='1' c='2' b='3' c='4'/>",
     xml_status::duplicate_attribute, "", 1, 16},
    {"duplicate_among_many_attributes_at_the_second",
     "<a" + numbered_attributes(17) + " a3='2' a1='3'/>", xml_status::duplicate_attribute, "", 1,
     138},
    {"positions_count_characters_and_cr", "<a>\r\n\xC3\xA9\r\xC3\xA9<b></c></a>",
     xml_status::mismatched_tag, "", 3, 7},
    // Long enough lines that the counting goes by blocks of bytes.
    {"positions_over_long_lines",
     "<a>" + repeated("\xC3\xA9", 70) + "\r\n" + repeated("x", 70) + "\r" +
         repeated("\xC3\xA9", 63) + "</b></a>",
     xml_status::mismatched_tag, "", 3, 66},
    // So long a line that the counts of many blocks are summed before they are added up.
    {"positions_over_a_very_long_line", "<a>" + repeated("\xC3\xA9", 3000) + "</b></a>",
     xml_status::mismatched_tag, "", 1, 3006},
};

class malformed : public testing::TestWithParam<bad_case> {};

TEST_P(malformed, is_refused_by_both_for_its_cause_at_one_place_at_any_piece_size) {
    const bad_case& c = GetParam();
    // expat must refuse the input as well, except in the one row that sets expat_reads, the
    // declared ISO-8859-1. This guards the table itself: an input that is in fact well-formed
    // would fail here even if our tokenizer refused it. Only the refusal is compared, not expat's
    // cause or place.
    EXPECT_EQ(expat(c.input, 64 * 1024).read, c.expat_reads);
    // The run in one piece fixes the place that the runs in smaller pieces must repeat. It must
    // have an error before anything else is checked, since the error is read from here on.
    const outcome whole = ours(c.input, 64 * 1024);
    ASSERT_TRUE(whole.error) << whole.events_or_error;
    if (c.line != 0) {
        EXPECT_EQ(whole.error->line(), c.line) << whole.events_or_error;
        EXPECT_EQ(whole.error->column(), c.column) << whole.events_or_error;
    }
    for (const std::size_t piece : piece_sizes) {
        const outcome result = ours(c.input, piece);
        ASSERT_TRUE(result.error) << "piece " << piece << ": " << result.events_or_error;
        const xml_error& error = *result.error;
        // Status and detail are checked for each piece size against the row, while line and column
        // are checked against the run in one piece. So a place that shifts with the cuts fails
        // even in rows that give no place.
        EXPECT_EQ(error.status(), c.status) << "piece " << piece << ": " << error.what();
        EXPECT_EQ(error.detail(), c.detail) << "piece " << piece << ": " << error.what();
        EXPECT_EQ(error.line(), whole.error->line()) << "piece " << piece;
        EXPECT_EQ(error.column(), whole.error->column()) << "piece " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(cases, malformed, testing::ValuesIn(bad_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// What a user reads of each refusal: every status has words of its own, which name the detail it
// carries and, past a cap, the cap; the refusal puts its place before them.
TEST(tokenizer_refusals, read_in_words_of_their_own_after_their_place) {
    // The statuses whose words name a detail, each with one of the kind it carries.
    const std::map<xml_status, std::string> details = {
        {xml_status::character_not_allowed, "U+0001"},
        {xml_status::element_not_closed, "w:body"},
        {xml_status::bad_name_start, "'1'"},
        {xml_status::not_a_name, "the character U+00D7"},
        {xml_status::empty_prefix_or_local_name, "w:"},
        {xml_status::bad_local_name_start, "w:1p"},
        {xml_status::stray_character_in_tag, "'c'"},
        {xml_status::duplicate_attribute_in_namespace, "u"},
        {xml_status::instruction_named_xml, "XmL"},
        {xml_status::unsupported_version, "2.0"},
        {xml_status::unsupported_encoding, "ISO-8859-1"},
        {xml_status::declared_encoding_not_utf8, "UTF-16"},
        {xml_status::declared_encoding_not_utf16, "utf-8"},
        {xml_status::reference_to_character_not_allowed, "U+FFFE"},
        {xml_status::undeclared_entity, "nbsp"},
        {xml_status::prefix_bound_to_empty_uri, "w"},
        {xml_status::undeclared_prefix, "w"},
    };
    // The caps of limits.hpp, past which a part may be well-formed and is refused all the same.
    const std::set<xml_status> caps = {
        xml_status::tag_too_long,          xml_status::instruction_too_long,
        xml_status::reference_too_long,    xml_status::too_many_attributes,
        xml_status::too_many_declarations, xml_status::declarations_too_long,
        xml_status::nested_too_deep,       xml_status::open_names_too_long,
    };
    std::map<std::string, xml_status> statuses_by_words;
    // open_names_too_long is the last status.
    for (std::size_t value = 0; value <= static_cast<std::size_t>(xml_status::open_names_too_long);
         ++value) {
        const auto status = static_cast<xml_status>(value);
        const auto found = details.find(status);
        const std::string detail = found == details.end() ? "" : found->second;
        const std::string words = extraction::describe(status, detail);
        SCOPED_TRACE("status " + std::to_string(value) + ": " + words);
        EXPECT_FALSE(words.empty());
        EXPECT_NE(words.find(detail), std::string::npos) << "the detail is not named";
        const auto [first, distinct] = statuses_by_words.emplace(words, status);
        EXPECT_TRUE(distinct) << "the words of status " << static_cast<int>(first->second);

        const bool past_a_cap = caps.contains(status);
        EXPECT_EQ(extraction::past_a_limit(status), past_a_cap);
        EXPECT_TRUE(!past_a_cap || std::any_of(words.begin(), words.end(), [](char c) {
            return c >= '0' && c <= '9';
        })) << "the cap is not named";
        const xml_error error(status, 7, 12, detail);
        EXPECT_EQ(error.what(), "line 7, column 12: " + words);
        EXPECT_EQ(error.past_a_limit(), past_a_cap);
    }
}

TEST(tokenizer_refusals, read_in_words_such_as_these) {
    struct words_case {
        xml_status status;
        std::string detail;
        std::string words;
    };
    const words_case cases[] = {
        {xml_status::not_utf8, "", "bytes that are not UTF-8"},
        {xml_status::element_not_closed, "w:body",
         "the part ends before the element 'w:body' is closed"},
        {xml_status::not_a_name, "the character U+00D7",
         "the character U+00D7 where a name belongs"},
        {xml_status::mismatched_tag, "", "mismatched tag"},
        {xml_status::duplicate_attribute_in_namespace, "u",
         "a duplicate attribute in namespace 'u'"},
        // Among many attributes the duplicate is found without its namespace at hand.
        {xml_status::duplicate_attribute_in_namespace, "", "a duplicate attribute in a namespace"},
        {xml_status::declared_encoding_not_utf8, "UTF-16",
         "the encoding 'UTF-16' declared in a part written in UTF-8"},
        {xml_status::tag_too_long, "", "a tag longer than 24 MiB"},
        {xml_status::reference_too_long, "", "a reference longer than 1024 bytes"},
        {xml_status::too_many_attributes, "", "a tag with more than 10000 attributes"},
    };
    for (const words_case& c : cases)
        EXPECT_EQ(extraction::describe(c.status, c.detail), c.words);
}

TEST(tokenizer_positions, agree_with_expat_for_a_mismatched_tag) {
    // On the third line <w:body> takes columns 1 to 8, <w:p> 9 to 13 and "</" 14 and 15, so the
    // name w:x starts at 16. expat's whole message is compared first, which ties our way of
    // counting to expat's and not only to numbers written here.
    const std::string input = "<?xml version=\"1.0\"?>\n<w:document xmlns:w=\"u\">\n<w:body><w:p>"
                              "</w:x></w:body></w:document>";
    EXPECT_EQ(expat(input, 64 * 1024).events_or_error, "line 3, column 16: mismatched tag");
    for (const std::size_t piece : piece_sizes) {
        const outcome result = ours(input, piece);
        ASSERT_TRUE(result.error) << "piece " << piece << ": " << result.events_or_error;
        EXPECT_EQ(result.error->status(), xml_status::mismatched_tag) << result.events_or_error;
        EXPECT_EQ(result.error->line(), 3u) << result.events_or_error;
        EXPECT_EQ(result.error->column(), 16u) << result.events_or_error;
    }
}

// Where a refusal just after `bytes` is told, counted character by character.
std::pair<std::uint64_t, std::uint64_t> position_after(std::string_view bytes) {
    std::uint64_t line = 1, column = 1;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r' || (c == '\n' && (i == 0 || bytes[i - 1] != '\r'))) {
            ++line;
            column = 1;
        } else if (c != '\n' && (c & 0xC0) != 0x80) {
            ++column;
        }
    }
    return {line, column};
}

// Lines and columns are counted a run of 64 bytes at a time where a run holds nothing but ASCII
// above the line ends: a line end, a tab or a character beyond ASCII at any place of a long text
// must still move the position as counting character by character does.
TEST(tokenizer_positions, follow_every_kind_of_character_anywhere_in_a_long_text) {
    for (const std::string_view special : {"\n", "\r", "\r\n", "\t", "\x7F", "~", "\xC3\xA9",
                                           "\xC3\x80", "\xE2\x80\x94", "\xF0\x9F\x98\x80"}) {
        for (const std::size_t at : {0, 15, 16, 60, 61, 63, 64, 124, 127, 200, 4031, 4100}) {
            std::string input = "<r>" + std::string(5000, 'a') + "\x01</r>";
            input.replace(3 + at, special.size(), special);
            const auto [line, column] = position_after(input.substr(0, input.find('\x01')));
            for (const std::size_t piece : {std::size_t{7}, std::size_t{64 * 1024}}) {
                const outcome result = ours(input, piece);
                ASSERT_TRUE(result.error) << result.events_or_error;
                EXPECT_EQ(result.error->line(), line) << "at " << at << ", piece " << piece;
                EXPECT_EQ(result.error->column(), column) << "at " << at << ", piece " << piece;
            }
        }
    }
}

// The position of what follows a piece is worked out from what the lexer met in it, and moved by
// their length over the tags and texts that are ASCII without a line end: every other kind of
// markup, before a refusal later in the part or at its end, must move it as counting character
// by character does, wherever the pieces cut it.
TEST(tokenizer_positions, follow_every_kind_of_markup_into_the_pieces_after_it) {
    const std::string_view heads[] = {
        "<?xml version='1.0'?>\r\n<!-- \xC3\xA9\n -->\n<?pi\r?>\t<r>",
        "<r>\n  <a\n b='1'\r\n\tc=\"2\"/>\t<a b='1' />",
        "<r><a b='x\ny&#233;\xC3\xA9\r\n' c='&amp;'/>",
        "<r><\xC3\xA9>\xE2\x82\xAC</\xC3\xA9><x:\xC3\xA9 xmlns:x='u'/>",
        "<r><\xC3\xA9\n></\xC3\xA9\r\n>",
        "<r><!-- a\r\nb \xC3\xA9 --><![CDATA[x\ny\r\n\xF0\x9F\x98\x80]]>",
        "<r><?pi a\nb \xC3\xA9?>a\r\rb\r\n\nc&#10;&#xD;",
        "<r>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80<a>\xC2\xA0</a>text\r",
    };
    for (const std::string_view head : heads) {
        SCOPED_TRACE(head);
        // Refused for the control character after the head and some plain markup, or at the end,
        // the root unclosed.
        const std::string before = std::string(head) + "<p a='1'>plain text after it</p>";
        const auto [line, column] = position_after(before);
        const std::string refused = before + "\x01</r>";
        for (const std::string_view input : {refused, before}) {
            for (const std::size_t piece : piece_sizes) {
                const outcome result = ours(input, piece);
                ASSERT_TRUE(result.error) << result.events_or_error;
                EXPECT_EQ(result.error->line(), line) << "piece " << piece << ": " << input;
                EXPECT_EQ(result.error->column(), column) << "piece " << piece << ": " << input;
            }
        }
    }
}

// Names are scanned through a table of bytes: every ASCII byte, early and late in a long element
// or attribute name, must end the name or go on with it as XML says.
TEST(tokenizer_names, every_ascii_byte_ends_a_name_or_goes_on_with_it_as_expat_says) {
    // Zero is left out: the loop runs from 1 to 0x7F. The three inputs put the byte into an
    // element name, an attribute name and the local part of a prefixed name. Most bytes that end a
    // name make the input malformed: a space in "<nnn nn.../>" leaves an attribute without a
    // value. Whether the input is read therefore shows how the byte was taken, and where it is
    // read the events must agree too.
    for (int byte = 1; byte < 0x80; ++byte) {
        for (const std::size_t at : {3, 20}) {
            // The names are 40 bytes long and the byte goes to index 3 or 20, so in both places
            // name characters stand before and after it.
            std::string name(40, 'n');
            name[at] = static_cast<char>(byte);
            for (const std::string& input :
                 {"<" + name + "/>", "<a " + name + "='1'/>", "<a:" + name + " xmlns:a='u'/>"}) {
                const outcome expected = expat(input, 64 * 1024);
                EXPECT_EQ(ours(input, 64 * 1024).read, expected.read)
                    << "byte " << byte << " at " << at << " in " << input << ": "
                    << expected.events_or_error;
                if (expected.read) {
                    EXPECT_EQ(ours(input, 64 * 1024).events_or_error, expected.events_or_error);
                }
            }
        }
    }
}

TEST(tokenizer_encodings, byte_order_mark_split_over_single_bytes) {
    // At piece size 1 the first byte of a mark arrives alone, and one byte isn't enough to settle
    // the encoding. The tokenizer has to hold it until the next ones come, and the mark must not
    // turn up as text before the root.
    for (const bool little : {true, false}) {
        const std::string input = utf16("<a>x</a>", little);
        EXPECT_EQ(ours(input, 1).events_or_error, "<{}a>[x]</{}a>");
    }
    EXPECT_EQ(ours("\xEF\xBB\xBF<a>x</a>", 1).events_or_error, "<{}a>[x]</{}a>");
    // The first bytes of a mark, then something else: no mark, and no UTF-8 either.
    EXPECT_FALSE(ours("\xEF\xBB<a/>", 1).read);
    // 0xFF could start a little-endian mark, but '<' follows it and not 0xFE. The byte held back
    // must then be judged as UTF-8, where 0xFF can't occur.
    EXPECT_FALSE(ours("\xFF<a/>", 1).read);
}

TEST(tokenizer_limits, nesting_deeper_than_the_cap_is_refused) {
    // Builds `depth` start tags and as many end tags, so the document is well-formed at any depth
    // of at least 1 and nothing but the depth can get it refused.
    const auto nested = [](std::size_t depth) {
        std::string input;
        for (std::size_t i = 0; i < depth; ++i)
            input += "<a>";
        for (std::size_t i = 0; i < depth; ++i)
            input += "</a>";
        return input;
    };
    // Both sides of the border are tried: exactly the limit is read, and one level more is refused
    // with the status for nesting.
    EXPECT_TRUE(ours(nested(extraction::xml_depth_limit), 64 * 1024).read);
    const outcome deeper = ours(nested(extraction::xml_depth_limit + 1), 64 * 1024);
    ASSERT_TRUE(deeper.error) << deeper.events_or_error;
    EXPECT_EQ(deeper.error->status(), xml_status::nested_too_deep) << deeper.events_or_error;
}

TEST(tokenizer_limits, long_reference_is_refused) {
    // The reference stands for character 65, an 'A', behind as many zeros as the limit has bytes.
    // Its value is allowed, so only its length can get it refused. Fed 7 bytes at a time, it's
    // spread over many pieces, and the length has to be counted across them.
    const std::string input =
        "<a>&#" + std::string(extraction::xml_reference_limit, '0') + "65;</a>";
    const outcome result = ours(input, 7);
    ASSERT_TRUE(result.error) << result.events_or_error;
    EXPECT_EQ(result.error->status(), xml_status::reference_too_long) << result.events_or_error;
}

// Each cap lets through as much as it names and refuses one more, for the cap, at the same place
// wherever the pieces are cut.
TEST(tokenizer_limits, attributes_and_namespace_declarations_are_capped_exactly) {
    // `count` attributes ` <before>N<after>`, numbered from `from`.
    const auto attributes = [](std::size_t from, std::size_t count, const std::string& before,
                               const std::string& after) {
        std::string text;
        for (std::size_t n = from; n < from + count; ++n)
            text += " " + before + std::to_string(n) + after;
        return text;
    };
    // All prefixes are bound to the same URI 'u', which is allowed for different prefixes. The
    // numbering starts where the caller says, so that a nested element can go on with new prefixes
    // and not redeclare those of its parent.
    const auto declarations = [&](std::size_t from, std::size_t count) {
        return attributes(from, count, "xmlns:p", "='u'");
    };
    // Declarations whose prefixes and URIs come to `bytes`: "p0" to "p9" bound to URIs of
    // a tenth each, the last taking what is left.
    const auto declared_bytes = [](std::size_t bytes) {
        std::string text;
        for (std::size_t n = 0; n < 10; ++n) {
            // Each prefix takes 2 bytes, so a URI of bytes / 10 - 2 brings a declaration to a
            // tenth, and the last one takes up the remainder of the division. For 1,048,577 bytes
            // the first nine URIs are 104,855 long and the last is 104,862: 9 * 104,857 + 104,864
            // = 1,048,577. `bytes` must be at least 20, or the unsigned subtraction would wrap.
            const std::size_t uri = n < 9 ? bytes / 10 - 2 : bytes - 9 * (bytes / 10) - 2;
            text += " xmlns:p" + std::to_string(n) + "='" + std::string(uri, 'u') + "'";
        }
        return text;
    };
    // `within` sits exactly at the cap and must be read; `past` goes one beyond it and must be
    // refused with `status` at `column`.
    struct cap_case {
        const char* cap;
        std::string within;
        std::string past;
        xml_status status;
        std::uint64_t column; // on line 1
    };
    // The columns are where the first name past the cap starts. An attribute " aN=''" takes 5
    // characters and its digits, so numbers 1 to 10,000 take 54 + 630 + 7,200 + 81,000 + 10 =
    // 88,894. With "<a" that's 88,896, then a space, and the name starts at 88,898. The rows for
    // declarations in scope split them over two elements, so that neither tag comes near the cap
    // for one tag.
    const cap_case cases[] = {
        {"attributes", "<a" + attributes(1, 10'000, "a", "=''") + "/>",
         "<a" + attributes(1, 10'001, "a", "=''") + "/>", xml_status::too_many_attributes, 88898},
        {"declarations in one tag", "<a" + declarations(0, 10'000) + "/>",
         "<a" + declarations(0, 10'001) + "/>", xml_status::too_many_attributes, 158894},
        {"declarations in scope",
         "<a" + declarations(0, 5'000) + "><b" + declarations(5'000, 5'000) + "/></a>",
         "<a" + declarations(0, 5'000) + "><b" + declarations(5'000, 5'001) + "/></a>",
         xml_status::too_many_declarations, 158897},
        {"bytes of declarations in scope",
         "<a" + declared_bytes(extraction::xml_declaration_bytes_limit) + "/>",
         "<a><b" + declared_bytes(extraction::xml_declaration_bytes_limit + 1) + "/></a>",
         xml_status::declarations_too_long, 943810},
    };
    for (const cap_case& c : cases) {
        SCOPED_TRACE(c.cap);
        // Just two sizes are used because these inputs run from tens of thousands of characters to
        // about a million, and ours() reads each of them twice. 17 cuts the tags into many pieces,
        // 64 KiB into few.
        for (const std::size_t piece : {std::size_t{17}, std::size_t{64 * 1024}}) {
            SCOPED_TRACE(piece);
            EXPECT_TRUE(ours(c.within, piece).read) << ours(c.within, piece).events_or_error;
            const outcome past = ours(c.past, piece);
            ASSERT_TRUE(past.error) << past.events_or_error;
            EXPECT_EQ(past.error->status(), c.status) << past.events_or_error;
            EXPECT_EQ(past.error->line(), 1u) << past.events_or_error;
            // For the bytes in scope, each of the first nine declarations takes 12 characters
            // beside its URI, so 104,867. After "<a><b" that's 5 + 9 * 104,867 = 943,808, then a
            // space, and the tenth declaration, the one that goes over, starts at 943,810.
            // Changing a limit, a name or the wrapping markup means working these columns out
            // again.
            EXPECT_EQ(past.error->column(), c.column) << past.events_or_error;
        }
    }
}

TEST(tokenizer_limits, caps_are_told_apart_from_malformed_markup) {
    // Ignores all events, since here only the refusal matters. The tokenizer takes its handler by
    // reference, so the handler is declared before it and outlives it.
    struct ignoring_handler : extraction::xml_handler {
        void on_start_element(const xml_name&, std::span<const xml_attribute>) override {}
        void on_end_element(const xml_name&) override {}
        void on_characters(std::string_view) override {}
    };
    // Gives back the error a document is refused with. Reading it to the end is a failure, but the
    // lambda must still return something, so it records the failure and returns a made-up error
    // with place 0, 0. The status of that one is no cap, so the checks that expect a cap fail as
    // well.
    const auto refusal = [](const std::string& input, extraction::xml_shortcuts shortcuts) {
        ignoring_handler handler;
        extraction::xml_tokenizer tokenizer(handler, shortcuts);
        try {
            tokenizer.feed(input);
            tokenizer.finish();
        } catch (const xml_error& error) {
            return error;
        }
        ADD_FAILURE() << "read: " << input;
        return xml_error(xml_status::mismatched_tag, 0, 0);
    };
    std::string deep;
    // The <= makes it one start tag more than the limit. No end tags are needed: the refusal is
    // expected at the last start tag, and if the cap didn't work, the open elements would give a
    // different status at finish(), one that is not a cap.
    for (std::size_t i = 0; i <= extraction::xml_depth_limit; ++i)
        deep += "<a>";
    for (const auto shortcuts : both_ways) {
        EXPECT_TRUE(refusal(deep, shortcuts).past_a_limit());
        EXPECT_TRUE(refusal("<a>&#" + std::string(extraction::xml_reference_limit, '0') + "65;</a>",
                            shortcuts)
                        .past_a_limit());
        EXPECT_FALSE(refusal("<a b='1' b='2'/>", shortcuts).past_a_limit());
        EXPECT_FALSE(refusal("<a></b>", shortcuts).past_a_limit());
    }
}

// A generated part fed in 64 KiB pieces with a handler that keeps only sizes.
struct measuring_handler : extraction::xml_handler {
    // The longest names and values are maxima over all elements, while `text` is a sum over all
    // calls. The sum comes out the same however many calls a long text is split into. Names are
    // measured without their prefix, and only at start tags.
    std::size_t longest_name = 0;
    std::size_t longest_value = 0;
    std::size_t text = 0;
    std::size_t elements = 0;
    void on_start_element(const xml_name& name,
                          std::span<const xml_attribute> attributes) override {
        ++elements;
        longest_name = std::max(longest_name, name.local_name.size());
        for (const xml_attribute& attribute : attributes)
            longest_value = std::max(longest_value, attribute.value.size());
    }
    void on_end_element(const xml_name&) override {}
    void on_characters(std::string_view characters) override { text += characters.size(); }
};

// Sends the head, then filler_size copies of one character in pieces of at most 64 KiB, then the
// tail, and finishes. Only one piece of filler is ever built. finish() is called here, so a caller
// must not feed the tokenizer again, and an xml_error may come out of any of these calls.
void feed_generated(extraction::xml_tokenizer& tokenizer, std::string_view head, char filler,
                    std::size_t filler_size, std::string_view tail) {
    tokenizer.feed(head);
    const std::string piece(64 * 1024, filler);
    for (std::size_t left = filler_size; left > 0;) {
        // The last piece is cut to what is left, so exactly filler_size characters are sent:
        // 100,000 would go out as 65,536 and 34,464. With a size of 0 the loop is never entered.
        const std::size_t size = std::min(left, piece.size());
        tokenizer.feed(std::string_view(piece).substr(0, size));
        left -= size;
    }
    tokenizer.feed(tail);
    tokenizer.finish();
}

// 16 MiB is 256 full pieces, so a token has to be carried over hundreds of calls, yet it stays
// below the 24 MiB caps on a tag and on the names of open elements.
constexpr std::size_t long_token = 16 << 20;

TEST(tokenizer_long_tokens, attribute_value_comment_text_and_name_of_16_mib_are_read) {
    for (const auto shortcuts : both_ways) {
        SCOPED_TRACE(shortcuts == extraction::xml_shortcuts::on ? "with shortcuts"
                                                                : "without shortcuts");
        // What the handler saw of a document with a long run of `filler` between head and tail.
        const auto measured = [&](std::string_view head, char filler, std::string_view tail) {
            measuring_handler handler;
            extraction::xml_tokenizer tokenizer(handler, shortcuts);
            feed_generated(tokenizer, head, filler, long_token, tail);
            return handler;
        };
        EXPECT_EQ(measured("<a b='", 'v', "'/>").longest_value, long_token);
        // A comment gives no event, so what must hold is that the element around it is still seen
        // once and that none of the 16 MiB leaks out as text.
        const measuring_handler commented = measured("<a><!--", 'c', "--></a>");
        EXPECT_EQ(commented.elements, 1u);
        EXPECT_EQ(commented.text, 0u);
        EXPECT_EQ(measured("<a>", 't', "</a>").text, long_token);
        {
            measuring_handler handler;
            extraction::xml_tokenizer tokenizer(handler, shortcuts);
            // Comes to exactly long_token characters with its first one. The name is needed twice,
            // in the start tag and again in the end tag, so feed_generated, which sends a single
            // run of filler, doesn't fit here.
            const std::string name = "n" + std::string(long_token - 1, 'n');
            tokenizer.feed("<");
            for (std::size_t at = 0; at < name.size(); at += 64 * 1024)
                tokenizer.feed(std::string_view(name).substr(at, 64 * 1024));
            tokenizer.feed("></");
            // The end tag's name also arrives in 256 pieces and must still match the open element;
            // a mismatch would throw and fail the test before the length is checked.
            for (std::size_t at = 0; at < name.size(); at += 64 * 1024)
                tokenizer.feed(std::string_view(name).substr(at, 64 * 1024));
            tokenizer.feed(">");
            tokenizer.finish();
            EXPECT_EQ(handler.longest_name, long_token);
        }
    }
}

TEST(tokenizer_long_tokens, names_of_open_elements_are_capped_exactly) {
    for (const auto shortcuts : both_ways) {
        SCOPED_TRACE(shortcuts == extraction::xml_shortcuts::on ? "with shortcuts"
                                                                : "without shortcuts");
        // <a><m...m><n...n></n...n></m...m></a>: names of 1, half the rest and the rest, that come
        // to `names` bytes, each short enough for its tag.
        const auto feed_nested = [](extraction::xml_tokenizer& tokenizer, std::size_t names) {
            // The name of <a> counts too, hence the 1 taken off. With the cap at 24 MiB, or
            // 25,165,824 bytes, m has 12,582,912 and n has 12,582,911. One byte more makes both
            // 12,582,912. Each tag then stays at about half of its own cap, so only the sum of the
            // open names can be too much.
            const std::string m(names / 2, 'm');
            const std::string n(names - 1 - m.size(), 'n');
            const auto feed = [&](const std::string& text) {
                for (std::size_t at = 0; at < text.size(); at += 64 * 1024)
                    tokenizer.feed(std::string_view(text).substr(at, 64 * 1024));
            };
            // Comparing pointers tells the first round from the second: m is opened after "<a><",
            // while n follows the '>' that still has to close the start tag of m. The loop after
            // it goes through the names in reverse, since the inner element must be closed first.
            for (const std::string* name : {&m, &n}) {
                tokenizer.feed(name == &m ? "<a><" : "><");
                feed(*name);
            }
            for (const std::string* name : {&n, &m}) {
                tokenizer.feed("></");
                feed(*name);
            }
            tokenizer.feed("></a>");
            tokenizer.finish();
        };
        {
            measuring_handler handler;
            extraction::xml_tokenizer tokenizer(handler, shortcuts);
            // Exactly at the cap all three elements must be read, through to finish(). The braces
            // end this handler and tokenizer before the run past the cap starts with new ones.
            feed_nested(tokenizer, extraction::xml_open_names_limit);
            EXPECT_EQ(handler.elements, 3u);
        }
        measuring_handler handler;
        extraction::xml_tokenizer tokenizer(handler, shortcuts);
        try {
            feed_nested(tokenizer, extraction::xml_open_names_limit + 1);
            // Reached only if nothing was thrown. Without it the test would pass silently if the
            // cap stopped working, because the checks are all in the catch block.
            ADD_FAILURE() << "names past the cap were read";
        } catch (const xml_error& error) {
            EXPECT_EQ(error.status(), xml_status::open_names_too_long) << error.what();
            EXPECT_EQ(error.line(), 1u) << error.what();
            // "<a><" takes columns 1 to 4, the 12,582,912 characters of m run to 12,582,916, and
            // "><" takes the next two. The name that goes over the cap starts at 12,582,919, so
            // the refusal points to the start of that name and not to the byte at which the sum
            // was passed.
            EXPECT_EQ(error.column(), 12582919u) << error.what();
            EXPECT_TRUE(error.past_a_limit());
        }
    }
}

TEST(tokenizer_long_tokens, tag_past_the_cap_is_refused) {
    for (const auto shortcuts : both_ways) {
        SCOPED_TRACE(shortcuts == extraction::xml_shortcuts::on ? "with shortcuts"
                                                                : "without shortcuts");
        measuring_handler handler;
        extraction::xml_tokenizer tokenizer(handler, shortcuts);
        try {
            // The filler alone is as long as the cap, so with "<a b='" in front of it the tag is
            // certain to be over. The limit isn't probed to the byte here as it is for the other
            // caps.
            feed_generated(tokenizer, "<a b='", 'v', extraction::xml_markup_limit, "'/>");
            ADD_FAILURE() << "a tag past the cap was read";
        } catch (const xml_error& error) {
            EXPECT_EQ(error.status(), xml_status::tag_too_long) << error.what();
            EXPECT_EQ(error.line(), 1u) << error.what();
            // An overlong tag is placed at its '<', the first character of the document, and not
            // at the point millions of characters later where the cap was reached.
            EXPECT_EQ(error.column(), 1u) << error.what();
        }
    }
}

// The identity of each element's start, then of its attributes, and of its end, as `parser_type`
// fed in pieces of `piece` bytes hands them on.
template <typename parser_type, typename... option_types>
std::vector<std::uint32_t> identities(std::string_view input, std::size_t piece,
                                      option_types... options) {
    struct identity_handler : extraction::xml_handler {
        std::vector<std::uint32_t> ids;
        void on_start_element(const xml_name& name,
                              std::span<const xml_attribute> attributes) override {
            ids.push_back(name.id);
            for (const xml_attribute& attribute : attributes)
                ids.push_back(attribute.name.id);
        }
        void on_end_element(const xml_name& name) override { ids.push_back(name.id); }
        void on_characters(std::string_view) override {}
    } handler;
    parser_type parser(handler, options...);
    for (std::size_t at = 0; at < input.size(); at += piece)
        parser.feed(input.substr(at, piece));
    parser.finish();
    return handler.ids;
}

// One qualified name stands for other names as the bindings change, and two for one name: the
// identities follow the names, not their spelling, and are those the expat reference gives, so
// that a handler can be driven by either.
TEST(tokenizer_names, identities_follow_the_names_as_bindings_change) {
    const std::string input =
        "<p:a xmlns:p='u' xmlns:q='u'><p:b/><q:b/><p:b xmlns:p='v'><p:b/></p:b><p:b/>"
        "<c xmlns='u'><b/><c xmlns=''/></c><x:b xmlns:x='v'/></p:a>";
    // a, b in u, b in v, c in u, c in no namespace.
    const std::vector<std::uint32_t> expected = {1, 2, 2, 2, 2, 3, 3, 3, 3, 2,
                                                 2, 4, 2, 2, 5, 5, 4, 3, 3, 1};
    // Names told apart only past their first sixteen bytes, which the table reads as words.
    const std::string long_names =
        "<r><name_of_seventeen_a/><name_of_seventeen_b/><name_of_seventeen_a/></r>";
    const std::vector<std::uint32_t> long_expected = {1, 2, 2, 3, 3, 2, 2, 1};
    // Attributes share the numbers: a, x in u, b, x in no namespace; x in u is an element too.
    const std::string attributes =
        "<a xmlns:p='u' xmlns:q='u' p:x='1'><b q:x='2' x='3'/><p:x x='4'/>"
        "<b xmlns:q='v' q:x='5'/></a>";
    const std::vector<std::uint32_t> attributes_expected = {1, 2, 3, 2, 4, 3, 2, 4, 2, 3, 5, 3, 1};
    EXPECT_EQ(identities<test_support::expat_reference>(input, 64 * 1024), expected);
    EXPECT_EQ(identities<test_support::expat_reference>(long_names, 64 * 1024), long_expected);
    EXPECT_EQ(identities<test_support::expat_reference>(attributes, 64 * 1024),
              attributes_expected);
    for (const auto shortcuts : both_ways) {
        for (const std::size_t piece : piece_sizes) {
            EXPECT_EQ(identities<extraction::xml_tokenizer>(input, piece, shortcuts), expected)
                << "piece " << piece;
            EXPECT_EQ(identities<extraction::xml_tokenizer>(long_names, piece, shortcuts),
                      long_expected)
                << "piece " << piece;
            EXPECT_EQ(identities<extraction::xml_tokenizer>(attributes, piece, shortcuts),
                      attributes_expected)
                << "piece " << piece;
        }
    }
}

// Past the caps on the names known, new names have no identity and are read as before; those
// known keep theirs.
TEST(tokenizer_names, names_past_the_caps_have_no_identity_and_are_read_alike) {
    const auto numbered_names = [](std::size_t count, std::size_t length) {
        std::string input = "<r>";
        for (std::size_t i = 0; i < count; ++i) {
            const std::string number = std::to_string(i);
            input += "<n";
            input += number;
            input.append(length > number.size() + 1 ? length - number.size() - 1 : 0, 'x');
            input += "/>";
        }
        return input + "<r/></r>";
    };
    // How many names there are, how long, and how many of them have an identity: r takes the
    // first, and the identities' bytes are each name, a NUL and its URI (none here).
    struct case_of_names {
        std::size_t count, length, known;
    };
    const std::size_t long_name = 4096;
    for (const case_of_names c :
         {case_of_names{extraction::xml_name_limit + 10, 0, extraction::xml_name_limit - 1},
          case_of_names{500, long_name,
                        (extraction::xml_name_bytes_limit - 2) / (long_name + 1)}}) {
        const std::string input = numbered_names(c.count, c.length);
        for (const auto shortcuts : both_ways) {
            const std::vector<std::uint32_t> ids =
                identities<extraction::xml_tokenizer>(input, 64 * 1024, shortcuts);
            ASSERT_EQ(ids.size(), 2 * c.count + 4);
            // r, then each name's start and end, then r's second start, end and its end.
            EXPECT_EQ(ids.front(), 1u);
            for (std::size_t i = 0; i < c.count; ++i) {
                const std::uint32_t expected = i < c.known ? static_cast<std::uint32_t>(i + 2) : 0;
                ASSERT_EQ(ids[1 + 2 * i], expected) << "name " << i;
                ASSERT_EQ(ids[2 + 2 * i], expected) << "name " << i;
            }
            EXPECT_EQ(ids[ids.size() - 3], 1u);
            EXPECT_EQ(ids.back(), 1u);
        }
        const outcome reference = expat(input, 64 * 1024);
        EXPECT_EQ(ours(input, 64 * 1024).events_or_error, reference.events_or_error);
    }
}

// Duplicate attributes are found by the names' entries and identities, which a tag stamps, and
// by comparing bytes for names past the caps on the names known: each case is read, or refused
// at the same place for the same cause, both ways, as expat reads or refuses it. Each case's tag
// comes after a part of names that fill the caps, or straight after the root's start.
TEST(tokenizer_attributes, duplicates_are_refused_as_expat_refuses_them_past_the_caps_too) {
    struct duplicate_case {
        const char* name;
        std::string tags; // in <r xmlns:p='u' xmlns:q='u' xmlns:v='v'>
        std::string at;   // the refusal is at its last occurrence in tags; empty: read
        xml_status status = xml_status::duplicate_attribute;
        std::string detail = {};
    };
    const auto in_namespace = xml_status::duplicate_attribute_in_namespace;
    const duplicate_case cases[] = {
        {"one_name_twice", "<a b='1' c='2' b='3'/>", "b='3'"},
        {"at_the_second_of_the_first_with_a_namesake", "<a b='1' c='2' c='3' b='4'/>", "b='4'"},
        {"a_declaration_twice", "<a xmlns:s='u' b='1' xmlns:s='u'/>", "xmlns:s='u'/>"},
        {"one_long_name_twice",
         "<a a_long_attribute_name_1='1' a_long_attribute_name_2='1' a_long_attribute_name_1='2'/>",
         "a_long_attribute_name_1='2'"},
        {"names_met_in_an_earlier_tag", "<a b='1' c='2'/><a c='1' b='2'/><a p:b='1'/><a q:b='2'/>",
         ""},
        {"two_prefixes_bound_to_one_uri", "<a p:b='1' c='2' q:b='3'/>", "<a p:b", in_namespace,
         "u"},
        {"the_namespace_of_the_first_with_a_namesake",
         "<a p:b='1' xmlns:s='v' v:c='1' s:c='2' q:b='3'/>", "<a p:b", in_namespace, "u"},
        {"one_qualified_name_before_two_spellings", "<a p:b='1' q:b='2' p:b='3'/>", "p:b='3'"},
        {"the_default_namespace_is_not_the_attributes", "<a xmlns='u' b='1' p:b='2'/>", ""},
        // So many names new to the part that their table grows while the tag is read.
        {"one_name_twice_among_names_new_to_the_part",
         "<a" + numbered_attributes(100) + " a1='2'/>", "a1='2'"},
        {"among_many_without_the_namespace", "<a" + numbered_attributes(17) + " p:b='1' q:b='2'/>",
         "<a a1", in_namespace},
        // A prefix bound again after names with it were resolved in an earlier tag.
        {"bound_elsewhere_by_the_tag", "<a q:b='1'/><a xmlns:q='w' p:b='1' q:b='2'/>", ""},
        {"bound_to_the_same_uri_by_the_tag", "<a v:b='1'/><a xmlns:v='u' p:b='1' v:b='2'/>",
         "<a xmlns:v='u'", in_namespace, "u"},
        {"bound_again_by_an_enclosing_element",
         "<a v:b='1'/><s xmlns:v='u'><a v:b='1'/><a p:b='1' v:b='2'/></s>", "<a p:b", in_namespace,
         "u"},
        {"bound_back_as_it_ends", "<s xmlns:v='u'><a v:b='1'/></s><a p:b='1' v:b='2'/>", ""},
    };
    // Distinct names of elements and of attributes past both caps, so that the case's names are
    // none of them known.
    std::string past_the_caps;
    for (std::size_t i = 0; i <= extraction::xml_name_limit; ++i)
        past_the_caps += "<e" + std::to_string(i) + " f" + std::to_string(i) + "='1'/>";
    for (const duplicate_case& c : cases) {
        for (const std::string& before : {std::string(), past_the_caps}) {
            SCOPED_TRACE(std::string(c.name) + (before.empty() ? "" : ", past the caps"));
            const std::string start = "<r xmlns:p='u' xmlns:q='u' xmlns:v='v'>" + before;
            const std::string input = start + c.tags + "</r>";
            const outcome reference = expat(input, 64 * 1024);
            EXPECT_EQ(reference.read, c.at.empty()) << reference.events_or_error;
            // The long parts, read in a tenth of a second each way, in one piece.
            const std::vector<std::size_t> pieces = before.empty()
                                                        ? std::vector<std::size_t>{1, 7, 64 * 1024}
                                                        : std::vector<std::size_t>{64 * 1024};
            for (const std::size_t piece : pieces) {
                const outcome result = ours(input, piece);
                if (c.at.empty()) {
                    EXPECT_EQ(result.events_or_error, reference.events_or_error)
                        << "piece " << piece;
                    continue;
                }
                ASSERT_TRUE(result.error) << "piece " << piece << ": " << result.events_or_error;
                EXPECT_EQ(result.error->status(), c.status) << result.events_or_error;
                EXPECT_EQ(result.error->detail(), c.detail) << result.events_or_error;
                EXPECT_EQ(result.error->line(), 1u);
                EXPECT_EQ(result.error->column(), start.size() + c.tags.rfind(c.at) + 1)
                    << result.events_or_error;
            }
        }
    }
}

// What the handler throws reaches the caller as it is.
TEST(tokenizer_handler, exception_passes_through) {
    for (const auto shortcuts : both_ways) {
        SCOPED_TRACE(shortcuts == extraction::xml_shortcuts::on ? "with shortcuts"
                                                                : "without shortcuts");
        struct throwing_handler : extraction::xml_handler {
            void on_start_element(const xml_name&, std::span<const xml_attribute>) override {
                // Thrown from inside feed(), while the tokenizer is in the middle of reporting an
                // element.
                throw std::runtime_error("stop");
            }
            void on_end_element(const xml_name&) override {}
            void on_characters(std::string_view) override {}
        } handler;
        extraction::xml_tokenizer tokenizer(handler, shortcuts);
        // The tag is complete within this one piece, so the event, and with it the exception, is
        // due in feed() and not only in finish().
        EXPECT_THROW(tokenizer.feed("<a/>"), std::runtime_error);
    }
}

} // namespace
