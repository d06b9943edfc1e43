// Our XML tokenizer against the tests of the W3C XML Conformance Test Suite that apply to a reader
// that refuses every document type declaration (tools/select-xml-conformance-tests lists them),
// at several piece sizes, with the shortcuts for plain tags and without. The whole suite is read
// where it lies beside the project; elsewhere, the tests of the collections that may be
// redistributed, which are kept beside this test.
#include "extraction/xml/xml_tokenizer.hpp"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <iterator>
#include <ostream>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using extraction::xml_attribute;
using extraction::xml_name;

namespace fs = std::filesystem;

// tests.tsv, and the copy of the tests that may be redistributed.
const fs::path copy_dir = SENTROVA_XMLCONF_DIR;

// Where the documents are read from.
struct source {
    fs::path dir;
    bool whole_suite;
};

const source& documents() {
    static const source found = [] {
        const fs::path shared = fs::path(SENTROVA_SHARED_XMLCONF_DIR).lexically_normal();
        return fs::exists(shared / "xmlconf.xml") ? source{shared, true} : source{copy_dir, false};
    }();
    return found;
}

std::ostream& operator<<(std::ostream& out, const source& from) {
    return out << (from.whole_suite ? "the W3C suite at "
                                    : "the copy of its redistributable tests at ")
               << from.dir.string();
}

// Whole stands for a piece as long as the document.
constexpr std::size_t whole = 0;

// How a document is fed: in pieces of a size, with the tokenizer's shortcuts for plain tags or
// without them.
struct reading {
    std::size_t piece;
    extraction::xml_shortcuts shortcuts;
};

std::vector<reading> readings() {
    std::vector<reading> all;
    for (const auto shortcuts : {extraction::xml_shortcuts::on, extraction::xml_shortcuts::off})
        for (const std::size_t piece :
             {std::size_t{1}, std::size_t{7}, std::size_t{64 * 1024}, whole})
            all.push_back({piece, shortcuts});
    return all;
}

std::ostream& operator<<(std::ostream& out, const reading& way) {
    out << (way.piece == whole ? std::string("whole") : std::to_string(way.piece) + "-byte pieces");
    return out << (way.shortcuts == extraction::xml_shortcuts::on ? "" : " without shortcuts");
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A line of tests.tsv.
struct conformance_test {
    std::string id;
    bool well_formed;
    std::string document;
    // Where the document's type declaration lies, which adds nothing to what it hands on; it
    // is cut out before the document is read. Both 0 where there is none.
    std::size_t declaration_from = 0;
    std::size_t declaration_to = 0;
    std::string canonical_output; // empty where the suite gives none
};

std::vector<conformance_test> read_manifest() {
    std::istringstream lines(read_file(copy_dir / "tests.tsv"));
    std::vector<conformance_test> tests;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::istringstream columns(line);
        for (std::string field; std::getline(columns, field, '\t');)
            fields.push_back(field);
        fields.resize(5);
        conformance_test test{fields[0], fields[1] == "read", fields[2], 0, 0, fields[4]};
        if (const auto dash = fields[3].find('-'); dash != std::string::npos) {
            test.declaration_from = std::stoul(fields[3].substr(0, dash));
            test.declaration_to = std::stoul(fields[3].substr(dash + 1));
        }
        tests.push_back(test);
    }
    return tests;
}

const std::vector<conformance_test>& manifest() {
    static const std::vector<conformance_test> tests = read_manifest();
    return tests;
}

// The copy holds only some of the tests listed; the whole suite must hold every one.
bool at_hand(const conformance_test& test) {
    return documents().whole_suite || fs::exists(documents().dir / test.document);
}

std::string input_of(const conformance_test& test) {
    std::string bytes = read_file(documents().dir / test.document);
    return bytes.erase(test.declaration_from, test.declaration_to - test.declaration_from);
}

// The events in the suite's canonical form: no declarations, comments or instructions,
// attributes sorted by name, and &, <, >, ", tab, LF and CR written as references. The suite
// spells names with their prefixes, the events with their namespaces: a name in no namespace is
// its local name and one in the XML namespace takes the prefix xml; any other, which no
// canonical output here holds, is written {namespace}local so that it shows where it differs.
class canonical_writer : public extraction::xml_handler {
public:
    std::string out;

    void on_start_element(const xml_name& name,
                          std::span<const xml_attribute> attributes) override {
        out += '<';
        out += spelled(name);
        std::vector<std::pair<std::string, std::string_view>> sorted;
        for (const xml_attribute& attribute : attributes)
            sorted.emplace_back(spelled(attribute.name), attribute.value);
        std::sort(sorted.begin(), sorted.end());
        for (const auto& [attribute, value] : sorted) {
            out += " " + attribute + "=\"";
            escape(value);
            out += "\"";
        }
        out += ">";
    }
    void on_end_element(const xml_name& name) override { out += "</" + spelled(name) + ">"; }
    void on_characters(std::string_view text) override { escape(text); }

private:
    static std::string spelled(const xml_name& name) {
        if (name.namespace_uri.empty())
            return std::string(name.local_name);
        if (name.namespace_uri == "http://www.w3.org/XML/1998/namespace")
            return std::string("xml:").append(name.local_name);
        return std::string("{").append(name.namespace_uri).append("}").append(name.local_name);
    }
    void escape(std::string_view text) {
        for (const char c : text) {
            switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\t':
                out += "&#9;";
                break;
            case '\n':
                out += "&#10;";
                break;
            case '\r':
                out += "&#13;";
                break;
            default:
                out += c;
            }
        }
    }
};

// A canonical output without what the tokenizer does not hand on: the notations declared, which
// the suite's canonical form puts first in a document type declaration, and the instructions.
std::string without_declarations_and_instructions(std::string canonical) {
    if (canonical.starts_with("<!DOCTYPE"))
        canonical.erase(0, canonical.find("]>\n") + 3);
    for (auto at = canonical.find("<?"); at != std::string::npos; at = canonical.find("<?", at))
        canonical.erase(at, canonical.find("?>", at) + 2 - at);
    return canonical;
}

struct outcome {
    bool read;
    std::string canonical_or_error;
    bool past_a_limit = false;
};

outcome read_in_pieces(std::string_view input, const reading& way) {
    const std::size_t piece =
        way.piece == whole ? std::max<std::size_t>(input.size(), 1) : way.piece;
    canonical_writer writer;
    try {
        extraction::xml_tokenizer tokenizer(writer, way.shortcuts);
        for (std::size_t at = 0; at < input.size(); at += piece)
            tokenizer.feed(input.substr(at, piece));
        tokenizer.finish();
    } catch (const extraction::xml_error& error) {
        return {false, error.what(), error.past_a_limit()};
    }
    return {true, writer.out};
}

TEST(xml_conformance, every_document_that_is_not_well_formed_is_refused) {
    int listed = 0;
    int ran = 0;
    for (const conformance_test& test : manifest()) {
        if (test.well_formed)
            continue;
        ++listed;
        if (!at_hand(test))
            continue;
        ++ran;
        const std::string input = input_of(test);
        for (const reading& way : readings()) {
            const outcome result = read_in_pieces(input, way);
            EXPECT_FALSE(result.read) << test.id << " (" << test.document << ") read in " << way;
            EXPECT_FALSE(result.past_a_limit)
                << test.id << " (" << test.document << ") refused as past a cap in " << way << ": "
                << result.canonical_or_error;
        }
    }
    EXPECT_NE(ran, 0) << "none of the " << listed << " listed is in " << documents();
    std::cout << ran << " of the " << listed << " documents listed as not well-formed tried, from "
              << documents() << '\n';
}

TEST(xml_conformance, every_well_formed_document_is_read_as_its_canonical_output_says) {
    int listed = 0;
    int ran = 0;
    for (const conformance_test& test : manifest()) {
        if (!test.well_formed)
            continue;
        ++listed;
        if (!at_hand(test))
            continue;
        ++ran;
        const std::string input = input_of(test);
        const std::string expected = test.canonical_output.empty()
                                         ? std::string()
                                         : without_declarations_and_instructions(
                                               read_file(documents().dir / test.canonical_output));
        for (const reading& way : readings()) {
            const outcome result = read_in_pieces(input, way);
            if (!result.read) {
                ADD_FAILURE() << test.id << " (" << test.document << ") refused in " << way << ": "
                              << result.canonical_or_error;
            } else if (!test.canonical_output.empty()) {
                EXPECT_EQ(result.canonical_or_error, expected)
                    << test.id << " (" << test.document << ") in " << way;
            }
        }
    }
    EXPECT_NE(ran, 0) << "none of the " << listed << " listed is in " << documents();
    std::cout << ran << " of the " << listed << " documents listed as well-formed tried, from "
              << documents() << '\n';
}

} // namespace
