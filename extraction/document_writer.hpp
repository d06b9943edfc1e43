// The inside of export_sentences_to_word that its benchmark measures against.
#pragma once

#include <string>
#include <vector>

namespace extraction {

// The zlib level (1 to 9) at which every part of a written document is deflated.
inline constexpr int docx_compression_level = 6;

// The main part (word/document.xml) of the blank document with, at the end of its body, each
// sentence as a paragraph followed by an empty paragraph.
std::string document_xml_with(const std::vector<std::string>& sentences);

} // namespace extraction
