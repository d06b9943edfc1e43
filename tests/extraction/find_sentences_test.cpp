#include "docx_builder.hpp"
#include "extraction/extraction.hpp"
#include "test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

const fs::path fixtures = SENTROVA_FIXTURES_DIR;

std::string p(const std::string& text) {
    return "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
}

class find_sentences : public testing::Test {
protected:
    std::vector<std::string> sentences(const std::string& body, const std::string& symbol) {
        docx_builder::write_package(path_, docx_builder::document_parts(body));
        return extraction::find_and_copy_sentences_with_symbol(path_.string(), symbol);
    }

    test_support::temp_dir dir_;
    fs::path path_ = dir_ / "input.docx";
};

TEST_F(find_sentences, finds_nothing_in_a_body_without_paragraphs_or_text) {
    EXPECT_THAT(sentences("", "\xC2\xA7"), IsEmpty());
    EXPECT_THAT(sentences("", ""), IsEmpty());
    EXPECT_THAT(sentences("<w:p/>" + p("") + "<w:p/>", ""), IsEmpty());
}

TEST_F(find_sentences, lists_the_sentences_of_each_paragraph_in_document_order) {
    EXPECT_THAT(sentences(p("The cat sat. The dog ran.") + "<w:p/>" + p("A dog. No.") +
                              "<w:tbl><w:tr><w:tc>" + p("Cell dog!") + "</w:tc></w:tr></w:tbl>",
                          "dog"),
                ElementsAre("The dog ran.", "A dog.", "Cell dog!"));
}

TEST_F(find_sentences, never_joins_a_sentence_broken_over_two_paragraphs) {
    EXPECT_THAT(sentences(p("It starts with \xC2\xA7 here") + p("and ends here."), "\xC2\xA7"),
                IsEmpty());
    EXPECT_THAT(sentences(p("No terminator \xC2\xA7") + p("Next \xC2\xA7."), "\xC2\xA7"),
                ElementsAre("Next \xC2\xA7."));
}

TEST_F(find_sentences, keeps_duplicates_where_they_occur) {
    EXPECT_THAT(
        sentences(p("Go \xC2\xA7. Go \xC2\xA7.") + p("Stop.") + p("Go \xC2\xA7."), "\xC2\xA7"),
        ElementsAre("Go \xC2\xA7.", "Go \xC2\xA7.", "Go \xC2\xA7."));
}

TEST_F(find_sentences, passes_the_symbol_on_unchanged) {
    const std::string body = p("Hi. There! Why?") + p("We met at 10 am. Bye.");
    EXPECT_THAT(sentences(body, ""),
                ElementsAre("Hi.", "There!", "Why?", "We met at 10 am.", "Bye."));
    EXPECT_THAT(sentences(body, " "), ElementsAre("We met at 10 am."));
    EXPECT_THAT(sentences(body, " Bye"), IsEmpty());
}

TEST_F(find_sentences, scans_text_box_paragraphs_after_their_anchor) {
    const std::string body =
        "<w:p><w:r><w:t xml:space=\"preserve\">Anchor x. </w:t></w:r><w:r><w:pict><v:shape>"
        "<v:textbox><w:txbxContent>" +
        p("Box x.") + "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>" +
        "<w:r><w:t>Same x.</w:t></w:r></w:p>" + p("Next x.");
    EXPECT_THAT(sentences(body, "x"), ElementsAre("Anchor x.", "Same x.", "Box x.", "Next x."));
}

TEST_F(find_sentences, fails_whatever_the_symbol_when_the_path_is_bad) {
    for (const std::string symbol : {"", "\xC2\xA7"}) {
        EXPECT_THROW(extraction::find_and_copy_sentences_with_symbol("", symbol),
                     extraction::read_error);
        EXPECT_THROW(
            extraction::find_and_copy_sentences_with_symbol((dir_ / "none.docx").string(), symbol),
            extraction::read_error);
    }
}

TEST_F(find_sentences, returns_no_list_when_the_document_is_damaged_after_some_sentences) {
    std::vector<docx_builder::part> parts = docx_builder::document_parts("");
    parts[2].content = docx_builder::document_xml(p("Found x.") + p("Found x too.")) + "<junk";
    docx_builder::write_package(path_, parts);
    try {
        extraction::find_and_copy_sentences_with_symbol(path_.string(), "x");
        FAIL() << "no read_error";
    } catch (const extraction::read_error& error) {
        EXPECT_THAT(error.what(), HasSubstr("word/document.xml"));
    }
}

// ---------------------------------------------------------------------------------------------
// Documents that LibreOffice wrote: each fixtures/NAME.docx was made from fixtures/NAME.fodt by
// soffice --headless --convert-to docx.

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// prose.docx holds what LibreOffice's own text export renders the same way: headings, split
// runs, a tab, a line break, a hyperlink, a cross-reference field, a non-breaking hyphen, a
// table with a nested table and empty paragraphs. Its one line break stays out of the symbols
// below, since the export ends a line there.
TEST(libreoffice_documents, give_the_sentences_of_libreoffice_text_export) {
    if (test_support::find_soffice().empty())
        GTEST_SKIP() << "LibreOffice is not installed";
    const fs::path document = fixtures / "prose.docx";
    const std::vector<std::string> lines = lines_of(test_support::libreoffice_text_of(document));
    for (const std::string symbol : {"\xC2\xA7", "", "term", "Cell \xC2\xA7", "two"}) {
        SCOPED_TRACE("symbol '" + symbol + "'");
        const extraction::sentence_pattern pattern(symbol);
        std::vector<std::string> expected;
        for (const std::string& line : lines) {
            for (std::string& sentence : pattern.find_all_sentences(line))
                expected.push_back(std::move(sentence));
        }
        EXPECT_THAT(expected, testing::Not(IsEmpty()));
        EXPECT_EQ(extraction::find_and_copy_sentences_with_symbol(document.string(), symbol),
                  expected);
    }
}

// Where LibreOffice's text export and this reader part ways on purpose: the text box is read
// once, after its anchor; field results are read as stored; footnote marks, deleted text, soft
// hyphens and headers give nothing.
TEST(libreoffice_documents, read_text_boxes_fields_notes_and_changes_as_decided) {
    const std::string section = "\xC2\xA7";
    EXPECT_THAT(extraction::find_and_copy_sentences_with_symbol((fixtures / "layout.docx").string(),
                                                                section),
                ElementsAre("Anchor " + section + " paragraph.", "Box " + section + " text.",
                            "Box " + section + " second.",
                            "This is page 1 of " + section + " the text.",
                            "Footnoted " + section + " text here.",
                            "Kept " + section + " then added " + section + " text.",
                            "Softhyphen " + section + "."));
}

} // namespace
