// The tokenizer's machine: its state, and the parts that both halves of it share. The lexing, in
// xml_tokenizer.cpp, goes through each piece from text to markup and back, and holds a token that
// a piece cuts until it is whole; the reading of tokens whole, in xml_tags.cpp, reads names, tags,
// instructions and references, and keeps the open elements. Only those two files include it.
#pragma once

#include "extraction/base/byte_blocks.hpp"
#include "extraction/base/same_bytes.hpp"
#include "extraction/xml/xml_front.hpp"
#include "extraction/xml/xml_names.hpp"
#include "extraction/xml/xml_namespace_scope.hpp"
#include "extraction/xml/xml_position.hpp"
#include "extraction/xml/xml_tokenizer.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace extraction {

// A name as scanned: where it is and where its colon is.
struct scanned_name {
    const char* begin = nullptr;
    std::size_t length = 0;
    std::size_t colon = std::string_view::npos;
    // The name's entry among the names known, where it has been looked up already.
    xml_qualified_names::resolved* known = nullptr;

    std::string_view text() const { return {begin, length}; }
    std::string_view prefix() const {
        return colon == std::string_view::npos ? std::string_view{}
                                               : std::string_view{begin, colon};
    }
    std::string_view local() const {
        return colon == std::string_view::npos
                   ? text()
                   : std::string_view{begin + colon + 1, length - colon - 1};
    }
};

// The names of the open elements, one after another. There is always room for a block beyond
// the last, so that a short name is copied and compared a block at a time.
class name_stack {
    using blocks = byte_blocks::chosen;
    static constexpr std::ptrdiff_t block_size = byte_blocks::block_size;

public:
    std::size_t size() const { return size_; }
    // The name from `offset` to the top.
    std::string_view from(std::size_t offset) const {
        return {bytes_.data() + offset, size_ - offset};
    }

    // Puts a name on top; the bytes from its start may be read up to readable_end. The names
    // together are never longer than xml_open_names_limit, and neither is the room, which is
    // zeroed as it grows.
    void push(std::string_view name, const char* readable_end) {
        const std::size_t needed = size_ + name.size() + block_size;
        if (bytes_.size() < needed)
            bytes_.resize(
                std::max(std::min(2 * bytes_.size(), xml_open_names_limit + block_size), needed));
        char* const to = bytes_.data() + size_;
        if (name.size() <= block_size && readable_end - name.data() >= block_size)
            std::memcpy(to, name.data(), block_size);
        else
            std::memcpy(to, name.data(), name.size());
        size_ += name.size();
    }

    void pop_to(std::size_t offset) { size_ = offset; }

    // Whether the bytes at p, which may be read up to readable_end, start with the name from
    // `offset` to the top.
    bool starts(const char* p, const char* readable_end, std::size_t offset) const {
        const std::size_t length = size_ - offset;
        const char* const name = bytes_.data() + offset;
        if (length <= block_size && readable_end - p >= block_size)
            return blocks::first(blocks::load(p) != blocks::load(name)) >= static_cast<int>(length);
        return static_cast<std::size_t>(readable_end - p) >= length &&
               same_bytes({p, length}, {name, length});
    }

private:
    std::vector<char> bytes_; // its size is the room, not the names'
    std::size_t size_ = 0;
};

// What "<!" starts, once enough of it is known.
enum class bang_kind { more, comment, cdata, doctype, other };

// What the handler is not handed of an attribute of the tag being read; attributes_ holds the
// rest, in the same order. Kept small: it is written for every attribute of every tag.
struct raw_attribute {
    const char* name;         // where the qualified name starts; its local name ends it
    bool declaration;         // xmlns or xmlns:prefix
    std::size_t value_offset; // where the value is decoded into the tokenizer's arena, or npos
    xml_qualified_names::resolved* known; // its name's entry, or nullptr past the caps
};

// ---------------------------------------------------------------------------------------------
// The machine

class xml_tokenizer::machine final : private xml_front::sink {
public:
    machine(xml_handler& handler, xml_shortcuts shortcuts);
    void feed(std::string_view bytes);
    void finish();

private:
    enum class state { text, comment, cdata, token };
    enum class token_kind { unknown, start_tag, end_tag, instruction, bang, reference };
    // What the byte after '<' starts.
    static token_kind markup_kind(char c) {
        return c == '/'   ? token_kind::end_tag
               : c == '?' ? token_kind::instruction
               : c == '!' ? token_kind::bang
                          : token_kind::start_tag;
    }

    struct open_element {
        std::size_t name_offset;  // in open_names_
        std::size_t local_offset; // where the local name starts in the name
        std::string_view uri;
        std::uint32_t id;
        bool ascii_name; // so that its end tag moves the position by its length
        std::size_t bindings_before;
    };

    // Lexing UTF-8 that ends on a character boundary (xml_tokenizer.cpp)
    void take(const char* p, const char* end) override;
    const char* lex_text(const char* p, const char* end);
    const char* lex_outside_root(const char* p, const char* end);
    const char* lex_comment(const char* p, const char* end);
    const char* lex_cdata(const char* p, const char* end);
    const char* lex_carried(const char* p, const char* end);
    const char* start_markup(const char* p, const char* end);
    const char* start_reference(const char* p, const char* end);
    const char* enter_bang(bang_kind kind, const char* at, const char* after);
    const char* carry(const char* p, const char* end, token_kind kind);
    bool at_part_start(const char* p) const {
        return offset_ + static_cast<std::uint64_t>(p - begin_) == 0;
    }
    void check_length(token_kind kind, std::size_t length, const char* start) const {
        if (length > (kind == token_kind::reference ? xml_reference_limit : xml_markup_limit))
            refuse_length(kind, start);
    }
    [[noreturn]] void refuse_length(token_kind kind, const char* start) const;
    const char* skip_utf8(const char* p, const char* end);
    std::string describe(const char* p, const char* end) const;
    void emit(const char* begin, const char* end);
    const char* end_line_at_carriage_return(const char* run, const char* cr, const char* end);

    // Reading tokens whole (xml_tags.cpp)
    const char* start_tag_in_piece(const char* p, const char* end);
    const char* read_end_tag(const char* p, const char* end);
    void read_whole_end_tag(const char* p, const char* end);
    void check_room_for_element(const char* tag) const {
        if ((open_.empty() && root_seen_) || open_.size() >= xml_depth_limit)
            refuse_element(tag);
    }
    [[noreturn]] void refuse_element(const char* tag) const;
    [[noreturn]] void refuse_names(const char* name) const;
    void hand_on_start(const scanned_name& name, const char* readable_end, std::string_view uri,
                       std::uint32_t id, std::span<const xml_attribute> attributes, bool empty,
                       std::size_t bindings_before);
    template <bool plain>
    [[gnu::always_inline]] const char* scan_start_tag(const char* p, const char* end,
                                                      const char* stop, scanned_name& name,
                                                      bool& empty);
    void read_start_tag(const char* p, const char* end);
    template <bool plain = false>
    const char* scan_name(const char* p, const char* end, const char* stop, scanned_name& name,
                          bool qualified);
    template <bool plain, bool attribute>
    const char* scan_known_name(const char* p, const char* end, const char* stop,
                                scanned_name& name, xml_qualified_names& names);
    const char* scan_rest_of_name(const char* p, const char* q, const char* end, std::size_t colon,
                                  scanned_name& name, bool qualified);
    const char* scan_name_start(const char* p, const char* end);
    void check_local_name(const scanned_name& name, const char* end) const;
    template <bool plain>
    const char* scan_value(const char* p, const char* end, std::string_view& value,
                           std::size_t& value_offset);
    void start_element(const char* tag, const scanned_name& name, bool empty,
                       const char* readable_end);
    void check_duplicates();
    void check_duplicates_by_bytes();
    void make_room_for_attributes();
    void resolve_attributes();
    void resolve_attribute_afresh(const raw_attribute& raw, xml_name& name);
    void check_duplicates_in_namespaces(const char* tag, std::size_t count);
    void check_duplicates_in_namespaces_by_bytes(const char* tag, std::size_t count);
    void parse_instruction(const char* p, const char* stop, bool at_start);
    std::string_view resolve_reference(const char* amp, const char* stop);
    void check_chars(const char* p, const char* end);

    void end_element();
    // The URI and identity of the name of an element whose tag starts at `tag`, readable up to
    // readable_end: looked up once for each qualified name while the bindings in scope stand.
    [[gnu::always_inline]] std::pair<std::string_view, std::uint32_t>
    resolve_element_name(const scanned_name& name, const char* tag, const char* readable_end) {
        xml_qualified_names::resolved* const known =
            name.known != nullptr ? name.known : element_names_.find(name.text(), readable_end);
        if (known != nullptr && known->generation == scope_.generation())
            return {known->uri, known->id};
        return resolve_afresh(name, tag, known);
    }
    std::pair<std::string_view, std::uint32_t>
    resolve_afresh(const scanned_name& name, const char* tag, xml_qualified_names::resolved* known);
    // The URI a prefix is bound to where `at` is; the empty prefix stands for the default
    // namespace, which may be none.
    [[gnu::always_inline]] std::string_view namespace_of(std::string_view prefix, const char* at) {
        if (const auto uri = scope_.uri_of(prefix))
            return *uri;
        fail(at, xml_status::undeclared_prefix, prefix);
    }

    // Errors (xml_tokenizer.cpp)
    xml_position position_of(const char* at) const;
    [[noreturn]] void fail(const char* at, xml_status status, std::string_view detail = {}) const;
    [[noreturn]] void fail_at_end(xml_status status) override;
    [[noreturn]] void fail_at_end(xml_status status, std::string_view detail) const;
    [[noreturn]] void fail_token(const char* at, xml_status status) const;

    xml_handler& handler_;
    const bool shortcuts_;
    xml_front front_{*this};

    // The input of the running lex call and the position at its start.
    const char* begin_ = nullptr;
    const char* end_ = nullptr;
    xml_position at_begin_;
    std::uint64_t offset_ = 0; // bytes lexed before begin_
    // Where the lexing is, as the refusals after this input need it. Nearly all markup is ASCII
    // without a line end, and moves a position only by its length: the lexer counts only what
    // it meets that is not, so the position is worked out from the lengths passed over without
    // a look at each byte. position_ stands for counted_, which lags behind the lexer, and for
    // the whole input once it is lexed.
    xml_position position_;
    const char* counted_ = nullptr;
    // Moves position_ over the bytes from counted_ to `from`, which are ASCII and no line ends,
    // and over those from there to `upto`, which may be anything.
    void count(const char* from, const char* upto) {
        assert(counted_ <= from && from <= upto);
        pass_plain(from);
        advance(position_, from, upto);
        counted_ = upto;
    }
    void pass_plain(const char* to) {
        if (to != counted_) {
            position_.column += static_cast<std::uint64_t>(to - counted_);
            position_.after_cr = false;
            counted_ = to;
        }
    }

    state state_ = state::text;
    bool skip_lf_ = false;          // a CR ended the last input: a LF that follows is its pair
    std::size_t text_brackets_ = 0; // ']' that ended the last input, in text
    std::size_t carried_brackets_ = 0;
    int dashes_ = 0;         // '-' just read in a comment
    int cdata_brackets_ = 0; // ']' just read in a CDATA section, not yet handed on

    // A token held across pieces: its bytes so far, where it began and how far its end is found.
    std::string carry_;
    token_kind token_kind_ = token_kind::unknown;
    xml_position token_position_;
    const char* carried_from_ = nullptr; // in this piece, until token_position_ is known
    bool token_at_start_ = false;
    char tag_quote_ = 0;
    bool after_question_ = false;

    // The last byte of the piece being lexed that no name goes on with, if it is among the
    // piece's last name_stop_search bytes; nullptr otherwise.
    static constexpr std::ptrdiff_t name_stop_search = 64;
    const char* name_stop_ = nullptr;

    // The attributes of the tag being read: the first attribute_count_ of each list. The lists are
    // room that only grows, so that an attribute is put in place without a call.
    std::vector<raw_attribute> raw_attributes_;
    std::size_t attribute_count_ = 0;
    std::size_t attribute_room_ = 0; // the lists' size
    std::string values_;
    std::vector<xml_attribute> attributes_;
    std::size_t declarations_ = 0; // among raw_attributes_
    // Whether their names' namespaces and identities were resolved as the tag was scanned.
    bool attributes_resolved_ = false;
    bool decoded_values_ = false; // some of them
    // The tags read with more than one attribute, which stamp the names met in them; and for
    // each identity an attribute has (by its number), where it was last met.
    std::uint64_t tags_ = 0;
    struct identity_met {
        std::uint64_t tag = 0;
        std::size_t place = 0;
    };
    std::vector<identity_met> identities_met_;
    std::vector<std::pair<std::string_view, std::size_t>> sorted_;
    std::vector<std::pair<std::string_view, std::string_view>> sorted_names_;
    char reference_text_[4];

    xml_namespace_scope scope_;
    xml_qualified_names element_names_;
    xml_qualified_names attribute_names_;
    xml_name_ids name_ids_;
    std::vector<open_element> open_;
    name_stack open_names_;
    bool root_seen_ = false;
};
} // namespace extraction
