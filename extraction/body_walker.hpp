// The walk over a document's main part: what of the markup is a body paragraph's plain text.
#pragma once

#include "extraction/xml_events.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace extraction {

// Calls `parse` with the walk's handler, which `parse` feeds the main part; the walk calls
// on_paragraph with each body paragraph's text in document order. `file_path` and `part_name`
// name the document in errors: a part whose root is no w:document is no Word document, and a
// paragraph past max_paragraph_text or max_text_box_paragraphs is refused.
void walk_body(const std::string& file_path, const std::string& part_name,
               const std::function<void(std::string_view)>& on_paragraph,
               const std::function<void(xml_handler&)>& parse);

} // namespace extraction
