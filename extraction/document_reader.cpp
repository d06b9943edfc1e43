#include "extraction/document_reader.hpp"

#include "extraction/errors.hpp"
#include "extraction/xml_parser.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace extraction {

namespace {

using namespace std::string_view_literals;

// Namespace URIs as expat prefixes them to a local name. WordprocessingML has a Transitional and
// a Strict namespace; markup compatibility and package relationships have one each.
constexpr std::string_view transitional_main =
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main "sv;
constexpr std::string_view strict_main = "http://purl.oclc.org/ooxml/wordprocessingml/main "sv;
constexpr std::string_view markup_compatibility =
    "http://schemas.openxmlformats.org/markup-compatibility/2006 "sv;
constexpr std::string_view package_relationships =
    "http://schemas.openxmlformats.org/package/2006/relationships "sv;
static_assert(transitional_main.back() == namespace_separator);

constexpr std::string_view transitional_office_document =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument"sv;
constexpr std::string_view strict_office_document =
    "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument"sv;

constexpr const char* fallback_main_part = "word/document.xml";

read_error cannot_open(const std::string& path, const std::string& cause) {
    return read_error("cannot open '" + path + "': " + cause);
}

// ---------------------------------------------------------------------------------------------
// Opening the package

struct file_closer {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

std::string cause_of_open_failure(int error_number) {
    switch (error_number) {
    case ENOENT:
    case ENOTDIR:
        return "the file does not exist";
    case EACCES:
    case EPERM:
        return "there is no permission to read it";
    case EISDIR:
        return "it is a folder, not a file";
    default:
        return std::strerror(error_number);
    }
}

file_handle open_input_file(const std::string& path) {
    if (path.empty())
        throw read_error("cannot open the input document: no file path was given");
    file_handle file(std::fopen(path.c_str(), "rb"));
    if (!file)
        throw cannot_open(path, cause_of_open_failure(errno));
    struct stat status {};
    if (fstat(fileno(file.get()), &status) != 0)
        throw cannot_open(path, std::strerror(errno));
    if (S_ISDIR(status.st_mode))
        throw cannot_open(path, cause_of_open_failure(EISDIR));
    return file;
}

// The signature that starts an OLE compound file, the container of Word 97-2003 documents and
// of password-protected (encrypted) Word documents of every version.
constexpr std::array<unsigned char, 8> compound_file_signature = {0xD0, 0xCF, 0x11, 0xE0,
                                                                  0xA1, 0xB1, 0x1A, 0xE1};

// Looks at the first bytes for the mistakes a user can fix, and tells whether the file starts
// like a ZIP package at all.
bool starts_like_zip_package(std::FILE* file, const std::string& path) {
    std::array<unsigned char, compound_file_signature.size()> head{};
    const std::size_t length = std::fread(head.data(), 1, head.size(), file);
    if (std::ferror(file))
        throw cannot_open(path, std::strerror(errno));
    if (length == 0)
        throw cannot_open(path, "it is empty, not a Word document (.docx)");
    if (length == head.size() && head == compound_file_signature)
        throw cannot_open(path, "it is a Word 97-2003 document (.doc) or a password-protected "
                                "document; it must first be saved as a Word document (.docx) "
                                "without a password");
    if (std::fseek(file, 0, SEEK_SET) != 0)
        throw cannot_open(path, std::strerror(errno));
    return length >= 2 && head[0] == 'P' && head[1] == 'K';
}

zip_handle open_package(const std::string& path) {
    file_handle file = open_input_file(path);
    const bool looks_like_zip = starts_like_zip_package(file.get(), path);

    zip_error_t error;
    zip_error_init(&error);
    const auto failure = [&] {
        const int code = zip_error_code_zip(&error);
        std::string libzip_says = zip_error_strerror(&error);
        zip_error_fini(&error);
        switch (code) {
        case ZIP_ER_NOZIP:
            if (!looks_like_zip)
                return cannot_open(path, "it is not a Word document (.docx)");
            [[fallthrough]];
        case ZIP_ER_INCONS:
        case ZIP_ER_EOF:
        case ZIP_ER_READ:
        case ZIP_ER_SEEK:
        case ZIP_ER_CRC:
            return cannot_open(path, "the file is damaged or incomplete (" + libzip_says + ")");
        default:
            return cannot_open(path, libzip_says);
        }
    };
    // The source reads the very file checked above and closes it when it is freed.
    zip_source_handle source(zip_source_filep_create(file.get(), 0, -1, &error));
    if (!source)
        throw failure();
    file.release();
    // Read-only: the input document is never changed.
    zip_handle package(zip_open_from_source(source.get(), ZIP_RDONLY, &error));
    if (!package)
        throw failure();
    source.release();
    zip_error_fini(&error);
    return package;
}

// ---------------------------------------------------------------------------------------------
// Finding the main document part

// The value of the attribute named `name` (one in no namespace), or nullptr.
const XML_Char* plain_attribute(const XML_Char** attributes, std::string_view name) {
    for (; *attributes != nullptr; attributes += 2) {
        if (attributes[0] == name)
            return attributes[1];
    }
    return nullptr;
}

std::string entry_name(zip_t* package, zip_uint64_t index) {
    const char* name = zip_get_name(package, index, 0);
    return name != nullptr ? name : "";
}

// Reads _rels/.rels for the target of the officeDocument relationship.
struct relationships_reader : xml_parse_state {
    std::string main_part_target;

    static void on_start(void* user_data, const XML_Char* name, const XML_Char** attributes) {
        auto& self = *static_cast<relationships_reader*>(user_data);
        const std::string_view element = name;
        if (!self.main_part_target.empty() || !element.starts_with(package_relationships) ||
            element.substr(package_relationships.size()) != "Relationship")
            return;
        const XML_Char* type = plain_attribute(attributes, "Type");
        const XML_Char* target = plain_attribute(attributes, "Target");
        const XML_Char* mode = plain_attribute(attributes, "TargetMode");
        if (type == nullptr || target == nullptr || (mode != nullptr && mode != "Internal"sv))
            return;
        if (type != transitional_office_document && type != strict_office_document)
            return;
        // Targets of the package's own relationships are relative to its root.
        std::string_view part = target;
        while (part.starts_with('/'))
            part.remove_prefix(1);
        try {
            self.main_part_target = part;
        } catch (...) {
            self.stop_with(std::current_exception());
        }
    }
};

// The index of the main document part. A relationship target is only ever looked up as the name
// of an entry inside the package, matched without regard to case as part names are.
zip_uint64_t locate_main_part(zip_t* package, const std::string& path, std::string& part_name) {
    const zip_int64_t relationships = zip_name_locate(package, "_rels/.rels", ZIP_FL_NOCASE);
    if (relationships >= 0) {
        relationships_reader reader;
        xml_parser_handle parser = create_namespace_parser(reader);
        XML_SetStartElementHandler(parser.get(), &relationships_reader::on_start);
        parse_zip_entry(package, static_cast<zip_uint64_t>(relationships), reader, path,
                        entry_name(package, static_cast<zip_uint64_t>(relationships)));
        if (!reader.main_part_target.empty()) {
            const zip_int64_t index =
                zip_name_locate(package, reader.main_part_target.c_str(), ZIP_FL_NOCASE);
            if (index >= 0) {
                part_name = entry_name(package, static_cast<zip_uint64_t>(index));
                return static_cast<zip_uint64_t>(index);
            }
        }
    }
    const zip_int64_t index = zip_name_locate(package, fallback_main_part, ZIP_FL_NOCASE);
    if (index < 0)
        throw cannot_open(path, "it is not a Word document (.docx): the package holds no main "
                                "document part");
    part_name = entry_name(package, static_cast<zip_uint64_t>(index));
    return static_cast<zip_uint64_t>(index);
}

// ---------------------------------------------------------------------------------------------
// Walking the body

// The elements the walk acts on; everything else is looked into but does nothing itself.
enum class element {
    other,
    document,
    body,
    paragraph,
    paragraph_properties,
    text,
    tab,
    positional_tab,
    line_break,
    carriage_return,
    non_breaking_hyphen,
    soft_hyphen,
    symbol,
    field_character,
    deletion,
    move_from,
    ruby_text,
    alternate_content,
    choice,
    fallback,
};

element classify_wordprocessing(std::string_view local_name) {
    switch (local_name.size()) {
    case 1:
        if (local_name == "t")
            return element::text;
        if (local_name == "p")
            return element::paragraph;
        break;
    case 2:
        if (local_name == "br")
            return element::line_break;
        if (local_name == "cr")
            return element::carriage_return;
        if (local_name == "rt")
            return element::ruby_text;
        break;
    case 3:
        if (local_name == "pPr")
            return element::paragraph_properties;
        if (local_name == "tab")
            return element::tab;
        if (local_name == "sym")
            return element::symbol;
        if (local_name == "del")
            return element::deletion;
        break;
    case 4:
        if (local_name == "ptab")
            return element::positional_tab;
        if (local_name == "body")
            return element::body;
        break;
    case 7:
        if (local_name == "fldChar")
            return element::field_character;
        break;
    case 8:
        if (local_name == "moveFrom")
            return element::move_from;
        if (local_name == "document")
            return element::document;
        break;
    case 10:
        if (local_name == "softHyphen")
            return element::soft_hyphen;
        break;
    case 13:
        if (local_name == "noBreakHyphen")
            return element::non_breaking_hyphen;
        break;
    }
    return element::other;
}

element classify_markup_compatibility(std::string_view local_name) {
    if (local_name == "AlternateContent")
        return element::alternate_content;
    if (local_name == "Choice")
        return element::choice;
    if (local_name == "Fallback")
        return element::fallback;
    return element::other;
}

// The local name of a WordprocessingML name in either namespace, or an empty view.
std::string_view wordprocessing_local_name(std::string_view name) {
    if (name.starts_with(transitional_main))
        return name.substr(transitional_main.size());
    if (name.starts_with(strict_main))
        return name.substr(strict_main.size());
    return {};
}

element classify(const XML_Char* expanded_name) {
    const std::string_view name = expanded_name;
    if (const std::string_view local = wordprocessing_local_name(name); !local.empty())
        return classify_wordprocessing(local);
    if (name.starts_with(markup_compatibility))
        return classify_markup_compatibility(name.substr(markup_compatibility.size()));
    return element::other;
}

// The value of a WordprocessingML attribute, or nullptr.
const XML_Char* wordprocessing_attribute(const XML_Char** attributes, std::string_view local_name) {
    for (; *attributes != nullptr; attributes += 2) {
        if (wordprocessing_local_name(attributes[0]) == local_name)
            return attributes[1];
    }
    return nullptr;
}

// Appends the character whose code is the hexadecimal `code` as UTF-8; a code that names no
// character gives nothing.
void append_symbol(std::string& text, std::string_view code) {
    if (code.empty() || code.size() > 6)
        return;
    char32_t value = 0;
    for (const char digit : code) {
        value <<= 4;
        if (digit >= '0' && digit <= '9')
            value |= static_cast<char32_t>(digit - '0');
        else if (digit >= 'a' && digit <= 'f')
            value |= static_cast<char32_t>(digit - 'a' + 10);
        else if (digit >= 'A' && digit <= 'F')
            value |= static_cast<char32_t>(digit - 'A' + 10);
        else
            return;
    }
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return;
    const auto byte = [](char32_t bits) { return static_cast<char>(bits); };
    if (value < 0x80) {
        text += byte(value);
    } else if (value < 0x800) {
        text += byte(0xC0 | (value >> 6));
        text += byte(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        text += byte(0xE0 | (value >> 12));
        text += byte(0x80 | ((value >> 6) & 0x3F));
        text += byte(0x80 | (value & 0x3F));
    } else {
        text += byte(0xF0 | (value >> 18));
        text += byte(0x80 | ((value >> 12) & 0x3F));
        text += byte(0x80 | ((value >> 6) & 0x3F));
        text += byte(0x80 | (value & 0x3F));
    }
}

// The walk over the main part. It holds only the open paragraphs' texts and small stacks whose
// depth is that of the markup's nesting, and reuses their storage from paragraph to paragraph.
class body_walker : public xml_parse_state {
public:
    body_walker(const std::function<void(std::string_view)>& on_paragraph,
                const std::string& file_path, const std::string& part_name)
        : on_paragraph_(on_paragraph)
        , file_path_(file_path)
        , part_name_(part_name) {}

    static void on_start(void* user_data, const XML_Char* name, const XML_Char** attributes) {
        auto& self = *static_cast<body_walker*>(user_data);
        try {
            self.start(name, attributes);
        } catch (...) {
            self.stop_with(std::current_exception());
        }
    }

    static void on_end(void* user_data, const XML_Char* name) {
        auto& self = *static_cast<body_walker*>(user_data);
        try {
            self.end(name);
        } catch (...) {
            self.stop_with(std::current_exception());
        }
    }

    static void on_characters(void* user_data, const XML_Char* characters, int length) {
        auto& self = *static_cast<body_walker*>(user_data);
        if (!self.in_text_)
            return;
        try {
            self.paragraph_text_->append(characters, static_cast<std::size_t>(length));
        } catch (...) {
            self.stop_with(std::current_exception());
        }
    }

private:
    void start(const XML_Char* name, const XML_Char** attributes) {
        // A w:t holds nothing but characters.
        in_text_ = false;
        if (skipped_depth_ > 0) {
            ++skipped_depth_;
            return;
        }
        const element kind = classify(name);
        if (!root_seen_) {
            root_seen_ = true;
            if (kind != element::document)
                throw cannot_open(file_path_, "it is not a Word document (.docx): its main part '" +
                                                  part_name_ + "' is no word-processing document");
            return;
        }
        if (!in_body_) {
            in_body_ = kind == element::body;
            return;
        }
        switch (kind) {
        case element::paragraph:
            open_paragraph();
            break;
        case element::text:
            in_text_ = wants_text();
            break;
        case element::tab:
        case element::positional_tab:
            append_if_wanted("\t");
            break;
        case element::line_break: {
            // Page and column breaks end a page or column, not a line of the text.
            const XML_Char* type = wordprocessing_attribute(attributes, "type");
            if (type == nullptr || type == "textWrapping"sv)
                append_if_wanted("\n");
            break;
        }
        case element::carriage_return:
            append_if_wanted("\n");
            break;
        case element::non_breaking_hyphen:
            append_if_wanted("\u2011");
            break;
        case element::symbol:
            if (wants_text()) {
                if (const XML_Char* code = wordprocessing_attribute(attributes, "char"))
                    append_symbol(*paragraph_text_, code);
            }
            break;
        case element::field_character:
            if (const XML_Char* type = wordprocessing_attribute(attributes, "fldCharType"))
                on_field_character(type);
            break;
        case element::paragraph_properties:
        case element::deletion:
        case element::move_from:
        case element::ruby_text:
        // A body inside the body is damage; passing over it keeps the walk in step.
        case element::body:
            skipped_depth_ = 1;
            break;
        case element::alternate_content:
            branch_taken_.push_back(false);
            break;
        case element::choice:
        case element::fallback:
            // Only the first branch that any AlternateContent offers is read.
            if (!branch_taken_.empty()) {
                if (branch_taken_.back())
                    skipped_depth_ = 1;
                branch_taken_.back() = true;
            }
            break;
        case element::soft_hyphen:
        case element::document:
        case element::other:
            break;
        }
    }

    void end(const XML_Char* name) {
        in_text_ = false;
        if (skipped_depth_ > 0) {
            --skipped_depth_;
            return;
        }
        if (!in_body_)
            return;
        switch (classify(name)) {
        case element::paragraph:
            close_paragraph();
            break;
        case element::body:
            in_body_ = false;
            break;
        case element::alternate_content:
            if (!branch_taken_.empty())
                branch_taken_.pop_back();
            break;
        default:
            break;
        }
    }

    bool wants_text() const { return paragraph_text_ != nullptr && fields_in_instruction_ == 0; }

    void append_if_wanted(std::string_view characters) {
        if (wants_text())
            paragraph_text_->append(characters);
    }

    // A paragraph inside another one stands in a text box. Its text gets a slot of its own, in
    // the order the paragraphs start, and reaches on_paragraph right after the outermost
    // paragraph, so that it never interrupts that paragraph's text.
    void open_paragraph() {
        if (open_nested_.empty() && paragraph_text_ == nullptr) {
            text_.clear();
            paragraph_text_ = &text_;
            return;
        }
        if (nested_count_ == nested_texts_.size())
            nested_texts_.emplace_back();
        nested_texts_[nested_count_].clear();
        open_nested_.push_back(nested_count_);
        paragraph_text_ = &nested_texts_[nested_count_];
        ++nested_count_;
    }

    void close_paragraph() {
        if (!open_nested_.empty()) {
            open_nested_.pop_back();
            paragraph_text_ = open_nested_.empty() ? &text_ : &nested_texts_[open_nested_.back()];
            return;
        }
        paragraph_text_ = nullptr;
        on_paragraph_(text_);
        for (std::size_t i = 0; i < nested_count_; ++i)
            on_paragraph_(nested_texts_[i]);
        nested_count_ = 0;
    }

    // A complex field is its instruction, from the begin character to the separate character,
    // then its result up to the end character. Fields nest, also within an instruction, and may
    // run over several paragraphs.
    void on_field_character(std::string_view type) {
        if (type == "begin") {
            field_in_instruction_.push_back(true);
            ++fields_in_instruction_;
        } else if (type == "separate") {
            if (!field_in_instruction_.empty() && field_in_instruction_.back()) {
                field_in_instruction_.back() = false;
                --fields_in_instruction_;
            }
        } else if (type == "end") {
            if (!field_in_instruction_.empty()) {
                if (field_in_instruction_.back())
                    --fields_in_instruction_;
                field_in_instruction_.pop_back();
            }
        }
    }

    const std::function<void(std::string_view)>& on_paragraph_;
    const std::string& file_path_;
    const std::string& part_name_;

    bool root_seen_ = false;
    bool in_body_ = false;
    // Inside a w:t whose characters belong to the open paragraph.
    bool in_text_ = false;
    // Elements open since the start of one whose content is left out, that one included.
    std::size_t skipped_depth_ = 0;

    // Where characters of the innermost open paragraph go; nullptr outside paragraphs.
    std::string* paragraph_text_ = nullptr;
    std::string text_;
    std::vector<std::string> nested_texts_;
    std::size_t nested_count_ = 0;
    std::vector<std::size_t> open_nested_;

    std::vector<bool> field_in_instruction_;
    std::size_t fields_in_instruction_ = 0;
    std::vector<bool> branch_taken_;
};

} // namespace

document_reader::document_reader(const std::string& docx_file_path)
    : file_path_(docx_file_path)
    , package_(open_package(file_path_))
    , main_part_index_(locate_main_part(package_.get(), file_path_, main_part_name_)) {}

document_reader::~document_reader() = default;

void document_reader::for_each_paragraph(
    const std::function<void(std::string_view)>& on_paragraph) {
    body_walker walker(on_paragraph, file_path_, main_part_name_);
    xml_parser_handle parser = create_namespace_parser(walker);
    XML_SetElementHandler(parser.get(), &body_walker::on_start, &body_walker::on_end);
    XML_SetCharacterDataHandler(parser.get(), &body_walker::on_characters);
    parse_zip_entry(package_.get(), main_part_index_, walker, file_path_, main_part_name_);
}

} // namespace extraction
