// Builds small Word packages from given parts, so that a reader test is one row of XML.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace docx_builder {

struct part {
    std::string name;
    std::string content;
    // Stored as it is instead of deflated, so that a test can find and damage its bytes.
    bool stored = false;
};

// Writes a ZIP package holding exactly `parts` to `path`.
void write_package(const std::filesystem::path& path, const std::vector<part>& parts);

enum class conformance { transitional, strict };

// A paragraph holding one run with `text`, named after its element so that a body in a table
// of cases reads short.
std::string p(std::string_view text);

// A main document part whose body holds `body_xml`; the prefixes w, r, mc, wp, a, wps, v and o
// are declared for it.
std::string document_xml(std::string_view body_xml,
                         conformance namespaces = conformance::transitional);

// _rels/.rels with an officeDocument relationship to `target`.
std::string package_relationships(std::string_view target,
                                  conformance namespaces = conformance::transitional);

// The parts of a minimal Word document: content types, package relationships and the main part
// word/document.xml with `body_xml` in its body.
std::vector<part> document_parts(std::string_view body_xml,
                                 conformance namespaces = conformance::transitional);

} // namespace docx_builder
