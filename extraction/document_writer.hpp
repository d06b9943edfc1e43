// The inside of export_sentences_to_word that its benchmark and its tests reach into.
#pragma once

#include <string>
#include <vector>

namespace extraction {

// The zlib level (1 to 9) at which every part of a written document is deflated.
inline constexpr int docx_compression_level = 6;

// The main part (word/document.xml) of the blank document with, at the end of its body, each
// sentence as a paragraph followed by an empty paragraph: the bytes that the export streams into
// the package, here in one string.
std::string document_xml_with(const std::vector<std::string>& sentences);

// How the document is kept out of sight until it is complete. Where the system offers it (Linux,
// on most file systems), the file has no name at all until then, so that even a killed process
// leaves nothing behind (but for the instant between naming it and renaming it over a file it
// replaces); elsewhere it has a hidden temporary name in the output's folder.
enum class temporary_file_kind {
    unnamed_where_possible, // what export_sentences_to_word uses
    named,                  // what systems without unnamed files get; for the tests to drive
};

void export_sentences_to_word(const std::vector<std::string>& sentences,
                              const std::string& output_file_path, temporary_file_kind kind);

} // namespace extraction
