#include "docx_builder.hpp"
#include "extraction/document/document_reader.hpp"
#include "extraction/extraction.hpp"
#include "failure.hpp"
#include "test_support.hpp"

#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using docx_builder::p;
using testing::ElementsAre;
using testing::IsEmpty;

const fs::path fixtures = SENTROVA_FIXTURES_DIR;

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

TEST_F(find_sentences, finds_sentences_that_drop_caps_and_page_breaks_used_to_break) {
    const std::string body =
        "<w:p><w:pPr><w:framePr w:dropCap=\"drop\" w:lines=\"2\"/></w:pPr><w:r><w:t>D</w:t>"
        "</w:r></w:p>" +
        p("rop cap x.") +
        "<w:p><w:r><w:t>End x.</w:t><w:br w:type=\"page\"/><w:t>Next x.</w:t>"
        "</w:r></w:p>";
    EXPECT_THAT(sentences(body, "x"), ElementsAre("Drop cap x.", "End x.", "Next x."));
}

TEST_F(find_sentences, reads_symbol_font_characters_as_the_page_shows_them) {
    const auto text = [](const std::string& t) {
        return "<w:r><w:t xml:space=\"preserve\">" + t + "</w:t></w:r>";
    };
    const auto symbol = [](const std::string& font, const std::string& code) {
        return "<w:r><w:sym w:font=\"" + font + "\" w:char=\"" + code + "\"/></w:r>";
    };
    const auto in_font = [](const std::string& font, const std::string& t) {
        return "<w:r><w:rPr><w:rFonts w:ascii=\"" + font + "\" w:hAnsi=\"" + font +
               "\"/></w:rPr><w:t xml:space=\"preserve\">" + t + "</w:t></w:r>";
    };
    const std::string sigma = "\xCF\x83";
    const std::string not_equal = "\xE2\x89\xA0";
    const std::string mailbox = "\xF0\x9F\x93\xAC";
    const std::string ballot_box_with_check = "\xF0\x9F\x97\xB9";
    // A Symbol-font full stop and exclamation mark end sentences, as a w:sym or as text; code 2E
    // of Wingdings is an open mailbox, no full stop.
    const std::string body =
        "<w:p>" + text("Let ") + symbol("Symbol", "F073") + text(" be known") +
        symbol("Symbol", "F02E") + text(" Then x") + symbol("Symbol", "F0B9") + text("0") +
        symbol("Symbol", "F021") + "</w:p><w:p>" + text("No ") + symbol("Symbol", "F073") +
        text(" here") + symbol("Wingdings", "F02E") + text(" but on.") + "</w:p><w:p>" +
        in_font("Wingdings", "\xEF\x83\xBE") + text(" Agreed") + in_font("Symbol", ". s") +
        text(" is known") + in_font("Wingdings", ".") + text(" here.") + "</w:p>";
    EXPECT_THAT(sentences(body, sigma), ElementsAre("Let " + sigma + " be known.",
                                                    "No " + sigma + " here" + mailbox + " but on.",
                                                    sigma + " is known" + mailbox + " here."));
    EXPECT_THAT(sentences(body, not_equal), ElementsAre("Then x" + not_equal + "0!"));
    EXPECT_THAT(sentences(body, ballot_box_with_check),
                ElementsAre(ballot_box_with_check + " Agreed."));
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
        EXPECT_EQ(error.cause().code, extraction::cause::xml) << error.what();
        EXPECT_EQ(error.cause().part, "word/document.xml");
    }
}

// ---------------------------------------------------------------------------------------------
// Memory stays bounded whatever the document holds.

test_support::failure read_failure(const fs::path& path, const std::string& symbol) {
    try {
        extraction::find_and_copy_sentences_with_symbol(path.string(), symbol);
    } catch (const extraction::read_error& error) {
        return test_support::failure_of(error);
    }
    ADD_FAILURE() << "no read_error for " << path;
    return {extraction::file_step::reading, {.code = extraction::cause::system}};
}

test_support::failure reading_refused(extraction::cause code, std::string part = {}) {
    return {extraction::file_step::reading, {.code = code, .part = std::move(part)}};
}

// A package whose main part is stored as it is, so that a large body costs no compression and
// is no ZIP bomb.
void write_stored_document(const fs::path& path, const std::string& body) {
    std::vector<docx_builder::part> parts = docx_builder::document_parts(body);
    parts[2].stored = true;
    docx_builder::write_package(path, parts);
}

TEST_F(find_sentences, refuses_a_paragraph_longer_than_the_limit) {
    const std::string text(extraction::max_paragraph_text / 2, 'a');
    // Two runs of half the limit each fit; one byte more does not.
    write_stored_document(path_, "<w:p><w:r><w:t>" + text + "</w:t><w:t>" + text +
                                     "</w:t></w:r></w:p>" + p("Fine x."));
    EXPECT_THAT(extraction::find_and_copy_sentences_with_symbol(path_.string(), "x"),
                ElementsAre("Fine x."));
    write_stored_document(path_,
                          "<w:p><w:r><w:t>" + text + "</w:t><w:t>" + text + "!</w:t></w:r></w:p>");
    EXPECT_EQ(read_failure(path_, "x"),
              reading_refused(extraction::cause::paragraph_too_long, "word/document.xml"));
}

TEST_F(find_sentences, refuses_a_paragraph_anchoring_more_text_box_paragraphs_than_the_cap) {
    const auto anchoring = [](std::size_t paragraphs) {
        std::string box;
        for (std::size_t i = 0; i < paragraphs; ++i)
            box += "<w:p/>";
        return "<w:p><w:r><w:t>Anchor x.</w:t></w:r><w:r><w:pict><v:shape><v:textbox>"
               "<w:txbxContent>" +
               box + "</w:txbxContent></v:textbox></v:shape></w:pict></w:r></w:p>";
    };
    write_stored_document(path_, anchoring(extraction::max_text_box_paragraphs));
    EXPECT_THAT(extraction::find_and_copy_sentences_with_symbol(path_.string(), "x"),
                ElementsAre("Anchor x."));
    write_stored_document(path_, anchoring(extraction::max_text_box_paragraphs + 1));
    EXPECT_EQ(
        read_failure(path_, "x"),
        reading_refused(extraction::cause::too_many_text_box_paragraphs, "word/document.xml"));
}

TEST_F(find_sentences, refuses_more_sentences_than_the_list_may_hold) {
    // Tiny sentences cost mostly the string that holds each of them.
    std::string paragraph;
    for (int i = 0; i < 10'000; ++i)
        paragraph += "a. ";
    const std::string many = p(paragraph);
    const std::size_t per_paragraph = 10'000 * (2 + sizeof(std::string));
    std::string body;
    for (std::size_t bytes = 0; bytes <= extraction::max_sentence_list_bytes;
         bytes += per_paragraph)
        body += many;
    write_stored_document(path_, body);
    EXPECT_THAT(extraction::find_and_copy_sentences_with_symbol(path_.string(), "b"), IsEmpty());
    EXPECT_EQ(read_failure(path_, ""), reading_refused(extraction::cause::too_many_sentences));
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool memory_can_be_limited = false; // the sanitizer reserves terabytes of addresses
#else
constexpr bool memory_can_be_limited = true;
#endif

// The bytes of address space the process uses now.
std::size_t address_space_in_use() {
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

TEST_F(find_sentences, reports_running_out_of_memory_in_plain_words) {
    if (!memory_can_be_limited || !fs::exists("/proc/self/statm"))
        GTEST_SKIP() << "the address space cannot be limited here";
    // Ten million sentences of one paragraph need some 400 MiB more than the process has, and
    // it is given 16.
    std::string paragraph;
    for (int i = 0; i < 10'000'000; ++i)
        paragraph += "a. ";
    write_stored_document(path_, p(paragraph));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{address_space_in_use() + (16 << 20), RLIM_INFINITY};
        int status = setrlimit(RLIMIT_AS, &limit) == 0 ? 2 : 3;
        try {
            extraction::find_and_copy_sentences_with_symbol(path_.string(), "");
        } catch (const extraction::read_error& error) {
            status = test_support::failure_of(error) ==
                             reading_refused(extraction::cause::not_enough_memory)
                         ? 0
                         : 1;
        } catch (...) {
            status = 4;
        }
        _exit(status);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another read_error, 2: no failure at all, 3: no "
                                         "limit set, 4: another exception";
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
            pattern.find_all_sentences(
                line, [&](std::string_view sentence) { expected.emplace_back(sentence); });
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
