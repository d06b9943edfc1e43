#include "extraction/document/document_reader.hpp"
#include "extraction/extraction.hpp"
#include "extraction/writer/document_writer.hpp"
#include "extraction/writer/zip_handle.hpp"
#include "failure.hpp"
#include "own_tmpfs.hpp"
#include "temporary_files.hpp"
#include "test_support.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <expat.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using extraction::cause;
using extraction::error_kind;
using extraction::export_sentences_to_word;
using extraction::file_step;
using extraction::temporary_file_kind;
using test_support::caught_failure;
using test_support::failure;
using test_support::on_own_tmpfs;
using test_support::outcome;
using test_support::scoped_current_path;
using test_support::snapshot;
using test_support::temp_dir;
using test_support::with_nul;
using sentences = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------
// Reading a written package back exactly as it was written, below what the document reader
// shows: part order, run structure, formatting and page breaks.

struct package_contents {
    std::vector<std::string> names; // in ZIP order
    std::map<std::string, std::string> parts;
};

package_contents read_package(const fs::path& path) {
    int error = 0;
    extraction::zip_handle archive(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive)
        throw std::runtime_error("'" + path.string() + "' is not a readable ZIP archive");
    package_contents package;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive.get(), i, 0, &stat) != 0)
            throw std::runtime_error(zip_strerror(archive.get()));
        extraction::zip_file_handle entry(zip_fopen_index(archive.get(), i, 0));
        std::string bytes(stat.size, '\0');
        if (!entry || zip_fread(entry.get(), bytes.data(), bytes.size()) !=
                          static_cast<zip_int64_t>(bytes.size()))
            throw std::runtime_error(std::string("cannot inflate ") + stat.name);
        package.names.emplace_back(stat.name);
        package.parts[stat.name] = std::move(bytes);
    }
    return package;
}

struct written_paragraph {
    std::string text; // the w:t text, with <w:tab/> as \t, <w:br/> as \n and a page break as \f
    int runs = 0;
    bool formatted = false;           // holds a w:pPr or a w:rPr
    bool bidi = false;                // its w:pPr holds a w:bidi: laid out from the right
    bool rtl = false;                 // a w:rPr holds a w:rtl: complex-script font and size
    bool every_text_preserved = true; // every w:t has xml:space="preserve"
};

struct written_body {
    std::vector<std::string> children; // the body's child elements, by local name
    std::vector<written_paragraph> paragraphs;
    std::map<std::string, std::string> page; // attributes of w:pgSz and w:pgMar
};

struct xml_parser_freer {
    void operator()(XML_ParserStruct* parser) const noexcept { XML_ParserFree(parser); }
};
using xml_parser_handle = std::unique_ptr<XML_ParserStruct, xml_parser_freer>;

constexpr std::string_view w_namespace =
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main ";

struct body_parse {
    written_body body;
    std::vector<std::string> open_elements;
    bool in_text = false;
};

std::string_view local_name(std::string_view name) {
    return name.substr(0, w_namespace.size()) == w_namespace ? name.substr(w_namespace.size())
                                                             : name;
}

written_body read_body(const std::string& document_xml) {
    body_parse parse;
    xml_parser_handle parser(XML_ParserCreateNS(nullptr, ' '));
    XML_SetUserData(parser.get(), &parse);
    XML_SetElementHandler(
        parser.get(),
        [](void* data, const XML_Char* name, const XML_Char** attributes) {
            auto& parse = *static_cast<body_parse*>(data);
            const std::string_view element = local_name(name);
            std::map<std::string, std::string> attribute;
            for (int i = 0; attributes[i] != nullptr; i += 2)
                attribute[std::string(local_name(attributes[i]))] = attributes[i + 1];
            if (!parse.open_elements.empty() && parse.open_elements.back() == "body")
                parse.body.children.emplace_back(element);
            parse.open_elements.emplace_back(element);
            written_paragraph* paragraph =
                parse.body.paragraphs.empty() ? nullptr : &parse.body.paragraphs.back();
            if (element == "p")
                parse.body.paragraphs.emplace_back();
            else if (element == "pPr" || element == "rPr")
                paragraph->formatted = true;
            else if (element == "bidi" && parse.open_elements.end()[-2] == "pPr")
                paragraph->bidi = true;
            else if (element == "rtl" && parse.open_elements.end()[-2] == "rPr")
                paragraph->rtl = true;
            else if (element == "r")
                ++paragraph->runs;
            else if (element == "tab")
                paragraph->text += '\t';
            else if (element == "br")
                paragraph->text += attribute["type"] == "page" ? '\f' : '\n';
            else if (element == "t") {
                parse.in_text = true;
                if (attribute["http://www.w3.org/XML/1998/namespace space"] != "preserve")
                    paragraph->every_text_preserved = false;
            } else if (element == "pgSz" || element == "pgMar") {
                for (const auto& [key, value] : attribute)
                    parse.body.page[std::string(element) + " " + key] = value;
            }
        },
        [](void* data, const XML_Char*) {
            auto& parse = *static_cast<body_parse*>(data);
            parse.in_text = false;
            parse.open_elements.pop_back();
        });
    XML_SetCharacterDataHandler(parser.get(), [](void* data, const XML_Char* text, int length) {
        auto& parse = *static_cast<body_parse*>(data);
        if (parse.in_text)
            parse.body.paragraphs.back().text.append(text, static_cast<std::size_t>(length));
    });
    if (XML_Parse(parser.get(), document_xml.data(), static_cast<int>(document_xml.size()),
                  XML_TRUE) != XML_STATUS_OK)
        throw std::runtime_error(std::string("word/document.xml is not well-formed: ") +
                                 XML_ErrorString(XML_GetErrorCode(parser.get())));
    return parse.body;
}

written_body read_written_body(const fs::path& document) {
    return read_body(read_package(document).parts.at("word/document.xml"));
}

std::vector<std::string> texts_of(const written_body& body) {
    std::vector<std::string> texts;
    for (const written_paragraph& paragraph : body.paragraphs)
        texts.push_back(paragraph.text);
    return texts;
}

// What the program's own reader gives back.
std::vector<std::string> reader_paragraphs_of(const fs::path& document) {
    std::vector<std::string> paragraphs;
    extraction::document_reader(document.string()).for_each_paragraph([&](std::string_view text) {
        paragraphs.emplace_back(text);
    });
    return paragraphs;
}

// Each text followed by an empty paragraph, as every sentence is written.
std::vector<std::string> interleaved_with_empty(const std::vector<std::string>& texts) {
    std::vector<std::string> paragraphs;
    for (const std::string& text : texts) {
        paragraphs.push_back(text);
        paragraphs.emplace_back();
    }
    return paragraphs;
}

void expect_valid_docx(const fs::path& document) {
    const test_support::command_result result = test_support::validate_docx(document);
    EXPECT_EQ(result.exit_code, 0) << result.output;
}

// The structure every sentence list is written with: a sentence paragraph is one run, an empty
// paragraph has none, and nothing anywhere is styled or formatted.
void expect_plain_paragraphs(const written_body& body) {
    for (std::size_t i = 0; i < body.paragraphs.size(); ++i) {
        const written_paragraph& paragraph = body.paragraphs[i];
        EXPECT_EQ(paragraph.runs, i % 2 == 0 ? 1 : 0) << "paragraph " << i;
        EXPECT_FALSE(paragraph.formatted) << "paragraph " << i;
        EXPECT_TRUE(paragraph.every_text_preserved) << "paragraph " << i;
    }
}

// ---------------------------------------------------------------------------------------------
// Sentence lists.

struct list_case {
    const char* name;
    sentences list;
};

void PrintTo(const list_case& c, std::ostream* out) {
    *out << c.name;
}

const list_case list_cases[] = {
    {"no_sentences", {}},
    {"three_sentences", {"First § one.", "Second § two!", "Third § three?"}},
    {"duplicates", {"Same §.", "Same §.", "Other §.", "Same §."}},
    {"empty_sentences", {"", "After an empty one §.", ""}},
    {"one_long_sentence", {std::string(1 << 20, 'x') + " §."}},
};

class sentence_list : public testing::TestWithParam<list_case> {};

TEST_P(sentence_list, gives_each_sentence_then_an_empty_paragraph_in_a_valid_document) {
    const list_case& c = GetParam();
    temp_dir dir;
    const fs::path output = dir / "out.docx";
    export_sentences_to_word(c.list, output.string());

    const std::string document_xml = read_package(output).parts.at("word/document.xml");
    EXPECT_TRUE(document_xml == extraction::document_xml_with(c.list))
        << "the streamed word/document.xml differs from the one built in memory";
    const written_body body = read_body(document_xml);
    EXPECT_EQ(texts_of(body), interleaved_with_empty(c.list));
    expect_plain_paragraphs(body);
    EXPECT_EQ(reader_paragraphs_of(output), interleaved_with_empty(c.list));
    expect_valid_docx(output);
}

TEST_P(sentence_list, reads_the_same_in_libreoffice) {
    if (test_support::find_soffice().empty())
        GTEST_SKIP() << "LibreOffice is not installed";
    const list_case& c = GetParam();
    temp_dir dir;
    const fs::path output = dir / "out.docx";
    export_sentences_to_word(c.list, output.string());

    // LibreOffice's text export writes one line per paragraph; a body with none gets the one
    // empty paragraph that Writer's text always has.
    std::string expected = c.list.empty() ? "\n" : "";
    for (const std::string& paragraph : interleaved_with_empty(c.list))
        expected += paragraph + "\n";
    EXPECT_EQ(test_support::libreoffice_text_of(output), expected);
}

INSTANTIATE_TEST_SUITE_P(document_writer, sentence_list, testing::ValuesIn(list_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(document_writer, blank_document_is_a_letter_page_with_inch_margins_and_no_paragraph) {
    temp_dir dir;
    const fs::path output = dir / "blank.docx";
    export_sentences_to_word({}, output.string());

    const package_contents package = read_package(output);
    ASSERT_FALSE(package.names.empty());
    EXPECT_EQ(package.names.front(), "[Content_Types].xml");
    const written_body body = read_body(package.parts.at("word/document.xml"));
    EXPECT_EQ(body.children, std::vector<std::string>{"sectPr"});
    const std::map<std::string, std::string> letter_with_inch_margins = {
        {"pgSz w", "12240"},     {"pgSz h", "15840"},      {"pgMar top", "1440"},
        {"pgMar right", "1440"}, {"pgMar bottom", "1440"}, {"pgMar left", "1440"},
        {"pgMar header", "720"}, {"pgMar footer", "720"},  {"pgMar gutter", "0"}};
    EXPECT_EQ(body.page, letter_with_inch_margins);
    EXPECT_NE(package.parts.at("docProps/app.xml").find("<Application>Sentrova</Application>"),
              std::string::npos);
}

// The blank main part with `paragraphs` before its section properties.
std::string blank_main_part_with(const std::string& paragraphs) {
    const std::string blank = extraction::document_xml_with({});
    const std::size_t section = blank.find("<w:sectPr>");
    if (section == std::string::npos)
        throw std::runtime_error("the blank main part has no section properties");
    return blank.substr(0, section) + paragraphs + blank.substr(section);
}

TEST(document_writer, main_part_is_the_blank_one_with_the_paragraphs_before_its_section) {
    const std::string xml = extraction::document_xml_with({"a & b", "", "\tc"});
    const std::string paragraphs = "<w:p><w:r><w:t xml:space=\"preserve\">a &amp; b</w:t></w:r>"
                                   "</w:p><w:p/><w:p><w:r></w:r></w:p><w:p/>"
                                   "<w:p><w:r><w:tab/><w:t xml:space=\"preserve\">c</w:t></w:r>"
                                   "</w:p><w:p/>";
    EXPECT_EQ(xml, blank_main_part_with(paragraphs));
}

TEST(document_writer, sentences_go_after_the_blank_body_and_before_its_section_properties) {
    temp_dir dir;
    const fs::path output = dir / "out.docx";
    export_sentences_to_word({"One §.", "Two §."}, output.string());
    EXPECT_EQ(read_written_body(output).children,
              (std::vector<std::string>{"p", "p", "p", "p", "sectPr"}));
}

// ---------------------------------------------------------------------------------------------
// Characters: each sentence below is written into one document; `written` is its text as the
// package holds it, with a page break as \f.

struct character_case {
    std::string sentence;
    std::string written;
    const char* why;
};

// A sentence long enough to be written in many pieces, with each kind of character above at
// places where a piece may end, and a stretch of plain text longer than a piece.
character_case over_many_pieces() {
    const std::pair<std::string, std::string> units[] = {{"a\tb", "a\tb"},
                                                         {"\r\n", "\n"},
                                                         {" & ", " & "},
                                                         {"<\xC3\xA9>", "<\xC3\xA9>"},
                                                         {"\xFF", "\xEF\xBF\xBD"},
                                                         {"\x01", "\xEF\xBF\xBD"},
                                                         {"\xF0\x9D\x84\x9E", "\xF0\x9D\x84\x9E"},
                                                         {"words ", "words "}};
    character_case made{"", "", "a sentence written in many pieces"};
    std::uint32_t state = 1;
    for (int i = 0; made.sentence.size() < 300'000; ++i) {
        state = state * 1103515245 + 12345;
        const auto& [sentence, written] = units[(state >> 16) % std::size(units)];
        made.sentence += sentence;
        made.written += written;
        if (i % 20'000 == 10'000) {
            made.sentence += std::string(70'000, 'q') + "\f";
            made.written += std::string(70'000, 'q') + "\f";
        }
    }
    made.sentence += ".";
    made.written += ".";
    return made;
}

// clang-format off
const character_case character_cases[] = {
    {"a & b < c > d \"e\" 'f' ]]>", "a & b < c > d \"e\" 'f' ]]>", "markup characters are escaped"},
    {"  both ends  ", "  both ends  ", "white space at either end stays"},
    {" ", " ", "a sentence of one space"},
    {"a\tb\t\tc", "a\tb\t\tc", "tabs"},
    {"\tlead and trail\t", "\tlead and trail\t", "tabs at either end"},
    {"lf\nx", "lf\nx", "line feed"},
    {"cr\rx", "cr\nx", "carriage return"},
    {"crlf\r\nx", "crlf\nx", "CR LF is one break"},
    {"lfcr\n\rx", "lfcr\n\nx", "LF CR is two breaks"},
    {"\r\n\r\n", "\n\n", "only breaks"},
    {"vt\vx", "vt\nx", "vertical tab"},
    {"ff\fx", "ff\fx", "form feed is a page break"},
    {std::string("nul\0x", 5), "nul\xEF\xBF\xBDx", "NUL"},
    {"\x01\x08\x0E\x1B\x1F", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
     "other C0 controls"},
    {"del\x7F c1\xC2\x85", "del\x7F c1\xC2\x85", "DEL and C1 controls are allowed in XML"},
    {"\xEF\xBF\xBE \xEF\xBF\xBF", "\xEF\xBF\xBD \xEF\xBF\xBD", "U+FFFE and U+FFFF"},
    {"\xEF\xBF\xBD \xEF\xBF\xBC", "\xEF\xBF\xBD \xEF\xBF\xBC", "U+FFFD and U+FFFC stay"},
    {"bad \xFF end", "bad \xEF\xBF\xBD end", "a byte that starts nothing"},
    {"\x80 lone", "\xEF\xBF\xBD lone", "a lone continuation byte"},
    {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", "an overlong form, one U+FFFD per byte"},
    {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "a surrogate"},
    {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD", "a sequence cut short at the end"},
    {"line\xE2\x80\xA8sep nb\xC2\xA0sp", "line\xE2\x80\xA8sep nb\xC2\xA0sp", "U+2028 and U+00A0 stay"},
    {"\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF \xE4\xB8\xAD", "\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF \xE4\xB8\xAD",
     "astral characters, U+10FFFF and CJK stay"},
    {"§ a\tb\nc & d\xFF.", "§ a\tb\nc & d\xEF\xBF\xBD.", "all at once"},
    over_many_pieces(),
};
// clang-format on

std::vector<std::string> character_sentences() {
    std::vector<std::string> list;
    for (const character_case& c : character_cases)
        list.push_back(c.sentence);
    return list;
}

class document_writer_characters : public testing::Test {
protected:
    static void SetUpTestSuite() {
        directory_ = new temp_dir;
        export_sentences_to_word(character_sentences(), document().string());
    }
    static void TearDownTestSuite() {
        delete directory_;
        directory_ = nullptr;
    }
    static fs::path document() { return *directory_ / "characters.docx"; }

private:
    static inline temp_dir* directory_ = nullptr;
};

TEST_F(document_writer_characters, are_written_as_the_table_says) {
    const std::string document_xml = read_package(document()).parts.at("word/document.xml");
    EXPECT_TRUE(document_xml == extraction::document_xml_with(character_sentences()))
        << "the streamed word/document.xml differs from the one built in memory";
    const written_body body = read_body(document_xml);
    ASSERT_EQ(body.paragraphs.size(), 2 * std::size(character_cases));
    for (std::size_t i = 0; i < std::size(character_cases); ++i) {
        EXPECT_EQ(body.paragraphs[2 * i].text, character_cases[i].written)
            << character_cases[i].why;
        EXPECT_EQ(body.paragraphs[2 * i + 1].text, "") << character_cases[i].why;
    }
    expect_plain_paragraphs(body);
    expect_valid_docx(document());
}

TEST_F(document_writer_characters, read_back_through_the_document_reader) {
    // The reader gives a tab, a line break and a page break as themselves.
    std::vector<std::string> expected;
    for (const character_case& c : character_cases)
        expected.push_back(c.written);
    EXPECT_EQ(reader_paragraphs_of(document()), interleaved_with_empty(expected));
}

TEST_F(document_writer_characters, read_the_same_in_libreoffice) {
    if (test_support::find_soffice().empty())
        GTEST_SKIP() << "LibreOffice is not installed";
    // Its text export ends every paragraph, line break and page break with a line feed.
    std::string expected;
    for (const character_case& c : character_cases) {
        std::string text = c.written;
        std::replace(text.begin(), text.end(), '\f', '\n');
        expected += text + "\n\n";
    }
    EXPECT_EQ(test_support::libreoffice_text_of(document()), expected);
}

// ---------------------------------------------------------------------------------------------
// Right-to-left sentences: marked so that Word and LibreOffice lay them out from the right, the
// others written as ever.

struct direction_case {
    std::string sentence;
    bool right_to_left;
};

const direction_case direction_cases[] = {
    {"هذه جملة تحتوي على الرمز § في وسطها.", true},
    {"§ 12 يتبع النص.", true},
    {"The word שלום § is Hebrew.", false},
    {"«§» مرحبا.", true},
    {"§ 12 !", false},
    {"שלום § עולם & <עוד>.", true},
    {"\u200FA right-to-left mark first §.", true},
    {"Plain § English.", false},
};

std::vector<std::string> direction_sentences() {
    std::vector<std::string> list;
    for (const direction_case& c : direction_cases)
        list.push_back(c.sentence);
    return list;
}

TEST(document_writer, marks_exactly_the_right_to_left_sentences_right_to_left) {
    temp_dir dir;
    const fs::path output = dir / "out.docx";
    export_sentences_to_word(direction_sentences(), output.string());

    const std::string document_xml = read_package(output).parts.at("word/document.xml");
    EXPECT_TRUE(document_xml == extraction::document_xml_with(direction_sentences()))
        << "the streamed word/document.xml differs from the one built in memory";
    const written_body body = read_body(document_xml);
    ASSERT_EQ(body.paragraphs.size(), 2 * std::size(direction_cases));
    for (std::size_t i = 0; i < std::size(direction_cases); ++i) {
        const direction_case& c = direction_cases[i];
        SCOPED_TRACE(c.sentence);
        const written_paragraph& sentence = body.paragraphs[2 * i];
        EXPECT_EQ(sentence.text, c.sentence);
        EXPECT_EQ(sentence.runs, 1);
        EXPECT_EQ(sentence.bidi, c.right_to_left);
        EXPECT_EQ(sentence.rtl, c.right_to_left);
        EXPECT_EQ(sentence.formatted, c.right_to_left) << "formatting besides the direction";
        const written_paragraph& empty = body.paragraphs[2 * i + 1];
        EXPECT_EQ(empty.runs, 0);
        EXPECT_FALSE(empty.formatted);
    }
    EXPECT_EQ(reader_paragraphs_of(output), interleaved_with_empty(direction_sentences()));
    expect_valid_docx(output);
}

TEST(document_writer,
     writes_a_right_to_left_sentence_as_word_does_and_a_left_to_right_one_plainly) {
    const std::string xml = extraction::document_xml_with({"שלום § עולם.", "Hello § world."});
    const std::string paragraphs =
        "<w:p><w:pPr><w:bidi/></w:pPr><w:r><w:rPr><w:rtl/></w:rPr>"
        "<w:t xml:space=\"preserve\">שלום § עולם.</w:t></w:r></w:p><w:p/>"
        "<w:p><w:r><w:t xml:space=\"preserve\">Hello § world.</w:t></w:r></w:p><w:p/>";
    EXPECT_EQ(xml, blank_main_part_with(paragraphs));
}

// A paragraph of an OpenDocument text as LibreOffice wrote it, and whether its style, followed
// through the styles it inherits from, lays it out from the right.
struct odt_paragraph {
    std::string text;
    bool right_to_left = false;

    bool operator==(const odt_paragraph&) const = default;
};

void PrintTo(const odt_paragraph& paragraph, std::ostream* out) {
    *out << (paragraph.right_to_left ? "right-to-left \"" : "left-to-right \"") << paragraph.text
         << "\"";
}

struct odt_parse {
    struct paragraph_style {
        std::string parent;
        std::string writing_mode; // empty when the style does not set it
    };
    std::map<std::string, paragraph_style> styles;
    std::string default_writing_mode;
    std::string* open_style_writing_mode = nullptr;              // of the style being read, if any
    std::vector<std::pair<std::string, std::string>> paragraphs; // style name, text
    int paragraph_depth = 0;                                     // inside a text:p or text:h
};

constexpr std::string_view odf_style = "urn:oasis:names:tc:opendocument:xmlns:style:1.0 ";
constexpr std::string_view odf_text = "urn:oasis:names:tc:opendocument:xmlns:text:1.0 ";

void read_odt_part(const std::string& xml, odt_parse& parse) {
    xml_parser_handle parser(XML_ParserCreateNS(nullptr, ' '));
    XML_SetUserData(parser.get(), &parse);
    XML_SetElementHandler(
        parser.get(),
        [](void* data, const XML_Char* name, const XML_Char** attributes) {
            auto& parse = *static_cast<odt_parse*>(data);
            std::map<std::string, std::string> attribute;
            for (int i = 0; attributes[i] != nullptr; i += 2)
                attribute[attributes[i]] = attributes[i + 1];
            const std::string element = name;
            const std::string family = attribute[std::string(odf_style) + "family"];
            if (element == std::string(odf_style) + "style" && family == "paragraph") {
                odt_parse::paragraph_style& style =
                    parse.styles[attribute[std::string(odf_style) + "name"]];
                style.parent = attribute[std::string(odf_style) + "parent-style-name"];
                parse.open_style_writing_mode = &style.writing_mode;
            } else if (element == std::string(odf_style) + "default-style" &&
                       family == "paragraph") {
                parse.open_style_writing_mode = &parse.default_writing_mode;
            } else if (element == std::string(odf_style) + "paragraph-properties" &&
                       parse.open_style_writing_mode != nullptr) {
                *parse.open_style_writing_mode = attribute[std::string(odf_style) + "writing-mode"];
            } else if (element == std::string(odf_text) + "p" ||
                       element == std::string(odf_text) + "h") {
                if (parse.paragraph_depth++ == 0)
                    parse.paragraphs.emplace_back(attribute[std::string(odf_text) + "style-name"],
                                                  "");
            } else if (element == std::string(odf_text) + "s" && parse.paragraph_depth > 0) {
                const std::string count = attribute[std::string(odf_text) + "c"];
                parse.paragraphs.back().second.append(count.empty() ? 1 : std::stoul(count), ' ');
            }
        },
        [](void* data, const XML_Char* name) {
            auto& parse = *static_cast<odt_parse*>(data);
            const std::string element = name;
            if (element == std::string(odf_style) + "style" ||
                element == std::string(odf_style) + "default-style")
                parse.open_style_writing_mode = nullptr;
            else if (element == std::string(odf_text) + "p" ||
                     element == std::string(odf_text) + "h")
                --parse.paragraph_depth;
        });
    XML_SetCharacterDataHandler(parser.get(), [](void* data, const XML_Char* text, int length) {
        auto& parse = *static_cast<odt_parse*>(data);
        if (parse.paragraph_depth > 0)
            parse.paragraphs.back().second.append(text, static_cast<std::size_t>(length));
    });
    if (XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE) !=
        XML_STATUS_OK)
        throw std::runtime_error("LibreOffice wrote XML that is not well-formed");
}

// The body's paragraphs of the OpenDocument text that LibreOffice converts `document` to.
std::vector<odt_paragraph> libreoffice_paragraphs_of(const fs::path& document) {
    temp_dir out;
    const package_contents odt =
        read_package(test_support::convert_with_libreoffice(document, "odt", "odt", out.path()));
    odt_parse parse;
    read_odt_part(odt.parts.at("styles.xml"), parse);
    parse.paragraphs.clear(); // those of headers and footers
    read_odt_part(odt.parts.at("content.xml"), parse);

    std::vector<odt_paragraph> paragraphs;
    for (const auto& [style_name, text] : parse.paragraphs) {
        std::string writing_mode;
        std::string name = style_name;
        // Bounded: a loop of parent styles would be LibreOffice's fault, not a hang of ours.
        for (int depth = 0; depth < 100 && writing_mode.empty(); ++depth) {
            const auto style = parse.styles.find(name);
            if (style == parse.styles.end())
                break;
            writing_mode = style->second.writing_mode;
            name = style->second.parent;
        }
        if (writing_mode.empty())
            writing_mode = parse.default_writing_mode;
        paragraphs.push_back({text, writing_mode == "rl-tb"});
    }
    return paragraphs;
}

TEST(document_writer, right_to_left_sentences_and_only_those_are_right_to_left_in_libreoffice) {
    if (test_support::find_soffice().empty())
        GTEST_SKIP() << "LibreOffice is not installed";
    temp_dir dir;
    const fs::path output = dir / "out.docx";
    export_sentences_to_word(direction_sentences(), output.string());

    std::vector<odt_paragraph> expected;
    for (const direction_case& c : direction_cases) {
        expected.push_back({c.sentence, c.right_to_left});
        expected.push_back({"", false});
    }
    EXPECT_EQ(libreoffice_paragraphs_of(output), expected);
}

// ---------------------------------------------------------------------------------------------
// Paths and files.

TEST(document_writer, replaces_a_file_already_there) {
    temp_dir dir;
    const fs::path output = dir / "out.docx";
    test_support::write_file(output, "not a document");
    export_sentences_to_word({}, output.string());
    EXPECT_EQ(read_written_body(output).paragraphs.size(), 0u);
    expect_valid_docx(output);
}

TEST(document_writer, writes_a_path_without_extension_under_exactly_that_name) {
    temp_dir dir;
    const fs::path output = dir / "notes";
    export_sentences_to_word({"A § b."}, output.string());
    EXPECT_EQ(texts_of(read_written_body(output)), interleaved_with_empty({"A § b."}));
    std::vector<fs::path> entries(fs::directory_iterator(dir.path()), {});
    EXPECT_EQ(entries, std::vector<fs::path>{output});
    expect_valid_docx(output);
}

TEST(document_writer, writes_a_bare_file_name_into_the_current_folder) {
    temp_dir dir;
    {
        const scoped_current_path in_dir(dir.path());
        export_sentences_to_word({"A § b."}, "bare.docx");
    }
    EXPECT_EQ(texts_of(read_written_body(dir / "bare.docx")), interleaved_with_empty({"A § b."}));
    expect_valid_docx(dir / "bare.docx");
}

TEST(document_writer, replaces_the_input_document_just_read) {
    temp_dir dir;
    const fs::path document = dir / "document.docx";
    export_sentences_to_word({"Keep § this.", "Drop that."}, document.string());

    const sentences found = extraction::find_and_copy_sentences_with_symbol(document.string(), "§");
    export_sentences_to_word(found, document.string());
    EXPECT_EQ(reader_paragraphs_of(document), interleaved_with_empty({"Keep § this."}));
    expect_valid_docx(document);
}

TEST(document_writer, both_kinds_of_temporary_file_give_the_same_document) {
    temp_dir dir;
    const sentences list = {"One § a.", "Two & <b> §.", "\tThree §\n."};
    export_sentences_to_word(list, (dir / "unnamed.docx").string(),
                             temporary_file_kind::unnamed_where_possible);
    export_sentences_to_word(list, (dir / "named.docx").string(), temporary_file_kind::named);
    EXPECT_EQ(read_package(dir / "unnamed.docx").parts, read_package(dir / "named.docx").parts);
    expect_valid_docx(dir / "unnamed.docx");
    expect_valid_docx(dir / "named.docx");
}

// ---------------------------------------------------------------------------------------------
// Failures: each must carry its kind, the path and the cause, leave the path as it was and leave
// no temporary file behind, whichever kind of temporary file the export uses.

std::optional<caught_failure>
failure_of(const sentences& list, const fs::path& path,
           temporary_file_kind temporary = temporary_file_kind::unnamed_where_possible) {
    try {
        export_sentences_to_word(list, path.string(), temporary);
    } catch (const extraction::write_error& error) {
        return caught_failure{error.kind(), error.file(), test_support::failure_of(error)};
    }
    return std::nullopt;
}

// Exports `list` to `path`, expecting a failure of `kind` at writing the path for `cause`, and
// that nothing under `watched` changed.
void expect_failure(const sentences& list, const fs::path& path, error_kind kind,
                    const extraction::error_cause& cause, const fs::path& watched,
                    temporary_file_kind temporary = temporary_file_kind::unnamed_where_possible) {
    const auto before = snapshot(watched);
    const std::optional<caught_failure> caught = failure_of(list, path, temporary);
    EXPECT_EQ(snapshot(watched), before);
    ASSERT_TRUE(caught) << "the export succeeded";
    EXPECT_EQ(caught->step_and_cause, (failure{file_step::writing, cause}));
    EXPECT_EQ(caught->kind, kind) << caught->step_and_cause;
    EXPECT_EQ(caught->file, path.string());
}

// A package larger than `bytes`, in sentences of `sentence_length` letters (by default one):
// deflate cannot shrink random letters much.
sentences sentences_larger_than(std::size_t bytes, std::size_t sentence_length = 0) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> letter('a', 'z');
    if (sentence_length == 0)
        sentence_length = 2 * bytes;
    sentences list;
    for (std::size_t total = 0; total < 2 * bytes; total += sentence_length) {
        std::string sentence;
        for (std::size_t i = 0; i < sentence_length; ++i)
            sentence += static_cast<char>(letter(random));
        list.push_back(sentence + " §.");
    }
    return list;
}

struct failure_case {
    const char* name;
    // Prepares the folder and gives the output path.
    std::function<fs::path(const fs::path& folder)> prepare;
    error_kind kind;
    cause code;
    const char* named_folder = nullptr;   // the cause's detail: this folder in the test's folder
    bool needs_permission_checks = false; // the superuser may write where others may not
    int system_error = 0;                 // the cause's errno, where the system's words say it
    // Where set, the case runs in a child process on a small disk of its own, mounted with
    // these options, and writes a document larger than the disk.
    const char* disk = nullptr;
};

void PrintTo(const failure_case& c, std::ostream* out) {
    *out << c.name;
}

const failure_case failure_cases[] = {
    {"missing_folder", [](const fs::path& folder) { return folder / "missing" / "out.docx"; },
     error_kind::not_found, cause::folder_missing, "missing"},
    {"missing_folders", [](const fs::path& folder) { return folder / "a" / "b" / "out.docx"; },
     error_kind::not_found, cause::folder_missing, "a/b"},
    {"path_names_a_folder",
     [](const fs::path& folder) {
         fs::create_directory(folder / "sub");
         test_support::write_file(folder / "sub" / "inside.txt", "kept");
         return folder / "sub";
     },
     error_kind::not_writable, cause::output_is_folder},
    {"folder_is_a_file",
     [](const fs::path& folder) {
         test_support::write_file(folder / "file.txt", "kept");
         return folder / "file.txt" / "out.docx";
     },
     error_kind::not_found, cause::not_a_folder, "file.txt"},
    {"path_ends_in_a_slash",
     [](const fs::path& folder) { return fs::path(folder.string() + "/new/"); },
     error_kind::invalid_path, cause::path_names_no_file},
    {"read_only_file",
     [](const fs::path& folder) {
         test_support::write_file(folder / "locked.docx", "old contents");
         chmod((folder / "locked.docx").c_str(), 0444);
         return folder / "locked.docx";
     },
     error_kind::not_writable, cause::output_read_only},
    {"not_an_ordinary_file",
     [](const fs::path& folder) {
         mkfifo((folder / "pipe").c_str(), 0644);
         return folder / "pipe";
     },
     error_kind::not_writable, cause::output_not_ordinary_file},
    {"nul_after_a_file_there",
     [](const fs::path& folder) {
         test_support::write_file(folder / "kept.docx", "old contents");
         return with_nul(folder / "kept.docx", ".docx");
     },
     error_kind::invalid_path, cause::nul_in_path},
    {"nul_in_the_folder",
     [](const fs::path& folder) {
         fs::create_directory(folder / "sub");
         return with_nul(folder / "sub", "dir/out.docx");
     },
     error_kind::invalid_path, cause::nul_in_path},
    {"folder_may_not_be_written",
     [](const fs::path& folder) {
         fs::create_directory(folder / "closed");
         test_support::write_file(folder / "closed" / "out.docx", "old contents");
         chmod((folder / "closed").c_str(), 0555);
         return folder / "closed" / "out.docx";
     },
     error_kind::no_permission, cause::no_folder_permission, "closed", true},
    {"new_file_in_a_folder_that_may_not_be_written",
     [](const fs::path& folder) {
         fs::create_directory(folder / "closed");
         chmod((folder / "closed").c_str(), 0555);
         return folder / "closed" / "out.docx";
     },
     error_kind::no_permission, cause::no_folder_permission, "closed", true},
    {.name = "disk_full_over_a_file_there",
     .prepare =
         [](const fs::path& disk) {
             test_support::write_file(disk / "out.docx", "old contents");
             return disk / "out.docx";
         },
     .kind = error_kind::disk_full,
     .code = cause::system,
     .system_error = ENOSPC,
     .disk = "size=64k"},
    {.name = "disk_full_for_a_new_file",
     .prepare = [](const fs::path& disk) { return disk / "new.docx"; },
     .kind = error_kind::disk_full,
     .code = cause::system,
     .system_error = ENOSPC,
     .disk = "size=64k"},
    // The temporary file cannot even be made; atomic_file_test tries that with every file
    // system error, this proves that the export passes it on.
    {.name = "disk_read_only",
     .prepare = [](const fs::path& disk) { return disk / "out.docx"; },
     .kind = error_kind::not_writable,
     .code = cause::system,
     .system_error = EROFS,
     .disk = "ro,size=64k"},
};

class write_failure : public testing::TestWithParam<std::tuple<failure_case, temporary_file_kind>> {
};

TEST_P(write_failure, carries_its_kind_the_path_and_the_cause_and_changes_nothing) {
    // Not a structured binding, which clang's lambdas cannot capture before version 16.
    const failure_case& c = std::get<0>(GetParam());
    const temporary_file_kind temporary = std::get<1>(GetParam());
    if (c.needs_permission_checks && geteuid() == 0)
        GTEST_SKIP() << "the superuser may write into any folder";
    temp_dir dir;
    if (!c.disk) {
        const fs::path path = c.prepare(dir.path());
        const std::string detail = c.named_folder ? (dir / c.named_folder).string() : "";
        expect_failure({"A § b."}, path, c.kind,
                       {.code = c.code, .detail = detail, .system_error = c.system_error},
                       dir.path(), temporary);
        return;
    }
    const fs::path disk = dir / "disk";
    const std::optional<std::string> result = on_own_tmpfs(disk, c.disk, [&] {
        const fs::path path = c.prepare(disk);
        const auto before = snapshot(disk);
        const std::string written =
            outcome(failure_of(sentences_larger_than(256 * 1024), path, temporary),
                    snapshot(disk) == before);
        const std::string expected = outcome(
            caught_failure{c.kind,
                           path.string(),
                           {file_step::writing, {.code = c.code, .system_error = c.system_error}}},
            true);
        return written == expected ? "as expected" : written + ", not " + expected;
    });
    if (!result)
        GTEST_SKIP() << "cannot mount a tmpfs here, not even in a namespace of our own";
    EXPECT_EQ(*result, "as expected");
}

INSTANTIATE_TEST_SUITE_P(document_writer, write_failure,
                         testing::Combine(testing::ValuesIn(failure_cases),
                                          testing::ValuesIn(temporary_files::all_kinds)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    extraction::name_of(std::get<1>(info.param));
                         });

// The message users read is the one for the path as it was given and the cause, whose words
// errors_test checks: not the words of a temporary file's path, nor the writer's own.
TEST(document_writer, failure_message_names_the_path_as_given_and_the_cause) {
    temp_dir dir;
    test_support::write_file(dir / "locked.docx", "old contents");
    chmod((dir / "locked.docx").c_str(), 0444);
    const std::pair<fs::path, extraction::error_cause> cases[] = {
        {dir / "missing" / "out.docx",
         {.code = cause::folder_missing, .detail = (dir / "missing").string()}},
        {dir / "locked.docx", {.code = cause::output_read_only}},
        {with_nul(dir / "out", ".docx"), {.code = cause::nul_in_path}},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(extraction::printable_path(path.string()));
        const std::optional<caught_failure> caught = failure_of({"A § b."}, path);
        ASSERT_TRUE(caught) << "the export succeeded";
        EXPECT_EQ(caught->step_and_cause.message,
                  extraction::error_message(file_step::writing, path.string(), expected));
    }
}

// The file size limit cuts the write short the way a full disk does, without privileges.
class scoped_file_size_limit {
public:
    explicit scoped_file_size_limit(rlim_t bytes)
        : previous_signal_(signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &previous_);
        const rlimit limit{bytes, previous_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~scoped_file_size_limit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        signal(SIGXFSZ, previous_signal_);
    }
    scoped_file_size_limit(const scoped_file_size_limit&) = delete;
    scoped_file_size_limit& operator=(const scoped_file_size_limit&) = delete;

private:
    rlimit previous_{};
    void (*previous_signal_)(int);
};

TEST(document_writer, write_cut_short_leaves_the_file_there_unchanged) {
    for (const temporary_file_kind kind : temporary_files::all_kinds) {
        SCOPED_TRACE(extraction::name_of(kind));
        temp_dir dir;
        const fs::path output = dir / "out.docx";
        test_support::write_file(output, "old contents");
        const scoped_file_size_limit limit(16 * 1024);
        expect_failure(sentences_larger_than(64 * 1024), output, error_kind::too_large,
                       extraction::system_failure(EFBIG), dir.path(), kind);
    }
}

// ---------------------------------------------------------------------------------------------
// Running out of memory. The test program's operator new fails any allocation larger than the
// limit while one is set, so that the export meets std::bad_alloc where it would on a machine
// short of memory: while it makes a piece of the main part's XML, some 64 KiB.

std::atomic<std::size_t> largest_allocation_allowed{SIZE_MAX};

class scoped_allocation_limit {
public:
    explicit scoped_allocation_limit(std::size_t bytes) { largest_allocation_allowed = bytes; }
    ~scoped_allocation_limit() { largest_allocation_allowed = SIZE_MAX; }
    scoped_allocation_limit(const scoped_allocation_limit&) = delete;
    scoped_allocation_limit& operator=(const scoped_allocation_limit&) = delete;
};

TEST(document_writer, running_out_of_memory_is_reported_as_such_and_changes_nothing) {
    const sentences list = {"Short § one.", std::string(4 << 20, 'x') + " §."};
    for (const temporary_file_kind kind : temporary_files::all_kinds) {
        SCOPED_TRACE(extraction::name_of(kind));
        temp_dir dir;
        const fs::path output = dir / "out.docx";
        test_support::write_file(output, "old contents");
        const auto before = snapshot(dir.path());
        std::optional<caught_failure> caught;
        {
            const scoped_allocation_limit limit(16 << 10);
            caught = failure_of(list, output, kind);
        }
        EXPECT_EQ(snapshot(dir.path()), before);
        ASSERT_TRUE(caught) << "the export succeeded";
        EXPECT_EQ(caught->step_and_cause,
                  (failure{file_step::writing, {.code = cause::not_enough_memory}}));
        EXPECT_EQ(caught->kind, error_kind::out_of_memory);
        EXPECT_EQ(caught->file, output.string());
    }
}

// ---------------------------------------------------------------------------------------------
// A process killed in the middle of an export leaves nothing behind, where files can be unnamed.

// The size of a file the process `pid` holds open in `folder`, if it holds one.
std::optional<std::uintmax_t> open_file_size(pid_t pid, const fs::path& folder) {
    std::error_code error;
    for (const fs::directory_entry& entry :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && target.string().rfind(folder.string() + "/", 0) == 0) {
            const std::uintmax_t size = fs::file_size(entry.path(), error);
            if (!error)
                return size;
        }
    }
    return std::nullopt;
}

TEST(document_writer, killed_mid_export_leaves_nothing_in_the_folder) {
    temp_dir dir;
    if (!temporary_files::unnamed_files_work_in(dir.path()))
        GTEST_SKIP() << "no unnamed temporary files here (O_TMPFILE and /proc)";
    // Tens of megabytes of random letters: deflating them takes long enough to stop it halfway.
    const sentences list = sentences_larger_than(24 << 20, 4096);
    const fs::path output = dir / "out.docx";

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            export_sentences_to_word(list, output.string());
        } catch (...) {
            _exit(2);
        }
        _exit(0);
    }

    // Waits until the child has written part of the document, and looks at the folder then.
    bool written_in_part = false;
    std::map<std::string, std::string> while_writing;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!written_in_part && std::chrono::steady_clock::now() < give_up) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child)
            break;
        const std::optional<std::uintmax_t> size = open_file_size(child, dir.path());
        if (size && *size > 0) {
            while_writing = snapshot(dir.path());
            written_in_part = true;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);

    ASSERT_TRUE(written_in_part) << "the export ended before it could be stopped halfway";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_TRUE(while_writing.empty()) << "the unfinished document had a name in the folder";
    EXPECT_TRUE(snapshot(dir.path()).empty()) << "the killed export left a file behind";
}

} // namespace

// The allocation functions every other one in the test program ends in; see
// scoped_allocation_limit.
void* operator new(std::size_t size) {
    if (size > largest_allocation_allowed.load(std::memory_order_relaxed))
        throw std::bad_alloc();
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
