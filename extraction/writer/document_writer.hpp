// The inside of export_sentences_to_word that its benchmark and its tests reach into.
#pragma once

#include "extraction/writer/atomic_file.hpp"

#include <string>
#include <vector>

namespace extraction {

// The zlib level (1 to 9) at which every part of a written document is deflated.
inline constexpr int docx_compression_level = 6;

// The main part (word/document.xml) of the blank document with, at the end of its body, each
// sentence as a paragraph followed by an empty paragraph: the bytes that the export streams into
// the package, here in one string.
std::string document_xml_with(const std::vector<std::string>& sentences);

// export_sentences_to_word, with the document kept out of sight in a temporary file of `kind`.
void export_sentences_to_word(const std::vector<std::string>& sentences,
                              const std::string& output_file_path, temporary_file_kind kind);

} // namespace extraction
