#include "docx_builder.hpp"
#include "extraction/base/errors.hpp"
#include "extraction/document/document_reader.hpp"
#include "failure.hpp"
#include "test_support.hpp"

#include <cerrno>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using docx_builder::conformance;
using docx_builder::p;
using docx_builder::part;
using extraction::cause;
using extraction::error_kind;
using extraction::file_step;
using extraction::xml_status;
using test_support::failure;
using testing::ElementsAre;

// The paragraphs read with the part fed to the parser in pieces of every size that puts piece
// boundaries in other places, with the tokenizer's shortcuts and without; they must not differ.
std::vector<std::string> paragraphs_of(const fs::path& path) {
    using extraction::xml_shortcuts;
    std::vector<std::string> first;
    for (const xml_shortcuts shortcuts : {xml_shortcuts::on, xml_shortcuts::off}) {
        for (const std::size_t read_size :
             {extraction::part_read_size, std::size_t{1}, std::size_t{3}, std::size_t{17}}) {
            extraction::document_reader document(path.string());
            std::vector<std::string> paragraphs;
            document.for_each_paragraph(
                [&](std::string_view text) { paragraphs.emplace_back(text); }, read_size,
                shortcuts);
            if (read_size == extraction::part_read_size && shortcuts == xml_shortcuts::on)
                first = paragraphs;
            else
                EXPECT_EQ(paragraphs, first)
                    << "read " << read_size << " bytes at a time"
                    << (shortcuts == xml_shortcuts::on ? "" : " without shortcuts");
        }
    }
    return first;
}

std::vector<std::string> paragraphs_of(const std::vector<part>& parts) {
    test_support::temp_dir dir;
    docx_builder::write_package(dir / "document.docx", parts);
    return paragraphs_of(dir / "document.docx");
}

// The read_error that opening and walking `path` throws.
failure read_failure(const fs::path& path) {
    try {
        paragraphs_of(path);
    } catch (const extraction::read_error& error) {
        return test_support::failure_of(error);
    }
    ADD_FAILURE() << "no read_error for " << path;
    return {file_step::opening, {.code = cause::system}};
}

failure read_failure(const std::vector<part>& parts) {
    test_support::temp_dir dir;
    docx_builder::write_package(dir / "document.docx", parts);
    return read_failure(dir / "document.docx");
}

// A DrawingML text box holding `paragraphs`, with the VML copy that older readers use.
std::string text_box(const std::string& paragraphs) {
    return "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor>"
           "<a:graphic><a:graphicData><wps:wsp><wps:txbx><w:txbxContent>" +
           paragraphs +
           "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor>"
           "</w:drawing></mc:Choice><mc:Fallback><w:pict><v:shape><v:textbox><w:txbxContent>" +
           paragraphs +
           "</w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent>"
           "</w:r>";
}

struct body_case {
    const char* name;
    std::string body;
    std::vector<std::string> paragraphs;
};

void PrintTo(const body_case& c, std::ostream* out) {
    *out << c.name;
}

class body_paragraphs : public testing::TestWithParam<body_case> {};

TEST_P(body_paragraphs, give_the_expected_texts) {
    EXPECT_EQ(paragraphs_of(docx_builder::document_parts(GetParam().body)), GetParam().paragraphs);
}

const std::string begin = "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>";
const std::string separate = "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>";
const std::string end = "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
std::string instruction(const std::string& code) {
    return "<w:r><w:instrText xml:space=\"preserve\">" + code + "</w:instrText></w:r>";
}
std::string run(const std::string& text) {
    return "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

const std::string page_break = "<w:r><w:br w:type=\"page\"/></w:r>";

// A run holding a symbol of `font` with the hexadecimal `code`.
std::string symbol(const std::string& font, const std::string& code) {
    return "<w:r><w:sym w:font=\"" + font + "\" w:char=\"" + code + "\"/></w:r>";
}

// A run whose own w:rFonts has `fonts` (its attributes) and whose properties end with `more`.
std::string font_run(const std::string& fonts, const std::string& text,
                     const std::string& more = "") {
    return "<w:r><w:rPr><w:rFonts " + fonts + "/>" + more + "</w:rPr><w:t xml:space=\"preserve\">" +
           text + "</w:t></w:r>";
}

std::string p_of(const std::string& runs) {
    return "<w:p>" + runs + "</w:p>";
}

// A paragraph holding `letters` as a drop cap of the given kind ("drop", "margin" or "none").
std::string drop_cap(const std::string& kind, const std::string& letters) {
    return "<w:p><w:pPr><w:framePr w:dropCap=\"" + kind +
           "\" w:lines=\"3\" w:wrap=\"around\" w:vAnchor=\"text\" w:hAnchor=\"text\"/>"
           "</w:pPr>" +
           run(letters) + "</w:p>";
}

// A paragraph whose mark was deleted with changes tracked.
std::string deleted_mark(const std::string& text) {
    return "<w:p><w:pPr><w:pStyle w:val=\"Normal\"/><w:rPr><w:b/><w:del w:id=\"9\" "
           "w:author=\"A\"/></w:rPr></w:pPr>" +
           run(text) + "</w:p>";
}

// A table of one row whose cells hold `cells`.
std::string table(const std::vector<std::string>& cells) {
    std::string xml = "<w:tbl><w:tblPr/><w:tblGrid><w:gridCol/></w:tblGrid><w:tr>";
    for (const std::string& cell : cells)
        xml += "<w:tc><w:tcPr/>" + cell + "</w:tc>";
    return xml + "</w:tr></w:tbl>";
}

INSTANTIATE_TEST_SUITE_P(
    reader, body_paragraphs,
    testing::Values(
        body_case{"no_paragraphs", "<w:sectPr/>", {}},
        body_case{"empty_paragraphs",
                  "<w:p/><w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr></w:p><w:p><w:r/></w:p>",
                  {"", "", ""}},
        body_case{"runs_are_joined_as_a_word_processor_splits_them",
                  "<w:p><w:r><w:t>Hel</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>lo</w:t></w:r>"
                  "<w:proofErr w:type=\"spellStart\"/><w:r><w:t xml:space=\"preserve\"> wor"
                  "</w:t><w:t>ld.</w:t></w:r></w:p>" +
                      p("Second."),
                  {"Hello world.", "Second."}},
        body_case{"escaped_characters",
                  p("a &amp; b &lt; c &#x00A7; &#167; \xC3\xA9"),
                  {"a & b < c \xC2\xA7 \xC2\xA7 \xC3\xA9"}},
        body_case{"tables_row_by_row_and_cell_by_cell_with_a_nested_table",
                  p("Before.") +
                      "<w:tbl><w:tblPr/><w:tblGrid><w:gridCol/></w:tblGrid>"
                      "<w:tr><w:tc><w:tcPr/>" +
                      p("A1") + "</w:tc><w:tc>" + p("B1") + "<w:tbl><w:tr><w:tc>" + p("inner 1") +
                      "</w:tc><w:tc>" + p("inner 2") + "</w:tc></w:tr></w:tbl>" + p("B1 end") +
                      "</w:tc></w:tr><w:tr><w:tc>" + p("A2") + "</w:tc></w:tr></w:tbl>" +
                      p("After."),
                  {"Before.", "A1", "B1", "inner 1", "inner 2", "B1 end", "A2", "After."}},
        body_case{"text_box_paragraphs_follow_their_anchor_and_are_read_once",
                  "<w:p>" + run("Before ") + text_box(p("In the box.") + p("Second line.")) +
                      run("after.") + "</w:p>" + p("Next."),
                  {"Before after.", "In the box.", "Second line.", "Next."}},
        body_case{"text_box_inside_a_text_box_keeps_the_order_the_paragraphs_start",
                  "<w:p>" + run("Outer.") +
                      text_box("<w:p>" + run("Box one.") + text_box(p("Box two.")) + "</w:p>" +
                               p("Box one end.")) +
                      "</w:p>",
                  {"Outer.", "Box one.", "Box two.", "Box one end."}},
        body_case{"vml_text_box_without_alternate_content",
                  "<w:p>" + run("Anchor.") + "<w:r><w:pict><v:shape><v:textbox><w:txbxContent>" +
                      p("Old box.") + "</w:txbxContent></v:textbox></v:shape></w:pict></w:r></w:p>",
                  {"Anchor.", "Old box."}},
        body_case{"alternate_content_reads_only_its_first_choice",
                  "<w:p><mc:AlternateContent><mc:Choice Requires=\"w14\">" + run("first") +
                      "</mc:Choice><mc:Choice Requires=\"w15\">" + run("second") +
                      "</mc:Choice><mc:Fallback>" + run("fallback") +
                      "</mc:Fallback></mc:AlternateContent></w:p>",
                  {"first"}},
        body_case{"alternate_content_without_a_choice_reads_its_fallback",
                  "<mc:AlternateContent><mc:Fallback>" + p("fallback") +
                      "</mc:Fallback></mc:AlternateContent>",
                  {"fallback"}},
        body_case{"tracked_changes_keep_insertions_and_moves_to",
                  "<w:p>" + run("Kept ") +
                      "<w:del w:id=\"1\"><w:r><w:delText>deleted </w:delText></w:r>"
                      "<w:r><w:t>deleted too </w:t></w:r></w:del>"
                      "<w:ins w:id=\"2\">" +
                      run("inserted ") +
                      "</w:ins><w:moveFromRangeStart w:id=\"3\" w:name=\"m\"/>"
                      "<w:moveFrom w:id=\"4\">" +
                      run("moved away ") +
                      "</w:moveFrom><w:moveFromRangeEnd w:id=\"3\"/><w:moveTo w:id=\"5\">" +
                      run("moved here.") + "</w:moveTo></w:p>",
                  {"Kept inserted moved here."}},
        body_case{"nested_field_in_an_instruction_leaves_only_the_result",
                  "<w:p>" + run("See ") + begin + instruction(" REF ") + begin +
                      instruction(" SEQ ") + separate + run("code result") + end +
                      instruction(" \\h ") + separate + run("page 3") + end + run(".") + "</w:p>",
                  {"See page 3."}},
        body_case{"field_in_a_result_is_read_with_it",
                  "<w:p>" + begin + instruction(" IF ") + separate + run("A") + begin +
                      instruction(" DATE ") + separate + run("B") + end + run("C") + end + "</w:p>",
                  {"ABC"}},
        body_case{"field_running_over_paragraphs",
                  "<w:p>" + begin + instruction(" TOC \\o ") + separate + run("Entry one") +
                      "</w:p>" + "<w:p>" + run("Entry two") + "</w:p><w:p>" + end + run("After") +
                      "</w:p>",
                  {"Entry one", "Entry two", "After"}},
        body_case{"field_without_a_result_gives_nothing",
                  "<w:p>" + run("a") + begin + instruction(" PAGE ") + end + run("b") + "</w:p>",
                  {"ab"}},
        body_case{"simple_field_gives_its_result",
                  "<w:p>" + run("Page ") + "<w:fldSimple w:instr=\" PAGE \">" + run("3") +
                      "</w:fldSimple></w:p>",
                  {"Page 3"}},
        body_case{"hyperlinks_smart_tags_custom_xml_and_content_controls",
                  "<w:sdt><w:sdtPr><w:alias w:val=\"Title\"/><w:placeholder><w:docPart "
                  "w:val=\"x\"/></w:placeholder></w:sdtPr><w:sdtContent>" +
                      p("In a block control.") +
                      "</w:sdtContent></w:sdt><w:customXml w:element=\"c\">" + p("In custom XML.") +
                      "</w:customXml><w:p>" + "<w:hyperlink r:id=\"rId9\">" + run("link") +
                      "</w:hyperlink>" + "<w:smartTag w:element=\"place\">" + run(" tag") +
                      "</w:smartTag>" + "<w:sdt><w:sdtContent>" + run(" control") +
                      "</w:sdtContent></w:sdt><w:customXml w:element=\"i\">" + run(" xml") +
                      "</w:customXml></w:p>",
                  {"In a block control.", "In custom XML.", "link tag control xml"}},
        body_case{"tabs_but_not_tab_stops",
                  "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr>"
                  "<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:ptab w:relativeTo=\"margin\" "
                  "w:alignment=\"right\" w:leader=\"none\"/><w:t>c</w:t></w:r></w:p>",
                  {"a\tb\tc"}},
        body_case{"line_page_and_column_breaks",
                  "<w:p><w:r><w:t>1</w:t><w:br/><w:t>2</w:t><w:br w:type=\"textWrapping\" "
                  "w:clear=\"all\"/><w:t>3</w:t><w:cr/><w:t>4</w:t><w:br w:type=\"page\"/>"
                  "<w:t>5</w:t><w:br w:type=\"column\"/><w:lastRenderedPageBreak/>"
                  "<w:t>6</w:t></w:r></w:p>",
                  {"1\n2\n3\n4\f5\f6"}},
        body_case{"page_break_between_sentences_and_inside_one",
                  "<w:p>" + run("End.") + page_break + run("Next page") + page_break +
                      run("here.") + "</w:p>",
                  {"End.\fNext page\fhere."}},
        body_case{"hyphens",
                  "<w:p><w:r><w:t>non</w:t><w:noBreakHyphen/><w:t>stop</w:t></w:r>"
                  "<w:r><w:t>hy</w:t><w:softHyphen/><w:t>phen</w:t></w:r></w:p>",
                  {"non\xE2\x80\x91stophyphen"}},
        body_case{"symbols_by_their_code",
                  "<w:p><w:r><w:sym w:font=\"Times\" w:char=\"00A7\"/><w:sym w:char=\"00e9\"/>"
                  "<w:sym w:font=\"Marlett\" w:char=\"F0E0\"/><w:sym w:char=\"1F600\"/>"
                  "<w:sym w:char=\"zz\"/><w:sym w:char=\"D800\"/><w:sym/></w:r></w:p>",
                  {"\xC2\xA7\xC3\xA9\xEF\x83\xA0\xF0\x9F\x98\x80"}},
        body_case{"symbol_font_codes_give_the_characters_the_font_shows",
                  "<w:p>" + symbol("Symbol", "F073") + symbol("Symbol", "F0B9") +
                      symbol("Symbol", "F0B7") + symbol("Symbol", "00B7") + symbol("Symbol", "B7") +
                      symbol("Symbol", "0041") + "</w:p><w:p>" + symbol("symbol", "f062") +
                      symbol("SYMBOL", "F044") + symbol("sYmBoL", "F06D") +
                      symbol("Symbol", "F0D3") + symbol("Symbol", "F0E3") + "</w:p>",
                  {"\xCF\x83"     // sigma
                   "\xE2\x89\xA0" // not equal to
                   "\xE2\x80\xA2" // bullet, in each of its three spellings
                   "\xE2\x80\xA2"
                   "\xE2\x80\xA2"
                   "\xCE\x91",           // capital alpha, not the A of other fonts
                   "\xCE\xB2"            // beta
                   "\xCE\x94"            // Greek capital delta rather than increment
                   "\xCE\xBC"            // Greek mu rather than micro
                   "\xC2\xA9\xC2\xA9"}}, // the serif and sans-serif copyright signs
        body_case{"symbol_font_codes_without_a_standard_character_stay_as_they_are",
                  "<w:p>" + symbol("Symbol", "F0E6") + symbol("Symbol", "F0FF") +
                      symbol("Symbol", "F07F") + symbol("Symbol", "F080") +
                      symbol("Symbol", "F01F") + symbol("Symbol", "F100") +
                      symbol("Symbol", "03C3") + "</w:p>",
                  {"\xEF\x83\xA6" // a piece of a large parenthesis
                   "\xEF\x83\xBF" // codes the encoding leaves empty
                   "\xEF\x81\xBF"
                   "\xEF\x82\x80"
                   "\xEF\x80\x9F" // codes outside the font's range
                   "\xEF\x84\x80"
                   "\xCF\x83"}},
        body_case{"other_fonts_keep_their_codes",
                  "<w:p>" + symbol("Marlett", "F0B7") + symbol("Wingdings2", "F073") +
                      symbol("Times New Roman", "0041") + "<w:r><w:sym w:char=\"F073\"/></w:r>" +
                      "</w:p>",
                  {"\xEF\x82\xB7\xEF\x81\xB3"
                   "A"
                   "\xEF\x81\xB3"}},
        body_case{"symbols_of_the_wingdings_and_webdings_fonts",
                  "<w:p>" + symbol("Wingdings", "F0FE") + symbol("Wingdings", "F0FC") +
                      symbol("wingdings", "00A8") + symbol("WINGDINGS", "FD") +
                      symbol("Wingdings 2", "F052") + symbol("Wingdings 2", "F054") +
                      symbol("Wingdings 2", "F050") + symbol("Wingdings 3", "F070") +
                      symbol("Webdings", "F061") + symbol("Wingdings", "F0FF") + "</w:p>",
                  {"\xF0\x9F\x97\xB9" // ballot box with bold check
                   "\xE2\x9C\x93"     // check mark
                   "\xF0\x9F\x9E\x8E" // light white square
                   "\xF0\x9F\x97\xB7" // ballot box with bold script X
                   "\xE2\x98\x91"     // ballot box with check
                   "\xE2\x98\x92"     // ballot box with X
                   "\xF0\x9F\x97\xB8" // light check mark
                   "\xE2\x96\xB2"     // black up-pointing triangle
                   "\xE2\x9C\x94"     // heavy check mark
                   "\xEF\x83\xBF"}},  // the Windows logo, which Unicode does not encode
        body_case{"runs_set_in_a_symbol_font_show_its_characters",
                  "<w:p>" + run("the angle ") +
                      font_run("w:ascii=\"Symbol\" w:hAnsi=\"Symbol\"", "a") + run(" is right.") +
                      "</w:p><w:p>" +
                      font_run("w:ascii=\"Wingdings\" w:eastAsia=\"Times New Roman\" "
                               "w:hAnsi=\"Wingdings\" w:cs=\"Times New Roman\"",
                               "\xEF\x83\xBE\xEF\x83\xBCJ") +
                      font_run("w:ascii=\"Wingdings 2\" w:hAnsi=\"Wingdings 2\"", "R\xEF\x81\x92") +
                      font_run("w:ascii=\"Wingdings 3\" w:hAnsi=\"Wingdings 3\"", "p") +
                      font_run("w:ascii=\"Webdings\" w:hAnsi=\"Webdings\"", "a") + "</w:p>",
                  {"the angle \xCE\xB1 is right.",
                   "\xF0\x9F\x97\xB9\xE2\x9C\x93\xE2\x98\xBA\xE2\x98\x91\xE2\x98\x91\xE2\x96\xB2"
                   "\xE2\x9C\x94"}},
        body_case{
            "a_run_takes_the_font_of_each_characters_range",
            // w:ascii for ASCII, w:hAnsi for the private-use codes, w:cs for all of a
            // right-to-left or complex-script run, w:eastAsia with its hint.
            p_of(font_run("w:ascii=\"Wingdings\" w:hAnsi=\"Arial\"", "J\xEF\x81\x8A")) +
                p_of(font_run("w:ascii=\"Arial\" w:hAnsi=\"Wingdings\"", "J\xEF\x81\x8A")) +
                p_of(font_run("w:ascii=\"Arial\" w:hAnsi=\"Arial\" w:cs=\"Wingdings\"",
                              "J\xEF\x81\x8A", "<w:rtl/>")) +
                p_of(font_run("w:ascii=\"Arial\" w:cs=\"Wingdings\"", "J", "<w:cs/>")) +
                p_of(font_run("w:ascii=\"Arial\" w:cs=\"Wingdings\"", "J",
                              "<w:rtl w:val=\"0\"/>")) +
                p_of(font_run("w:hAnsi=\"Arial\" w:eastAsia=\"Wingdings 2\" w:hint=\"eastAsia\"",
                              "R\xEF\x81\x92")) +
                // But not where w:eastAsia is Times New Roman and the other two agree.
                p_of(font_run("w:ascii=\"Wingdings\" w:eastAsia=\"Times New Roman\" "
                              "w:hAnsi=\"Wingdings\" w:hint=\"eastAsia\"",
                              "J\xEF\x83\xBE")),
            {"\xE2\x98\xBA\xEF\x81\x8A", "J\xE2\x98\xBA", "\xE2\x98\xBA\xE2\x98\xBA",
             "\xE2\x98\xBA", "J", "R\xE2\x98\x91", "\xE2\x98\xBA\xF0\x9F\x97\xB9"}},
        body_case{"of_a_font_named_in_both_namespaces_the_first_counts",
                  p_of(font_run("xmlns:s=\"http://purl.oclc.org/ooxml/wordprocessingml/main\" "
                                "w:ascii=\"Wingdings\" s:ascii=\"Arial\"",
                                "J")) +
                      p_of(font_run("xmlns:s=\"http://purl.oclc.org/ooxml/wordprocessingml/main\" "
                                    "s:ascii=\"Arial\" w:ascii=\"Wingdings\" "
                                    "s:asciiTheme=\"\" w:asciiTheme=\"minorHAnsi\"",
                                    "J")),
                  {"\xE2\x98\xBA", "J"}},
        body_case{
            "fonts_not_of_the_run_itself_leave_its_text_as_it_is",
            // A font from a style or the theme, an earlier font of a tracked change, the
            // paragraph mark's or a content control's font, the next run, an ordinary font.
            p_of("<w:r><w:rPr><w:rStyle w:val=\"WingdingsChar\"/></w:rPr><w:t>J</w:t></w:r>") +
                p_of(font_run("w:ascii=\"Wingdings\" w:asciiTheme=\"minorHAnsi\"", "J")) +
                p_of("<w:r><w:rPr><w:rPrChange w:id=\"1\" w:author=\"A\"><w:rPr><w:rFonts "
                     "w:ascii=\"Wingdings\"/></w:rPr></w:rPrChange></w:rPr><w:t>J</w:t></w:r>") +
                "<w:p><w:pPr><w:rPr><w:rFonts w:ascii=\"Wingdings\"/></w:rPr></w:pPr>" + run("J") +
                "</w:p><w:p><w:sdt><w:sdtPr><w:rPr><w:rFonts w:ascii=\"Wingdings\"/>"
                "</w:rPr></w:sdtPr><w:sdtContent>" +
                run("J") + "</w:sdtContent></w:sdt></w:p>" +
                p_of(font_run("w:ascii=\"Wingdings\"", "J") + run("J")) +
                p_of(font_run("w:ascii=\"Times New Roman\" w:hAnsi=\"Times New Roman\"",
                              "J\xEF\x83\xBE")),
            {"J", "J", "J", "J", "J", "\xE2\x98\xBAJ", "J\xEF\x83\xBE"}},
        body_case{"a_text_box_keeps_its_own_fonts_and_those_of_its_anchor_run",
                  "<w:p><w:r><w:rPr><w:rFonts w:ascii=\"Wingdings\"/></w:rPr><w:t>J</w:t><w:pict>"
                  "<v:shape><v:textbox><w:txbxContent>" +
                      p("J.") + p_of(font_run("w:ascii=\"Symbol\"", "a")) +
                      "</w:txbxContent></v:textbox></v:shape></w:pict><w:t>J</w:t></w:r></w:p>",
                  {"\xE2\x98\xBA\xE2\x98\xBA", "J.", "\xCE\xB1"}},
        body_case{"ruby_guide_and_instruction_texts_are_left_out",
                  "<w:p><w:r><w:ruby><w:rubyPr/><w:rt>" + run("kan") + "</w:rt><w:rubyBase>" +
                      run("\xE6\xBC\xA2") +
                      "</w:rubyBase></w:ruby></w:r><w:r><w:instrText>stray</w:instrText>"
                      "</w:r></w:p>",
                  {"\xE6\xBC\xA2"}},
        body_case{"drop_cap_runs_on_into_the_next_paragraph",
                  drop_cap("drop", "D") + p("rop cap.") + drop_cap("margin", "M") + p("argin.") +
                      p("Apart."),
                  {"Drop cap.", "Margin.", "Apart."}},
        body_case{"a_frame_without_a_drop_cap_is_a_paragraph_of_its_own",
                  drop_cap("none", "Framed") + p("Next.") +
                      "<w:p><w:pPr><w:framePr w:w=\"2000\"/></w:pPr>" + run("Frame") + "</w:p>" +
                      p("After."),
                  {"Framed", "Next.", "Frame", "After."}},
        body_case{"drop_cap_before_a_table_or_at_the_end_stands_alone",
                  drop_cap("drop", "T") + table({p("cell")}) + drop_cap("drop", "E"),
                  {"T", "cell", "E"}},
        body_case{"drop_cap_in_a_table_cell",
                  table({drop_cap("drop", "C") + p("ell one."), p("Cell two.")}) + p("After."),
                  {"Cell one.", "Cell two.", "After."}},
        body_case{"deleted_paragraph_marks_join_the_paragraphs",
                  deleted_mark("One ") + deleted_mark("two ") + p("three.") + p("Four."),
                  {"One two three.", "Four."}},
        body_case{"a_mark_moved_away_joins_too",
                  "<w:p><w:pPr><w:rPr><w:moveFrom w:id=\"1\"/></w:rPr></w:pPr>" + run("split") +
                      "</w:p>" + p("Paragraph."),
                  {"splitParagraph."}},
        body_case{"deleted_mark_last_in_a_cell_or_the_body_has_nothing_to_join",
                  table({deleted_mark("A1"), p("B1")}) + deleted_mark("Last"),
                  {"A1", "B1", "Last"}},
        body_case{"deleted_mark_inside_a_text_box",
                  "<w:p>" + run("Anchor.") + text_box(deleted_mark("Box ") + p("one.")) + "</w:p>",
                  {"Anchor.", "Box one."}},
        body_case{"text_boxes_of_joined_paragraphs_follow_the_whole_paragraph",
                  "<w:p><w:pPr><w:rPr><w:del w:id=\"1\"/></w:rPr></w:pPr>" + run("One ") +
                      text_box(p("Box.")) + "</w:p>" + p("two."),
                  {"One two.", "Box."}},
        body_case{"inserted_mark_and_changed_properties_leave_paragraphs_apart",
                  "<w:p><w:pPr><w:rPr><w:ins w:id=\"1\"/></w:rPr></w:pPr>" + run("One") +
                      "</w:p><w:p><w:pPr><w:pPrChange w:id=\"2\"><w:pPr><w:framePr "
                      "w:dropCap=\"drop\"/><w:rPr><w:del w:id=\"3\"/></w:rPr></w:pPr>"
                      "</w:pPrChange></w:pPr>" +
                      run("Two") + "</w:p>" + p("Three"),
                  {"One", "Two", "Three"}},
        body_case{"notes_and_comments_are_only_referenced_from_the_body",
                  "<w:p>" + run("Text") +
                      "<w:commentRangeStart w:id=\"0\"/><w:r><w:footnoteReference w:id=\"1\"/>"
                      "</w:r><w:r><w:commentReference w:id=\"0\"/></w:r></w:p>",
                  {"Text"}}),
    [](const testing::TestParamInfo<body_case>& info) { return info.param.name; });

// A paragraph's text is gathered run by run, short runs copied in several ways by their length.
TEST(reader, joins_runs_of_every_length_into_their_paragraph) {
    std::string body = "<w:p>";
    std::string expected;
    for (std::size_t length = 0; length <= 80; ++length) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i)
            text += static_cast<char>('a' + (length + i) % 26);
        body += run(text);
        expected += text;
    }
    body += "</w:p><w:p>" + run("abc") + "</w:p>";
    EXPECT_EQ(paragraphs_of(docx_builder::document_parts(body)),
              (std::vector<std::string>{expected, "abc"}));
}

TEST(reader, reads_strict_documents_like_transitional_ones) {
    const std::string body = "<w:p>" + run("Strict") + "<w:r><w:tab/><w:br w:type=\"page\"/>" +
                             "<w:sym w:char=\"00A7\"/></w:r></w:p>";
    EXPECT_THAT(paragraphs_of(docx_builder::document_parts(body, conformance::strict)),
                ElementsAre("Strict\t\f\xC2\xA7"));
}

TEST(reader, matches_elements_by_namespace_not_by_prefix) {
    const std::string main = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
    std::vector<part> parts = docx_builder::document_parts("");
    parts[2].content = "<wordml:document xmlns:wordml=\"" + main +
                       "\"><wordml:body><wordml:p><wordml:r><wordml:t>prefixed</wordml:t>"
                       "</wordml:r></wordml:p><p xmlns=\"" +
                       main + "\"><r><t>default</t><br w:type=\"page\" xmlns:w=\"" + main +
                       "\"/></r></p><w:p xmlns:w=\"urn:not-word\"><w:r><w:t>foreign</w:t>"
                       "</w:r></w:p></wordml:body></wordml:document>";
    EXPECT_THAT(paragraphs_of(parts), ElementsAre("prefixed", "default\f"));
}

std::vector<part> package_with_main_part(const std::string& relationships,
                                         const std::string& main_part_name) {
    return {{"_rels/.rels", relationships},
            {main_part_name, docx_builder::document_xml(p("main"))},
            {"word/other.xml", docx_builder::document_xml(p("other"))}};
}

TEST(reader, finds_the_main_part_through_the_package_relationship) {
    using docx_builder::package_relationships;
    struct main_part_case {
        std::string relationships;
        std::string part_name;
    };
    const std::string relationship_namespace =
        "http://schemas.openxmlformats.org/package/2006/relationships";
    const std::string transitional_type =
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
    for (const main_part_case& c : std::vector<main_part_case>{
             {package_relationships("word/main.xml"), "word/main.xml"},
             {package_relationships("/word/main.xml"), "word/main.xml"},
             {package_relationships("/word/main.xml", conformance::strict), "word/main.xml"},
             {package_relationships("word/document.xml"), "Word/Document.XML"},
             // A relationship of another type, an external one, and one with no target are no
             // main part; the first proper one is.
             {"<Relationships xmlns=\"" + relationship_namespace +
                  "\"><Relationship Type=\"http://schemas.openxmlformats.org/officeDocument/"
                  "2006/relationships/extended-properties\" Target=\"word/other.xml\"/>"
                  "<Relationship Type=\"" +
                  transitional_type +
                  "\" Target=\"word/other.xml\" TargetMode=\"External\"/><Relationship Type=\"" +
                  transitional_type + "\"/><Relationship Type=\"" + transitional_type +
                  "\" Target=\"word/main.xml\"/><Relationship Type=\"" + transitional_type +
                  "\" Target=\"word/other.xml\"/></Relationships>",
              "word/main.xml"},
             // Without an officeDocument relationship, or with a target the package lacks,
             // the usual name serves.
             {"<Relationships xmlns=\"" + relationship_namespace + "\"/>", "word/document.xml"},
             {package_relationships("word/missing.xml"), "word/document.xml"},
             // The relationship's namespace counts, not just its element's name.
             {"<Relationships><Relationship Type=\"" + transitional_type +
                  "\" Target=\"word/other.xml\"/></Relationships>",
              "word/document.xml"},
         }) {
        SCOPED_TRACE(c.part_name + " from " + c.relationships);
        EXPECT_THAT(paragraphs_of(package_with_main_part(c.relationships, c.part_name)),
                    ElementsAre("main"));
    }
}

TEST(reader, falls_back_to_the_usual_main_part_without_package_relationships) {
    EXPECT_THAT(paragraphs_of({{"word/document.xml", docx_builder::document_xml(p("main"))}}),
                ElementsAre("main"));
}

TEST(reader, reads_nothing_but_the_body) {
    std::vector<part> parts = docx_builder::document_parts(p("body"));
    const std::string main = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
    parts[2].content =
        "<w:document xmlns:w=\"" + main +
        "\"><w:background w:color=\"FFFFFF\"/><w:p><w:r><w:t>not in a body</w:t></w:r></w:p>"
        "<w:body>" +
        p("body") + "</w:body><w:p><w:r><w:t>after the body</w:t></w:r></w:p></w:document>";
    for (const char* name : {"word/footnotes.xml", "word/header1.xml", "word/comments.xml",
                             "word/glossary/document.xml"})
        parts.push_back({name, docx_builder::document_xml(p(name))});
    EXPECT_THAT(paragraphs_of(parts), ElementsAre("body"));
}

// Files that word processors wrote, from the test suites of two document libraries.
TEST(reader, reads_real_documents) {
    const fs::path fixtures = SENTROVA_FIXTURES_DIR;
    EXPECT_THAT(paragraphs_of(fixtures / "mammoth.js" / "strict-format.docx"), ElementsAre("Test"));
    EXPECT_THAT(paragraphs_of(fixtures / "mammoth.js" / "text-box.docx"),
                ElementsAre("", "Datum plane"));
    EXPECT_THAT(paragraphs_of(fixtures / "mammoth.js" / "utf8-bom.docx"),
                ElementsAre("This XML has a byte order mark."));
    EXPECT_THAT(paragraphs_of(fixtures / "docxjs" / "revision__document.docx"),
                ElementsAre("Original text insered "));
}

TEST(reader, passes_on_what_the_paragraph_handler_throws) {
    test_support::temp_dir dir;
    docx_builder::write_package(dir / "d.docx", docx_builder::document_parts(p("1") + p("2")));
    extraction::document_reader document((dir / "d.docx").string());
    int calls = 0;
    EXPECT_THROW(document.for_each_paragraph([&](std::string_view) {
        if (++calls == 1)
            throw std::logic_error("stop");
    }),
                 std::logic_error);
    EXPECT_EQ(calls, 1);
}

TEST(reader, never_changes_the_input) {
    test_support::temp_dir dir;
    const fs::path path = dir / "d.docx";
    docx_builder::write_package(path, docx_builder::document_parts(p("1")));
    const std::string before = test_support::read_file(path);
    const auto modified = fs::last_write_time(path);
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_THAT(paragraphs_of(path), ElementsAre("1"));
    EXPECT_EQ(test_support::read_file(path), before);
    EXPECT_EQ(fs::last_write_time(path), modified);
}

// ---------------------------------------------------------------------------------------------
// Errors

TEST(reader_errors, name_the_file_and_a_cause_for_paths_that_are_no_readable_file) {
    test_support::temp_dir dir;
    EXPECT_EQ(read_failure(""), (failure{file_step::opening, {.code = cause::no_path}}));
    EXPECT_EQ(read_failure(dir / "missing.docx"),
              (failure{file_step::opening, extraction::system_failure(ENOENT)}));
    EXPECT_EQ(read_failure(dir / "missing" / "d.docx"),
              (failure{file_step::opening, extraction::system_failure(ENOENT)}));
    fs::create_directory(dir / "folder.docx");
    EXPECT_EQ(read_failure(dir / "folder.docx"),
              (failure{file_step::opening, extraction::system_failure(EISDIR)}));
}

TEST(reader_errors, name_a_file_that_may_not_be_read) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    test_support::temp_dir dir;
    docx_builder::write_package(dir / "locked.docx", docx_builder::document_parts(p("1")));
    fs::permissions(dir / "locked.docx", fs::perms::none);
    EXPECT_EQ(read_failure(dir / "locked.docx"),
              (failure{file_step::opening, extraction::system_failure(EACCES)}));
}

TEST(reader_errors, tell_what_kind_of_file_is_no_word_document) {
    test_support::temp_dir dir;
    struct kind_case {
        const char* name;
        std::string bytes;
        cause expected;
    };
    const std::string compound_file_signature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    for (const kind_case& c : std::vector<kind_case>{
             {"empty.docx", "", cause::empty_file},
             {"notes.docx", "Just some text.\n", cause::not_a_package},
             {"report.pdf", "%PDF-1.4\n", cause::not_a_package},
             {"old.doc", compound_file_signature + std::string(504, '\0'), cause::compound_file},
         }) {
        test_support::write_file(dir / c.name, c.bytes);
        EXPECT_EQ(read_failure(dir / c.name), (failure{file_step::opening, {.code = c.expected}}))
            << c.name;
    }
}

TEST(reader_errors, refuse_packages_of_other_formats) {
    const failure no_main_part{file_step::opening, {.code = cause::no_main_part}};
    // An OpenDocument text and an empty ZIP package hold no main part.
    EXPECT_EQ(read_failure({{"mimetype", "application/vnd.oasis.opendocument.text"},
                            {"content.xml", "<office:document-content/>"}}),
              no_main_part);
    test_support::temp_dir dir;
    test_support::write_file(dir / "empty.zip", "PK\x05\x06" + std::string(18, '\0'));
    EXPECT_EQ(read_failure(dir / "empty.zip"), no_main_part);
    // A spreadsheet's main part is a workbook.
    EXPECT_EQ(
        read_failure({{"_rels/.rels", docx_builder::package_relationships("xl/workbook.xml")},
                      {"xl/workbook.xml",
                       "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
                       "main\"><sheets/></workbook>"}}),
        (failure{file_step::opening,
                 {.code = cause::not_word_processing, .part = "xl/workbook.xml"}}));
}

TEST(reader_errors, report_a_truncated_or_corrupt_package) {
    test_support::temp_dir dir;
    std::string body;
    for (int i = 0; i < 200; ++i)
        body += p("Paragraph number " + std::to_string(i) + " of a longer document.");
    std::vector<part> parts = docx_builder::document_parts(body);
    parts[2].stored = true;
    docx_builder::write_package(dir / "good.docx", parts);
    const std::string good = test_support::read_file(dir / "good.docx");

    test_support::write_file(dir / "truncated.docx", good.substr(0, good.size() / 2));
    const failure truncated = read_failure(dir / "truncated.docx");
    EXPECT_EQ(truncated.step, file_step::opening);
    EXPECT_EQ(extraction::kind_of(truncated.step, truncated.cause), error_kind::damaged)
        << truncated;

    std::string corrupt = good;
    const std::size_t at = corrupt.find("number 150");
    ASSERT_NE(at, std::string::npos);
    corrupt[at] = 'N';
    test_support::write_file(dir / "corrupt.docx", corrupt);
    const failure corrupted = read_failure(dir / "corrupt.docx");
    EXPECT_EQ(corrupted.step, file_step::reading);
    EXPECT_EQ(corrupted.cause.part, "word/document.xml");
    EXPECT_EQ(extraction::kind_of(corrupted.step, corrupted.cause), error_kind::damaged)
        << corrupted;
}

TEST(reader_errors, name_the_part_line_and_column_of_damaged_xml) {
    std::vector<part> parts = docx_builder::document_parts("");
    parts[2].content = "<?xml version=\"1.0\"?>\n<w:document xmlns:w=\"http://schemas."
                       "openxmlformats.org/wordprocessingml/2006/main\">\n<w:body><w:p></w:x>"
                       "</w:body></w:document>";
    EXPECT_EQ(read_failure(parts), (failure{file_step::reading,
                                            {.code = cause::xml,
                                             .part = "word/document.xml",
                                             .xml = xml_status::mismatched_tag,
                                             .line = 3,
                                             .column = 16}}));
    const auto refused_xml = [](const failure& refusal, const std::string& part) {
        EXPECT_EQ(refusal.step, file_step::reading) << refusal;
        EXPECT_EQ(refusal.cause.code, cause::xml) << refusal;
        EXPECT_EQ(refusal.cause.part, part) << refusal;
    };
    parts[2].content = docx_builder::document_xml(p("a") + "<w:p>");
    refused_xml(read_failure(parts), "word/document.xml");
    parts[2].content = "";
    refused_xml(read_failure(parts), "word/document.xml");
    parts[2].content = docx_builder::document_xml(p("a"));
    parts[1].content = "<Relationships";
    refused_xml(read_failure(parts), "_rels/.rels");
    EXPECT_EQ(read_failure(parts).cause.line, 1u);
}

TEST(reader_errors, refuse_a_document_type_declaration_in_any_part) {
    const std::string word = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
    const std::string laughs = "<!DOCTYPE w:document [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
                               "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c "
                               "\"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>";
    const std::string external = "<!DOCTYPE w:document [<!ENTITY secret SYSTEM "
                                 "\"file:///etc/passwd\">]>";
    const auto declaration_refused = [](const failure& refusal, const std::string& part) {
        EXPECT_EQ(refusal.cause.code, cause::xml) << refusal;
        EXPECT_EQ(refusal.cause.xml, xml_status::document_type_declaration) << refusal;
        EXPECT_EQ(refusal.cause.part, part) << refusal;
    };
    for (const std::string& doctype : {laughs, external}) {
        std::vector<part> parts = docx_builder::document_parts("");
        parts[2].content = doctype + "<w:document xmlns:w=\"" + word +
                           "\"><w:body><w:p><w:r><w:t>&c;&secret;</w:t></w:r></w:p></w:body>"
                           "</w:document>";
        declaration_refused(read_failure(parts), "word/document.xml");
        parts[1].content = "<!DOCTYPE Relationships>" +
                           parts[1].content.substr(parts[1].content.find("<Relationships"));
        declaration_refused(read_failure(parts), "_rels/.rels");
    }
}

} // namespace
