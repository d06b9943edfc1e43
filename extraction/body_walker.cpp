#include "extraction/body_walker.hpp"

#include "extraction/ascii.hpp"
#include "extraction/errors.hpp"
#include "extraction/limits.hpp"
#include "extraction/same_bytes.hpp"
#include "extraction/symbol_font.hpp"
#include "extraction/utf8.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

namespace extraction {

namespace {

using namespace std::string_view_literals;

// WordprocessingML has a Transitional and a Strict namespace.
constexpr char transitional_main[] = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr char strict_main[] = "http://purl.oclc.org/ooxml/wordprocessingml/main";
constexpr char markup_compatibility[] =
    "http://schemas.openxmlformats.org/markup-compatibility/2006";

// What an element means to the walk.
enum class role {
    none, // looked into, but does nothing itself
    document,
    body,
    paragraph,
    paragraph_properties,
    frame_properties, // in a paragraph's properties: marks a drop cap
    run,
    run_properties, // a run's own, or in a paragraph's properties those of its paragraph mark
    table,
    text,       // its characters are the paragraph's text
    fixed_text, // stands for the text given beside it in the table
    line_break, // w:br: its type decides
    symbol,     // w:sym: its code names the character
    field_character,
    deletion, // a tracked deletion or move away: left out, and in a mark's properties deletes it
    left_out, // its content is no part of the text Word shows
    alternate_content,
    choice,
    fallback,
};

struct element_rule {
    std::string_view local_name;
    role what;
    std::string_view gives = {};
};

// The WordprocessingML elements the walk acts on, in either namespace.
constexpr element_rule wordprocessing_elements[] = {
    {"p", role::paragraph},
    {"t", role::text},
    {"r", role::run},
    {"pPr", role::paragraph_properties},
    {"framePr", role::frame_properties},
    {"rPr", role::run_properties},
    {"tbl", role::table},
    {"tab", role::fixed_text, "\t"},
    {"ptab", role::fixed_text, "\t"},
    {"cr", role::fixed_text, "\n"},
    {"noBreakHyphen", role::fixed_text, "\u2011"},
    {"br", role::line_break},
    {"sym", role::symbol},
    {"fldChar", role::field_character},
    {"del", role::deletion},
    {"moveFrom", role::deletion},
    {"rt", role::left_out}, // a ruby guide over the base text
    {"body", role::body},
    {"document", role::document},
};

constexpr element_rule markup_compatibility_elements[] = {
    {"AlternateContent", role::alternate_content},
    {"Choice", role::choice},
    {"Fallback", role::fallback},
};

// Each table is looked up through a hash of its names, built when compiling: the walk asks for
// the role of every element, and most elements are in no table at all. No two names of a table
// share a slot, so a lookup looks at one slot only.
constexpr std::size_t slot_count = 64;

constexpr std::size_t slot_of(std::string_view name) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(name[i]); };
    return (name.size() + byte(0) * 2 + byte(name.size() > 1 ? 1 : 0) + byte(name.size() - 1)) %
           slot_count;
}

template <std::size_t size> struct rule_index {
    // A rule with its name in the slot itself, so that a lookup reads one place.
    struct slot {
        std::array<char, 16> name{};
        std::size_t name_size = 0; // 0: no rule
        role what = role::none;
        std::string_view gives;
    };
    std::array<slot, slot_count> slots{};

    consteval explicit rule_index(const element_rule (&table)[size]) {
        for (const element_rule& rule : table) {
            slot& taken = slots[slot_of(rule.local_name)];
            if (taken.name_size != 0)
                throw "two names of a table share a slot: change slot_of";
            if (rule.local_name.size() > taken.name.size())
                throw "a name too long for its slot";
            std::copy(rule.local_name.begin(), rule.local_name.end(), taken.name.begin());
            taken.name_size = rule.local_name.size();
            taken.what = rule.what;
            taken.gives = rule.gives;
        }
    }

    role find(std::string_view local_name, std::string_view* gives) const {
        if (local_name.empty())
            return role::none;
        const slot& found = slots[slot_of(local_name)];
        if (!same_bytes({found.name.data(), found.name_size}, local_name))
            return role::none;
        *gives = found.gives;
        return found.what;
    }
};

constexpr rule_index wordprocessing_index(wordprocessing_elements);
constexpr rule_index markup_compatibility_index(markup_compatibility_elements);

std::uint64_t word_at(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Every element's namespace is compared, mostly with an equal one: eight bytes at a time in
// line, rather than through a call to memcmp.
template <std::size_t size> bool equals(std::string_view text, const char (&literal)[size]) {
    constexpr std::size_t length = size - 1;
    static_assert(length >= 8);
    if (text.size() != length)
        return false;
    std::uint64_t differ = word_at(text.data() + length - 8) ^ word_at(literal + length - 8);
    for (std::size_t i = 0; i + 8 <= length; i += 8)
        differ |= word_at(text.data() + i) ^ word_at(literal + i);
    return differ == 0;
}

bool is_wordprocessing(std::string_view namespace_uri) {
    return equals(namespace_uri, transitional_main) || equals(namespace_uri, strict_main);
}

role role_of(const xml_name& name, std::string_view* gives = nullptr) {
    std::string_view ignored;
    if (gives == nullptr)
        gives = &ignored;
    if (is_wordprocessing(name.namespace_uri))
        return wordprocessing_index.find(name.local_name, gives);
    if (equals(name.namespace_uri, markup_compatibility))
        return markup_compatibility_index.find(name.local_name, gives);
    return role::none;
}

// The value of a WordprocessingML attribute, or an empty view.
std::string_view wordprocessing_attribute(std::span<const xml_attribute> attributes,
                                          std::string_view local_name) {
    for (const xml_attribute& attribute : attributes) {
        if (attribute.name.local_name == local_name &&
            is_wordprocessing(attribute.name.namespace_uri))
            return attribute.value;
    }
    return {};
}

// The character whose code is the hexadecimal `code`, as UTF-8, or in a symbol font the
// character it shows there; a code that names no character gives nothing.
std::string character_of_symbol(std::string_view code, std::string_view font) {
    if (code.empty() || code.size() > 6)
        return {};
    char32_t value = 0;
    for (const char digit : code) {
        const unsigned digit_value = ascii::hex_digit_value(digit);
        if (digit_value >= 16)
            return {};
        value = (value << 4) | digit_value;
    }
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return {};
    if (const char32_t shown = symbol_font_character(symbol_font_named(font), value); shown != 0)
        value = shown;
    char bytes[4];
    return std::string(bytes, utf8::encode(value, bytes));
}

// A paragraph's text as the walk gathers it. Appending a run's few bytes is the commonest thing
// the walk does: a short text is copied in line, a word at a time, since a call to memcpy, with
// its branches on the length going wrong for texts of every length, costs more than the copy.
class paragraph_text {
public:
    std::string_view view() const { return {bytes_.get(), size_}; }
    void clear() { size_ = 0; }

    // Gives back the room of a long text, which would otherwise stay taken for the rest of the
    // part; a short one's room is kept for the next text.
    void clear_and_release_long() {
        if (room_ > (std::size_t{1} << 20)) {
            bytes_.reset();
            room_ = 0;
        }
        size_ = 0;
    }

    void append(std::string_view text) {
        const std::size_t n = text.size();
        if (room_ - size_ < n)
            grow(std::max(2 * room_, size_ + n));
        char* const to = bytes_.get() + size_;
        const char* const from = text.data();
        if (n > 64) {
            std::memcpy(to, from, n);
        } else if (n >= 8) {
            // Words from the front, then the word that ends the text, which may overlap.
            for (std::size_t i = 0; i + 8 < n; i += 8)
                std::memcpy(to + i, from + i, 8);
            std::memcpy(to + n - 8, from + n - 8, 8);
        } else if (n >= 4) {
            std::memcpy(to, from, 4);
            std::memcpy(to + n - 4, from + n - 4, 4);
        } else if (n > 0) {
            to[0] = from[0];
            to[n / 2] = from[n / 2];
            to[n - 1] = from[n - 1];
        }
        size_ += n;
    }

private:
    struct freer {
        void operator()(char* bytes) const noexcept { std::free(bytes); }
    };

    // Left uninitialised, so that room not yet written to takes no memory. The allocator may
    // grow a long text's room where it lies, or move its pages, rather than copy it beside itself.
    void grow(std::size_t room) {
        char* const bytes = static_cast<char*>(std::realloc(bytes_.get(), room));
        if (bytes == nullptr)
            throw std::bad_alloc();
        bytes_.release();
        bytes_.reset(bytes);
        room_ = room;
    }

    std::unique_ptr<char, freer> bytes_;
    std::size_t room_ = 0;
    std::size_t size_ = 0;
};

} // namespace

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
    explicit walk(std::function<void(std::string_view)> on_paragraph)
        : on_paragraph_(std::move(on_paragraph)) {}

    void on_start_element(const xml_name& name, std::span<const xml_attribute> attributes) {
        ++depth_;
        // A w:t holds nothing but characters.
        in_text_ = false;
        if (skipped_depth_ > 0) {
            ++skipped_depth_;
            if (properties_depth_ != 0)
                read_paragraph_property(name, attributes);
            else if (run_properties_depth_ != 0 && depth_ == run_properties_depth_ + 1)
                read_run_property(name, attributes);
            return;
        }
        std::string_view gives;
        const role what = role_of_element(name, &gives);
        roles_.push_back(what);
        if (!root_seen_) {
            root_seen_ = true;
            if (what != role::document)
                throw fault({.code = cause::not_word_processing});
            return;
        }
        if (!in_body_) {
            in_body_ = what == role::body;
            return;
        }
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
        case role::line_break: {
            // Word's own plain text gives a form feed for a page break, and a column break in
            // a document of one column starts a new page too.
            const std::string_view type = wordprocessing_attribute(attributes, "type");
            if (type.empty() || type == "textWrapping")
                append_if_wanted("\n");
            else if (type == "page" || type == "column")
                append_if_wanted("\f");
            break;
        }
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
        // A run's properties hold no text, and most elements of a document stand in them.
        case role::run_properties:
            if (!runs_.empty() && runs_.back().depth + 1 == depth_)
                run_properties_depth_ = depth_;
            skipped_depth_ = 1;
            break;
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
        case role::document:
        case role::none:
            break;
        }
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
                roles_.pop_back();
            return;
        }
        const role what = roles_.back();
        roles_.pop_back();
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

    // Looks at the direct children of a paragraph's properties, and at those of its mark's
    // run properties; tracked changes of the properties (w:pPrChange) stand deeper and do not
    // count.
    void read_paragraph_property(const xml_name& name, std::span<const xml_attribute> attributes) {
        std::string_view gives;
        if (depth_ == properties_depth_ + 1) {
            const role what = role_of_element(name, &gives);
            if (what == role::run_properties) {
                mark_properties_depth_ = depth_;
            } else if (what == role::frame_properties) {
                const std::string_view drop_cap = wordprocessing_attribute(attributes, "dropCap");
                if (drop_cap == "drop" || drop_cap == "margin")
                    paragraphs_.back().runs_on = true;
            }
        } else if (mark_properties_depth_ != 0 && depth_ == mark_properties_depth_ + 1 &&
                   role_of_element(name, &gives) == role::deletion) {
            paragraphs_.back().runs_on = true;
        }
    }

    // Looks at the direct children of a run's properties for the fonts they name. A font named
    // through the theme (w:asciiTheme and the like, which win over the plain attribute) is no
    // symbol font.
    void read_run_property(const xml_name& name, std::span<const xml_attribute> attributes) {
        if (!is_wordprocessing(name.namespace_uri))
            return;
        run_fonts& fonts = runs_.back().fonts;
        if (name.local_name == "rFonts") {
            const auto named = [&](std::string_view font, std::string_view theme) {
                const std::string_view theme_font = wordprocessing_attribute(attributes, theme);
                return theme_font.empty() ? wordprocessing_attribute(attributes, font) : theme_font;
            };
            const auto font = [&](std::string_view font, std::string_view theme) {
                if (!wordprocessing_attribute(attributes, theme).empty())
                    return symbol_font::none;
                return symbol_font_named(wordprocessing_attribute(attributes, font));
            };
            fonts.ascii = font("ascii", "asciiTheme");
            fonts.high_ansi = font("hAnsi", "hAnsiTheme");
            fonts.east_asian = font("eastAsia", "eastAsiaTheme");
            fonts.complex_script = font("cs", "cstheme");
            // Word draws the whole run in the w:ascii font when w:ascii and w:hAnsi are the same
            // and w:eastAsia is Times New Roman, whatever the hint (MS-OI29500, 2.1.88).
            fonts.east_asian_hint = wordprocessing_attribute(attributes, "hint") == "eastAsia" &&
                                    !(named("eastAsia", "eastAsiaTheme") == "Times New Roman" &&
                                      named("ascii", "asciiTheme") == named("hAnsi", "hAnsiTheme"));
        } else if (name.local_name == "rtl" || name.local_name == "cs") {
            const std::string_view value = wordprocessing_attribute(attributes, "val");
            if (value != "0" && value != "false" && value != "off")
                fonts.complex_script_run = true;
        }
    }

    // role_of, worked out once for each identity of a name.
    role role_of_element(const xml_name& name, std::string_view* gives) {
        if (name.id < roles_by_id_.size() && roles_by_id_[name.id].known) {
            *gives = roles_by_id_[name.id].gives;
            return roles_by_id_[name.id].what;
        }
        if (name.id == 0 || name.id > xml_name_limit)
            return role_of(name, gives);
        if (name.id >= roles_by_id_.size())
            roles_by_id_.resize(std::min(
                std::max(2 * roles_by_id_.size(), std::size_t{name.id} + 1), xml_name_limit + 1));
        known_role& known = roles_by_id_[name.id];
        known.what = role_of(name, &known.gives);
        known.known = true;
        *gives = known.gives;
        return known.what;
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
    std::vector<role> roles_;
    // The role and the text of each name identity met, where known.
    struct known_role {
        bool known = false;
        role what = role::none;
        std::string_view gives;
    };
    std::vector<known_role> roles_by_id_;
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
