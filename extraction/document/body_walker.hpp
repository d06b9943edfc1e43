// The walk over a document's main part: what of the markup is a body paragraph's plain text.
#pragma once

#include "extraction/xml/xml_events.hpp"

#include <functional>
#include <memory>
#include <span>
#include <string_view>

namespace extraction {

// Whichever parser reads the main part drives the walk as its handler; the walk calls
// on_paragraph with each body paragraph's text in document order. It throws a fault whose cause
// names no part: not_word_processing when the part's root is no w:document, paragraph_too_long
// or too_many_text_box_paragraphs past max_paragraph_text or max_text_box_paragraphs.
class body_walker final : public xml_handler {
public:
    explicit body_walker(std::function<void(std::string_view)> on_paragraph);
    ~body_walker();
    body_walker(const body_walker&) = delete;
    body_walker& operator=(const body_walker&) = delete;

    void on_start_element(const xml_name& name, std::span<const xml_attribute> attributes) override;
    void on_end_element(const xml_name& name) override;
    void on_characters(std::string_view text) override;

private:
    class walk;
    std::unique_ptr<walk> walk_;
};

} // namespace extraction
