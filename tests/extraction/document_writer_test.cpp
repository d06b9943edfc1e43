#include "extraction/document_reader.hpp"
#include "extraction/extraction.hpp"
#include "extraction/zip_handle.hpp"
#include "test_support.hpp"

#include <algorithm>
#include <csignal>
#include <expat.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using extraction::export_sentences_to_word;
using test_support::temp_dir;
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

    const written_body body = read_written_body(output);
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
    const written_body body = read_written_body(document());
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

class scoped_current_path {
public:
    explicit scoped_current_path(const fs::path& path) { fs::current_path(path); }
    ~scoped_current_path() { fs::current_path(previous_); }
    scoped_current_path(const scoped_current_path&) = delete;
    scoped_current_path& operator=(const scoped_current_path&) = delete;

private:
    fs::path previous_ = fs::current_path();
};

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

class scoped_umask {
public:
    explicit scoped_umask(mode_t mask)
        : previous_(umask(mask)) {}
    ~scoped_umask() { umask(previous_); }
    scoped_umask(const scoped_umask&) = delete;
    scoped_umask& operator=(const scoped_umask&) = delete;

private:
    mode_t previous_;
};

mode_t mode_of(const fs::path& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        throw std::runtime_error("cannot stat '" + path.string() + "'");
    return status.st_mode & 07777;
}

TEST(document_writer, new_file_takes_the_umask_and_a_replaced_file_keeps_its_mode) {
    temp_dir dir;
    const scoped_umask mask(027);
    const fs::path created = dir / "new.docx";
    export_sentences_to_word({}, created.string());
    EXPECT_EQ(mode_of(created), 0640u);

    const fs::path replaced = dir / "old.docx";
    test_support::write_file(replaced, "old");
    ASSERT_EQ(chmod(replaced.c_str(), 0604), 0);
    export_sentences_to_word({}, replaced.string());
    EXPECT_EQ(mode_of(replaced), 0604u);
    EXPECT_EQ(read_written_body(replaced).paragraphs.size(), 0u);
    expect_valid_docx(replaced);
}

// ---------------------------------------------------------------------------------------------
// Failures: each must name the path and the cause, leave the path as it was and leave no
// temporary file behind.

// Every entry under `root` with its kind, permissions and, for a file, its bytes.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const fs::file_status status = entry.symlink_status();
        std::string description = std::to_string(static_cast<int>(status.type())) + " " +
                                  std::to_string(static_cast<unsigned>(status.permissions()));
        if (status.type() == fs::file_type::regular)
            description += " " + test_support::read_file(entry.path());
        entries[entry.path().string()] = description;
    }
    return entries;
}

std::string failure_of(const sentences& list, const fs::path& path) {
    try {
        export_sentences_to_word(list, path.string());
    } catch (const extraction::write_error& error) {
        return error.what();
    }
    return "(the export succeeded)";
}

// Exports `list` to `path`, expecting the failure `cause`, and that nothing under `watched`
// changed.
void expect_failure(const sentences& list, const fs::path& path, const std::string& cause,
                    const fs::path& watched) {
    const auto before = snapshot(watched);
    EXPECT_EQ(failure_of(list, path), "cannot write '" + path.string() + "': " + cause);
    EXPECT_EQ(snapshot(watched), before);
}

struct failure_case {
    const char* name;
    // Prepares the folder and gives the output path and the expected cause.
    std::function<std::pair<fs::path, std::string>(const fs::path& folder)> prepare;
    bool needs_permission_checks = false; // the superuser may write where others may not
};

void PrintTo(const failure_case& c, std::ostream* out) {
    *out << c.name;
}

const failure_case failure_cases[] = {
    {"missing_folder",
     [](const fs::path& folder) {
         return std::pair{folder / "missing" / "out.docx",
                          "the folder '" + (folder / "missing").string() + "' does not exist"};
     }},
    {"missing_folders",
     [](const fs::path& folder) {
         return std::pair{folder / "a" / "b" / "out.docx",
                          "the folder '" + (folder / "a" / "b").string() + "' does not exist"};
     }},
    {"path_names_a_folder",
     [](const fs::path& folder) {
         fs::create_directory(folder / "sub");
         test_support::write_file(folder / "sub" / "inside.txt", "kept");
         return std::pair{folder / "sub", std::string("it is a folder")};
     }},
    {"folder_is_a_file",
     [](const fs::path& folder) {
         test_support::write_file(folder / "file.txt", "kept");
         return std::pair{folder / "file.txt" / "out.docx",
                          "'" + (folder / "file.txt").string() + "' is not a folder"};
     }},
    {"path_ends_in_a_slash",
     [](const fs::path& folder) {
         return std::pair{fs::path(folder.string() + "/new/"),
                          std::string("the path names no file")};
     }},
    {"read_only_file",
     [](const fs::path& folder) {
         test_support::write_file(folder / "locked.docx", "old contents");
         chmod((folder / "locked.docx").c_str(), 0444);
         return std::pair{folder / "locked.docx", std::string("the file is read-only")};
     }},
    {"not_an_ordinary_file",
     [](const fs::path& folder) {
         mkfifo((folder / "pipe").c_str(), 0644);
         return std::pair{folder / "pipe", std::string("it is not an ordinary file")};
     }},
    {"folder_may_not_be_written",
     [](const fs::path& folder) {
         fs::create_directory(folder / "closed");
         test_support::write_file(folder / "closed" / "out.docx", "old contents");
         chmod((folder / "closed").c_str(), 0555);
         return std::pair{folder / "closed" / "out.docx",
                          "the folder '" + (folder / "closed").string() + "' may not be written"};
     },
     true},
};

class write_failure : public testing::TestWithParam<failure_case> {};

TEST_P(write_failure, names_the_cause_and_changes_nothing) {
    const failure_case& c = GetParam();
    if (c.needs_permission_checks && geteuid() == 0)
        GTEST_SKIP() << "the superuser may write into any folder";
    temp_dir dir;
    const auto [path, cause] = c.prepare(dir.path());
    expect_failure({"A § b."}, path, cause, dir.path());
}

INSTANTIATE_TEST_SUITE_P(document_writer, write_failure, testing::ValuesIn(failure_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A package larger than `bytes`: deflate cannot shrink random letters much.
sentences sentences_larger_than(std::size_t bytes) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> letter('a', 'z');
    std::string sentence;
    for (std::size_t i = 0; i < 2 * bytes; ++i)
        sentence += static_cast<char>(letter(random));
    return {sentence + " §."};
}

// A small tmpfs for one test, so that a full or read-only disk is a real one. Needs the
// superuser and Linux; mounted() says whether it worked.
class scoped_tmpfs {
public:
    scoped_tmpfs(const fs::path& at, const std::string& options)
        : at_(at) {
        fs::create_directory(at_);
        mounted_ =
            geteuid() == 0 && test_support::run_command("mount -t tmpfs -o " + options + " tmpfs " +
                                                        test_support::shell_quote(at_))
                                      .exit_code == 0;
    }
    ~scoped_tmpfs() {
        if (mounted_)
            test_support::run_command("umount " + test_support::shell_quote(at_));
    }
    scoped_tmpfs(const scoped_tmpfs&) = delete;
    scoped_tmpfs& operator=(const scoped_tmpfs&) = delete;

    bool mounted() const { return mounted_; }

private:
    fs::path at_;
    bool mounted_ = false;
};

TEST(document_writer, full_disk_leaves_the_file_there_unchanged) {
    temp_dir dir;
    const scoped_tmpfs disk(dir / "disk", "size=64k");
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs the superuser on Linux)";
    test_support::write_file(dir / "disk" / "out.docx", "old contents");
    expect_failure(sentences_larger_than(256 * 1024), dir / "disk" / "out.docx", "the disk is full",
                   dir / "disk");
}

TEST(document_writer, read_only_disk_fails_for_a_new_file) {
    temp_dir dir;
    const scoped_tmpfs disk(dir / "disk", "ro,size=64k");
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs the superuser on Linux)";
    expect_failure({"A § b."}, dir / "disk" / "out.docx",
                   "the folder '" + (dir / "disk").string() + "' is on a read-only disk",
                   dir / "disk");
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
    temp_dir dir;
    const fs::path output = dir / "out.docx";
    test_support::write_file(output, "old contents");
    const scoped_file_size_limit limit(16 * 1024);
    expect_failure(sentences_larger_than(64 * 1024), output,
                   "the file would be larger than the system allows", dir.path());
}

} // namespace
