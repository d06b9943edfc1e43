#include "extraction/document_reader.hpp"

#include "extraction/errors.hpp"
#include "extraction/xml_tokenizer.hpp"

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace extraction {

namespace {

using namespace std::string_view_literals;

// WordprocessingML has a Transitional and a Strict namespace; markup compatibility and package
// relationships have one each.
constexpr std::string_view transitional_main =
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main"sv;
constexpr std::string_view strict_main = "http://purl.oclc.org/ooxml/wordprocessingml/main"sv;
constexpr std::string_view markup_compatibility =
    "http://schemas.openxmlformats.org/markup-compatibility/2006"sv;
constexpr std::string_view package_relationships =
    "http://schemas.openxmlformats.org/package/2006/relationships"sv;

constexpr std::string_view transitional_office_document =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument"sv;
constexpr std::string_view strict_office_document =
    "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument"sv;

constexpr const char* fallback_main_part = "word/document.xml";

// ---------------------------------------------------------------------------------------------
// Parsing a part

void parse_part(const input_package& package, zip_uint64_t index, std::size_t read_size,
                xml_handler& handler) {
    xml_tokenizer tokenizer(handler);
    try {
        package.read_entry(index, read_size,
                           [&](std::string_view bytes) { tokenizer.feed(bytes); });
        tokenizer.finish();
    } catch (const xml_error& error) {
        throw damaged_part(package, package.entry_name(index), error.what());
    }
}

// The value of the attribute named `local_name` in `namespace_uri`, or nullptr.
const xml_attribute* find_attribute(std::span<const xml_attribute> attributes,
                                    std::string_view namespace_uri, std::string_view local_name) {
    for (const xml_attribute& attribute : attributes) {
        if (attribute.name.local_name == local_name &&
            attribute.name.namespace_uri == namespace_uri)
            return &attribute;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Finding the main document part

// Reads _rels/.rels for the target of the officeDocument relationship.
class relationships_reader : public xml_handler {
public:
    std::string main_part_target;

    void on_start_element(const xml_name& name,
                          std::span<const xml_attribute> attributes) override {
        if (!main_part_target.empty() || name.namespace_uri != package_relationships ||
            name.local_name != "Relationship")
            return;
        const xml_attribute* type = find_attribute(attributes, {}, "Type");
        const xml_attribute* target = find_attribute(attributes, {}, "Target");
        const xml_attribute* mode = find_attribute(attributes, {}, "TargetMode");
        if (type == nullptr || target == nullptr || (mode != nullptr && mode->value != "Internal"))
            return;
        if (type->value != transitional_office_document && type->value != strict_office_document)
            return;
        // Targets of the package's own relationships are relative to its root.
        std::string_view part = target->value;
        while (part.starts_with('/'))
            part.remove_prefix(1);
        main_part_target = part;
    }
    void on_end_element(const xml_name&) override {}
    void on_characters(std::string_view) override {}
};

// The index of the main document part. A relationship target is only ever looked up as the name
// of an entry inside the package, matched without regard to case as part names are.
zip_uint64_t locate_main_part(const input_package& package) {
    if (const std::optional<zip_uint64_t> relationships = package.find_entry("_rels/.rels")) {
        relationships_reader reader;
        parse_part(package, *relationships, part_read_size, reader);
        if (!reader.main_part_target.empty()) {
            if (const std::optional<zip_uint64_t> index =
                    package.find_entry(reader.main_part_target))
                return *index;
        }
    }
    const std::optional<zip_uint64_t> index = package.find_entry(fallback_main_part);
    if (!index)
        throw read_error(error_kind::not_a_document,
                         "cannot open '" + package.path() +
                             "': it is not a Word document (.docx): the package holds no main "
                             "document part");
    return *index;
}

// ---------------------------------------------------------------------------------------------
// Walking the body

// What an element means to the walk.
enum class role {
    none, // looked into, but does nothing itself
    document,
    body,
    paragraph,
    paragraph_properties,
    text,       // its characters are the paragraph's text
    fixed_text, // stands for the text given beside it in the table
    line_break, // w:br: its type decides
    symbol,     // w:sym: its code names the character
    field_character,
    left_out, // its content is no part of the text Word shows
    alternate_content,
    choice,
    fallback,
};

struct element_rule {
    std::string_view local_name;
    role what;
    std::string_view gives = {};
};

// The WordprocessingML elements the walk acts on, in either namespace.
constexpr element_rule wordprocessing_elements[] = {
    {"p", role::paragraph},
    {"t", role::text},
    {"r", role::none},
    {"pPr", role::paragraph_properties},
    {"tab", role::fixed_text, "\t"},
    {"ptab", role::fixed_text, "\t"},
    {"cr", role::fixed_text, "\n"},
    {"noBreakHyphen", role::fixed_text, "\u2011"},
    {"br", role::line_break},
    {"sym", role::symbol},
    {"fldChar", role::field_character},
    {"del", role::left_out},      // a tracked deletion
    {"moveFrom", role::left_out}, // text moved away
    {"rt", role::left_out},       // a ruby guide over the base text
    {"body", role::body},
    {"document", role::document},
};

constexpr element_rule markup_compatibility_elements[] = {
    {"AlternateContent", role::alternate_content},
    {"Choice", role::choice},
    {"Fallback", role::fallback},
};

template <std::size_t size>
constexpr role role_in(const element_rule (&rules)[size], std::string_view local_name,
                       std::string_view* gives) {
    for (const element_rule& rule : rules) {
        if (rule.local_name == local_name) {
            *gives = rule.gives;
            return rule.what;
        }
    }
    return role::none;
}

bool is_wordprocessing(std::string_view namespace_uri) {
    return namespace_uri == transitional_main || namespace_uri == strict_main;
}

role role_of(const xml_name& name, std::string_view* gives) {
    if (is_wordprocessing(name.namespace_uri))
        return role_in(wordprocessing_elements, name.local_name, gives);
    if (name.namespace_uri == markup_compatibility)
        return role_in(markup_compatibility_elements, name.local_name, gives);
    return role::none;
}

// The value of a WordprocessingML attribute, or nullptr.
const xml_attribute* wordprocessing_attribute(std::span<const xml_attribute> attributes,
                                              std::string_view local_name) {
    for (const xml_attribute& attribute : attributes) {
        if (attribute.name.local_name == local_name &&
            is_wordprocessing(attribute.name.namespace_uri))
            return &attribute;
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
class body_walker : public xml_handler {
public:
    body_walker(const std::function<void(std::string_view)>& on_paragraph,
                const input_package& package, const std::string& part_name)
        : on_paragraph_(on_paragraph)
        , package_(package)
        , part_name_(part_name) {}

    void on_start_element(const xml_name& name,
                          std::span<const xml_attribute> attributes) override {
        // A w:t holds nothing but characters.
        in_text_ = false;
        if (skipped_depth_ > 0) {
            ++skipped_depth_;
            return;
        }
        std::string_view gives;
        const role what = role_of(name, &gives);
        if (!root_seen_) {
            root_seen_ = true;
            if (what != role::document)
                throw read_error(error_kind::not_a_document,
                                 "cannot open '" + package_.path() +
                                     "': it is not a Word document (.docx): its main part '" +
                                     part_name_ + "' is no word-processing document");
            return;
        }
        if (!in_body_) {
            in_body_ = what == role::body;
            return;
        }
        switch (what) {
        case role::paragraph:
            open_paragraph();
            break;
        case role::text:
            in_text_ = wants_text();
            break;
        case role::fixed_text:
            append_if_wanted(gives);
            break;
        case role::line_break: {
            // Page and column breaks end a page or column, not a line of the text.
            const xml_attribute* type = wordprocessing_attribute(attributes, "type");
            if (type == nullptr || type->value == "textWrapping")
                append_if_wanted("\n");
            break;
        }
        case role::symbol:
            if (wants_text()) {
                if (const xml_attribute* code = wordprocessing_attribute(attributes, "char"))
                    append_symbol(*paragraph_text_, code->value);
            }
            break;
        case role::field_character:
            if (const xml_attribute* type = wordprocessing_attribute(attributes, "fldCharType"))
                on_field_character(type->value);
            break;
        case role::paragraph_properties:
        case role::left_out:
        // A body inside the body is damage; passing over it keeps the walk in step.
        case role::body:
            skipped_depth_ = 1;
            break;
        case role::alternate_content:
            branch_taken_.push_back(false);
            break;
        case role::choice:
        case role::fallback:
            // Only the first branch that any AlternateContent offers is read.
            if (!branch_taken_.empty()) {
                if (branch_taken_.back())
                    skipped_depth_ = 1;
                branch_taken_.back() = true;
            }
            break;
        case role::document:
        case role::none:
            break;
        }
    }

    void on_end_element(const xml_name& name) override {
        in_text_ = false;
        if (skipped_depth_ > 0) {
            --skipped_depth_;
            return;
        }
        if (!in_body_)
            return;
        std::string_view gives;
        switch (role_of(name, &gives)) {
        case role::paragraph:
            close_paragraph();
            break;
        case role::body:
            in_body_ = false;
            break;
        case role::alternate_content:
            if (!branch_taken_.empty())
                branch_taken_.pop_back();
            break;
        default:
            break;
        }
    }

    void on_characters(std::string_view characters) override {
        if (in_text_)
            paragraph_text_->append(characters);
    }

private:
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
    const input_package& package_;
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
    : package_(docx_file_path)
    , main_part_index_(locate_main_part(package_))
    , main_part_name_(package_.entry_name(main_part_index_)) {}

document_reader::~document_reader() = default;

void document_reader::for_each_paragraph(const std::function<void(std::string_view)>& on_paragraph,
                                         std::size_t read_size) {
    body_walker walker(on_paragraph, package_, main_part_name_);
    parse_part(package_, main_part_index_, read_size, walker);
}

} // namespace extraction
