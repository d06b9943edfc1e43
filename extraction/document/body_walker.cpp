#include "extraction/document/body_walker.hpp"

#include "extraction/base/errors.hpp"
#include "extraction/base/limits.hpp"
#include "extraction/document/element_roles.hpp"
#include "extraction/document/paragraph_text.hpp"
#include "extraction/document/symbol_font.hpp"

#include <array>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace extraction {

// The walk over the main part. It holds only the open paragraphs' texts and small stacks whose
// depth is that of the markup's nesting, and reuses their storage from paragraph to paragraph,
// all but that of a long text, which it gives back once the text is handed on.
//
// A paragraph whose mark is deleted (a tracked change) and a drop cap, which Word keeps as a
// paragraph of its own, run on into the next paragraph of the same container. Before a table,
// or at the end of a cell, a text box or the body, there is no next paragraph to join, and such
// a paragraph stands by itself.
class body_walker::walk {
public:
    using role = element_role;

    explicit walk(std::function<void(std::string_view)> on_paragraph)
        : on_paragraph_(std::move(on_paragraph)) {}

    void on_start_element(const xml_name& name, std::span<const xml_attribute> attributes) {
        ++depth_;
        // A w:t holds nothing but characters.
        in_text_ = false;
        if (skipped_depth_ > 0) {
            start_skipped(name, attributes);
            return;
        }
        std::string_view gives;
        const role what = roles_.of(name, &gives);
        open_roles_.push_back(what);
        if (in_body_)
            start_in_body(what, gives, attributes);
        else
            start_outside_body(what);
    }

    void on_end_element() {
        in_text_ = false;
        // The container of a paragraph that was to run on into the next one ends here.
        while (!joins_.empty() && joins_.back().container_depth == depth_)
            end_join();
        --depth_;
        if (skipped_depth_ > 0) {
            --skipped_depth_;
            if (depth_ < mark_properties_depth_)
                mark_properties_depth_ = 0;
            if (depth_ < properties_depth_)
                properties_depth_ = 0;
            if (depth_ < run_properties_depth_)
                run_properties_depth_ = 0;
            // The element that began the skipping ends.
            if (skipped_depth_ == 0)
                open_roles_.pop_back();
            return;
        }
        const role what = open_roles_.back();
        open_roles_.pop_back();
        if (!in_body_)
            return;
        switch (what) {
        case role::paragraph:
            close_paragraph();
            break;
        case role::body:
            in_body_ = false;
            break;
        case role::run:
            runs_.pop_back();
            break;
        case role::alternate_content:
            if (!branch_taken_.empty())
                branch_taken_.pop_back();
            break;
        default:
            break;
        }
    }

    void on_characters(std::string_view characters) {
        if (!in_text_)
            return;
        if (!runs_.empty() && runs_.back().fonts.has_symbol_font())
            append(symbol_font_text_.shown(characters, runs_.back().fonts));
        else
            append(characters);
    }

private:
    // An open paragraph. The outermost one writes to text_; one inside it stands in a text box
    // and writes to a slot of its own, so that it never interrupts the outer paragraph's text.
    struct open_paragraph_state {
        std::size_t depth; // of its element
        paragraph_text* text;
        bool runs_on = false; // a deleted mark or a drop cap
    };

    // An open run, with the fonts its own properties give it.
    struct open_run {
        std::size_t depth; // of its element
        run_fonts fonts = {};
    };

    // A closed paragraph whose text the next paragraph at its level continues.
    struct join {
        std::size_t container_depth;
        std::size_t level; // how many paragraphs were open around it
        paragraph_text* text;
    };

    // Inside an element whose content is left out, only properties are read.
    void start_skipped(const xml_name& name, std::span<const xml_attribute> attributes) {
        ++skipped_depth_;
        if (properties_depth_ != 0)
            read_paragraph_property(name, attributes);
        else if (run_properties_depth_ != 0 && depth_ == run_properties_depth_ + 1)
            read_run_property(name, attributes);
    }

    void start_outside_body(role what) {
        if (!root_seen_) {
            root_seen_ = true;
            if (what != role::document)
                throw fault({.code = cause::not_word_processing});
            return;
        }
        in_body_ = what == role::body;
    }

    // Kept in line, as when it was part of on_start_element: called apart, as the compiler
    // leaves it, the walk takes some ten instructions more a tag.
    [[gnu::always_inline]] void start_in_body(role what, std::string_view gives,
                                              std::span<const xml_attribute> attributes) {
        switch (what) {
        case role::paragraph:
            open_paragraph();
            break;
        case role::table:
            // A paragraph that would run on into the next one has none before the table.
            if (!joins_.empty() && joins_.back().level == paragraphs_.size())
                end_join();
            break;
        case role::text:
            in_text_ = wants_text();
            break;
        case role::fixed_text:
            append_if_wanted(gives);
            break;
        case role::line_break:
            append_if_wanted(text_of_break(wordprocessing_attribute(attributes, "type")));
            break;
        case role::symbol:
            if (wants_text())
                append(character_of_symbol(wordprocessing_attribute(attributes, "char"),
                                           wordprocessing_attribute(attributes, "font")));
            break;
        case role::field_character:
            on_field_character(wordprocessing_attribute(attributes, "fldCharType"));
            break;
        case role::paragraph_properties:
            if (!paragraphs_.empty() && paragraphs_.back().depth + 1 == depth_)
                properties_depth_ = depth_;
            skipped_depth_ = 1;
            break;
        case role::run:
            runs_.push_back({depth_});
            break;
        // A run's properties hold no text, and most elements of a document stand in them: they
        // are read apart while the walk passes over them.
        case role::run_properties:
            if (!runs_.empty() && runs_.back().depth + 1 == depth_)
                run_properties_depth_ = depth_;
            [[fallthrough]];
        case role::deletion:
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
        case role::frame_properties:
        case role::fonts:
        case role::complex_script:
        case role::document:
        case role::none:
            break;
        }
    }

    // Looks at the direct children of a paragraph's properties, and at those of its mark's
    // run properties; tracked changes of the properties (w:pPrChange) stand deeper and do not
    // count.
    void read_paragraph_property(const xml_name& name, std::span<const xml_attribute> attributes) {
        std::string_view gives;
        if (depth_ == properties_depth_ + 1) {
            const role what = roles_.of(name, &gives);
            if (what == role::run_properties) {
                mark_properties_depth_ = depth_;
            } else if (what == role::frame_properties) {
                const std::string_view drop_cap = wordprocessing_attribute(attributes, "dropCap");
                if (drop_cap == "drop" || drop_cap == "margin")
                    paragraphs_.back().runs_on = true;
            }
        } else if (mark_properties_depth_ != 0 && depth_ == mark_properties_depth_ + 1 &&
                   roles_.of(name, &gives) == role::deletion) {
            paragraphs_.back().runs_on = true;
        }
    }

    // Looks at the direct children of a run's properties for the fonts they name.
    void read_run_property(const xml_name& name, std::span<const xml_attribute> attributes) {
        std::string_view gives;
        const role what = roles_.of(name, &gives);
        if (what == role::fonts) {
            read_fonts(attributes, runs_.back().fonts);
        } else if (what == role::complex_script) {
            const std::string_view value = wordprocessing_attribute(attributes, "val");
            if (value != "0" && value != "false" && value != "off")
                runs_.back().fonts.complex_script_run = true;
        }
    }

    // The fonts a w:rFonts names. A font named through the theme (w:asciiTheme and the like,
    // which win over the plain attribute) is no symbol font. Where an attribute comes twice (in
    // both namespaces of WordprocessingML), the first counts.
    void read_fonts(std::span<const xml_attribute> attributes, run_fonts& fonts) {
        const auto slot = [](font_attribute kind) { return static_cast<std::size_t>(kind); };
        std::array<std::optional<std::string_view>, slot(font_attribute::other)> values;
        for (const xml_attribute& attribute : attributes) {
            const font_attribute kind = font_attributes_.of(attribute.name);
            if (kind != font_attribute::other && !values[slot(kind)])
                values[slot(kind)] = attribute.value;
        }
        const auto value = [&](font_attribute kind) {
            return values[slot(kind)].value_or(std::string_view{});
        };
        const auto named = [&](font_attribute font, font_attribute theme) {
            return value(theme).empty() ? value(font) : value(theme);
        };
        const auto font = [&](font_attribute font, font_attribute theme) {
            if (!value(theme).empty())
                return symbol_font::none;
            return symbol_font_named(value(font));
        };
        using enum font_attribute;
        fonts.ascii = font(ascii, ascii_theme);
        fonts.high_ansi = font(high_ansi, high_ansi_theme);
        fonts.east_asian = font(east_asian, east_asian_theme);
        fonts.complex_script = font(complex_script, complex_script_theme);
        // Word draws the whole run in the w:ascii font when w:ascii and w:hAnsi are the same
        // and w:eastAsia is Times New Roman, whatever the hint (MS-OI29500, 2.1.88).
        fonts.east_asian_hint = value(hint) == "eastAsia" &&
                                !(named(east_asian, east_asian_theme) == "Times New Roman" &&
                                  named(ascii, ascii_theme) == named(high_ansi, high_ansi_theme));
    }

    bool wants_text() const { return !paragraphs_.empty() && fields_in_instruction_ == 0; }

    void append(std::string_view characters) {
        if (held_bytes_ + characters.size() > max_paragraph_text)
            throw fault({.code = cause::paragraph_too_long});
        held_bytes_ += characters.size();
        paragraphs_.back().text->append(characters);
    }

    void append_if_wanted(std::string_view characters) {
        if (wants_text())
            append(characters);
    }

    void open_paragraph() {
        paragraph_text* text = nullptr;
        if (!joins_.empty() && joins_.back().level == paragraphs_.size()) {
            text = joins_.back().text;
            joins_.pop_back();
        } else if (paragraphs_.empty()) {
            text = &text_;
            text->clear();
        } else {
            if (nested_count_ == max_text_box_paragraphs)
                throw fault({.code = cause::too_many_text_box_paragraphs});
            if (nested_count_ == nested_texts_.size())
                nested_texts_.emplace_back();
            text = &nested_texts_[nested_count_++];
            text->clear();
        }
        paragraphs_.push_back({depth_, text});
    }

    void close_paragraph() {
        const open_paragraph_state closed = paragraphs_.back();
        paragraphs_.pop_back();
        if (closed.runs_on)
            joins_.push_back({closed.depth - 1, paragraphs_.size(), closed.text});
        else if (paragraphs_.empty())
            hand_out();
    }

    // The paragraph that was to run on into the next one stands by itself after all.
    void end_join() {
        const join ended = joins_.back();
        joins_.pop_back();
        if (ended.level == 0)
            hand_out();
    }

    // Hands on the outermost paragraph and then those of its text boxes. Their texts are
    // cleared, and a long one's room given back: kept, the room of every text-box paragraph
    // position would add up over the part.
    void hand_out() {
        on_paragraph_(text_.view());
        text_.clear_and_release_long();
        for (std::size_t i = 0; i < nested_count_; ++i) {
            on_paragraph_(nested_texts_[i].view());
            nested_texts_[i].clear_and_release_long();
        }
        nested_count_ = 0;
        held_bytes_ = 0;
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

    const std::function<void(std::string_view)> on_paragraph_;

    bool root_seen_ = false;
    bool in_body_ = false;
    // Elements open right now, of the whole part.
    std::size_t depth_ = 0;
    // Inside a w:t whose characters belong to the open paragraph.
    bool in_text_ = false;
    // Elements open since the start of one whose content is left out, that one included.
    std::size_t skipped_depth_ = 0;
    // The depths of the paragraph properties being read and of their mark's run properties,
    // or 0.
    std::size_t properties_depth_ = 0;
    std::size_t mark_properties_depth_ = 0;
    // The depth of the properties of the innermost open run, while they are read, or 0.
    std::size_t run_properties_depth_ = 0;

    // The role of each open element outside the skipped ones, so that an end needs no lookup.
    std::vector<role> open_roles_;
    element_roles roles_;
    font_attributes font_attributes_;
    std::vector<open_paragraph_state> paragraphs_;
    std::vector<join> joins_;
    // Runs nest only through the text boxes that a run anchors.
    std::vector<open_run> runs_;
    // Holds the text of one piece the parser hands on, at most four times over (a one-byte code
    // of a symbol font may show a character of four bytes).
    symbol_font_text symbol_font_text_;
    paragraph_text text_;
    // A deque, so that growing it moves no text an open paragraph writes to.
    std::deque<paragraph_text> nested_texts_;
    std::size_t nested_count_ = 0;
    // Bytes of text_ and the slots, until they are handed out.
    std::size_t held_bytes_ = 0;

    std::vector<bool> field_in_instruction_;
    std::size_t fields_in_instruction_ = 0;
    std::vector<bool> branch_taken_;
};

body_walker::body_walker(std::function<void(std::string_view)> on_paragraph)
    : walk_(std::make_unique<walk>(std::move(on_paragraph))) {}

body_walker::~body_walker() = default;

void body_walker::on_start_element(const xml_name& name,
                                   std::span<const xml_attribute> attributes) {
    walk_->on_start_element(name, attributes);
}

void body_walker::on_end_element(const xml_name&) {
    walk_->on_end_element();
}

void body_walker::on_characters(std::string_view text) {
    walk_->on_characters(text);
}

} // namespace extraction
