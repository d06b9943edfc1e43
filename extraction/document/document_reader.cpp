#include "extraction/document/document_reader.hpp"

#include "extraction/base/errors.hpp"
#include "extraction/document/body_walker.hpp"
#include "extraction/xml/xml_tokenizer.hpp"

#include <optional>
#include <span>
#include <string_view>

namespace extraction {

namespace {

using namespace std::string_view_literals;

// The package's relationships have a namespace of their own.
constexpr std::string_view package_relationships =
    "http://schemas.openxmlformats.org/package/2006/relationships"sv;

constexpr std::string_view transitional_office_document =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument"sv;
constexpr std::string_view strict_office_document =
    "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument"sv;

constexpr const char* fallback_main_part = "word/document.xml";

// ---------------------------------------------------------------------------------------------
// Parsing a part

// The pipeline of one part: the package inflates it piece by piece into the tokenizer, which
// hands its events to `handler`. What the tokenizer refuses, and the faults the handler finds,
// are framed with the file and the part.
void parse_part(const input_package& package, std::size_t index, std::size_t read_size,
                xml_handler& handler, xml_shortcuts shortcuts = xml_shortcuts::on) {
    xml_tokenizer tokenizer(handler, shortcuts);
    try {
        package.read_entry(index, read_size,
                           [&](std::string_view bytes) { tokenizer.feed(bytes); });
        tokenizer.finish();
    } catch (const xml_error& error) {
        throw read_error(file_step::reading, package.path(),
                         {.code = cause::xml,
                          .part = package.entry_name(index),
                          .detail = error.detail(),
                          .xml = error.status(),
                          .line = error.line(),
                          .column = error.column()});
    } catch (fault& failure) {
        failure.cause.part = package.entry_name(index);
        // A main part that is no word-processing document makes the file no Word document:
        // that is found on opening it.
        const file_step step = failure.cause.code == cause::not_word_processing
                                   ? file_step::opening
                                   : file_step::reading;
        throw read_error(step, package.path(), failure.cause);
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
std::size_t locate_main_part(const input_package& package) {
    if (const std::optional<std::size_t> relationships = package.find_entry("_rels/.rels")) {
        relationships_reader reader;
        parse_part(package, *relationships, part_read_size, reader);
        if (!reader.main_part_target.empty()) {
            if (const std::optional<std::size_t> index =
                    package.find_entry(reader.main_part_target))
                return *index;
        }
    }
    const std::optional<std::size_t> index = package.find_entry(fallback_main_part);
    if (!index)
        throw read_error(file_step::opening, package.path(), {.code = cause::no_main_part});
    return *index;
}

} // namespace

document_reader::document_reader(const std::string& docx_file_path)
    : package_(docx_file_path)
    , main_part_index_(locate_main_part(package_)) {}

document_reader::~document_reader() = default;

void document_reader::for_each_paragraph(const std::function<void(std::string_view)>& on_paragraph,
                                         std::size_t read_size, xml_shortcuts shortcuts) {
    body_walker walker(on_paragraph);
    parse_part(package_, main_part_index_, read_size, walker, shortcuts);
}

} // namespace extraction
