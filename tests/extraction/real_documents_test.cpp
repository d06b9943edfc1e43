// Documents real writers produced: Word, Word Online, .NET's packaging library and others, each
// with the ZIP shapes its writer has. A few are kept beside this test with their licences; the
// whole collection of 700 is read where it is present beside the project.
#include "extraction/base/errors.hpp"
#include "extraction/document/document_reader.hpp"
#include "extraction/extraction.hpp"
#include "test_support.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;

const fs::path fixtures = fs::path(SENTROVA_FIXTURES_DIR) / "real";
const fs::path collection = SENTROVA_REAL_DOCUMENTS_DIR;
const fs::path snapshot = fs::path(SENTROVA_FIXTURES_DIR) / "real_documents_snapshot.tsv";

std::vector<std::string> paragraphs_of(const fs::path& path) {
    extraction::document_reader reader(path.string());
    std::vector<std::string> paragraphs;
    reader.for_each_paragraph([&](std::string_view text) { paragraphs.emplace_back(text); });
    return paragraphs;
}

TEST(real_documents, written_with_growth_hints_and_other_times_in_their_local_headers_open) {
    // .NET's packaging library: a padding field in every local header only, and times that
    // differ between the two headers.
    EXPECT_THAT(paragraphs_of(fixtures / "open-xml-sdk/outlineLvl.docx"),
                ElementsAre("This is the first paragraph.", "This is the second paragraph."));
    EXPECT_THAT(extraction::find_and_copy_sentences_with_symbol(
                    (fixtures / "open-xml-sdk/outlineLvl.docx").string(), "second"),
                ElementsAre("This is the second paragraph."));
    // Word Online.
    EXPECT_THAT(paragraphs_of(fixtures / "docx4j/HelloWordOnline.docx"),
                ElementsAre("Hello World from Word Online"));
    // Sizes after the data, zeros in the local header, and times that differ.
    EXPECT_THAT(paragraphs_of(fixtures / "docx4j/2010-glow-then-AlternateContent.docx"),
                ElementsAre("My first 2010 document.", ""));
}

TEST(real_documents, a_password_protected_one_is_refused_in_plain_words) {
    const fs::path path = fixtures / "open-xml-sdk/document with password.docx";
    try {
        extraction::find_and_copy_sentences_with_symbol(path.string(), "");
        ADD_FAILURE() << "no read_error";
    } catch (const extraction::read_error& error) {
        EXPECT_EQ(error.step(), extraction::file_step::opening);
        EXPECT_EQ(error.cause().code, extraction::cause::compound_file) << error.what();
    }
}

// What a document's paragraphs come to, in a line that a change to any of them alters.
struct paragraphs_summary {
    std::size_t count = 0;
    std::size_t bytes = 0;
    std::uint64_t hash = 14695981039346656037u; // FNV-1a over the texts, each ended by a NUL
    bool operator==(const paragraphs_summary&) const = default;
};

paragraphs_summary summarise(const std::vector<std::string>& paragraphs) {
    paragraphs_summary summary;
    for (const std::string& text : paragraphs) {
        ++summary.count;
        summary.bytes += text.size();
        for (const char c : text + '\0')
            summary.hash = (summary.hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
    }
    return summary;
}

std::ostream& operator<<(std::ostream& out, const paragraphs_summary& summary) {
    return out << summary.count << '\t' << summary.bytes << '\t' << std::hex << summary.hash
               << std::dec;
}

std::map<std::string, std::string> read_snapshot() {
    std::map<std::string, std::string> lines;
    std::ifstream in(snapshot);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t tab = line.find('\t');
        lines[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return lines;
}

// Every document of the collection that an independent reader reads opens, and reads as it read
// when the snapshot beside this test was taken and looked over; the one none reads is refused.
// SENTROVA_UPDATE_SNAPSHOT=1 writes the snapshot anew, for a change that is meant.
TEST(real_documents, every_one_that_other_readers_read_opens_and_reads_as_before) {
    std::ifstream expected(collection / "expected.tsv");
    if (!expected)
        GTEST_SKIP() << "the collection of real documents is not at " << collection;
    const std::map<std::string, std::string> before = read_snapshot();
    const bool update = std::getenv("SENTROVA_UPDATE_SNAPSHOT") != nullptr;
    std::ostringstream now;
    std::string line;
    std::getline(expected, line); // the column names
    int opened = 0;
    int refused = 0;
    while (std::getline(expected, line)) {
        const std::size_t tab = line.find('\t');
        const std::string file = line.substr(0, tab);
        const bool must_open = line.substr(tab + 1) == "opens";
        const fs::path path = collection / file;
        SCOPED_TRACE(file);
        try {
            std::ostringstream summary;
            summary << summarise(paragraphs_of(path));
            extraction::find_and_copy_sentences_with_symbol(path.string(), "");
            ++opened;
            EXPECT_TRUE(must_open) << "it opens, and no other reader reads it";
            now << file << '\t' << summary.str() << '\n';
            if (!update) {
                const auto found = before.find(file);
                EXPECT_TRUE(found != before.end() && found->second == summary.str())
                    << "its paragraphs read otherwise than in the snapshot: "
                    << (found == before.end() ? "(none)" : found->second) << " then, "
                    << summary.str() << " now";
            }
        } catch (const extraction::read_error& error) {
            ++refused;
            EXPECT_FALSE(must_open) << error.what();
            EXPECT_EQ(error.step(), extraction::file_step::opening) << error.what();
        }
    }
    if (update) {
        std::ofstream(snapshot) << now.str();
    }
    std::cout << opened << " documents opened, " << refused << " refused\n";
}

} // namespace
