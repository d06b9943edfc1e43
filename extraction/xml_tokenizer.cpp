#include "extraction/xml_tokenizer.hpp"

#include "extraction/ascii.hpp"
#include "extraction/byte_blocks.hpp"
#include "extraction/same_bytes.hpp"
#include "extraction/utf8.hpp"
#include "extraction/xml_front.hpp"
#include "extraction/xml_namespace_scope.hpp"
#include "extraction/xml_position.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace extraction {

namespace {

using namespace std::string_view_literals;

// ---------------------------------------------------------------------------------------------
// Finding bytes many at a time

using blocks = byte_blocks::chosen;
constexpr std::ptrdiff_t block_size = byte_blocks::block_size;
using byte_blocks::find_first;

// The first byte at or after p that is a control character, not ASCII, or one of a, b and d;
// or end. Everything skipped is a character that needs no further look.
const char* skip_plain(const char* p, const char* end, char a, char b, char d) {
    const auto ua = static_cast<unsigned char>(a);
    const auto ub = static_cast<unsigned char>(b);
    const auto ud = static_cast<unsigned char>(d);
    return find_first(p, end, [=](auto bytes) {
        return (bytes - 0x20 >= 0x60) | (bytes == ua) | (bytes == ub) | (bytes == ud);
    });
}

// The first of a, b and d at or after p, or end.
const char* find_any(const char* p, const char* end, char a, char b, char d) {
    const auto ua = static_cast<unsigned char>(a);
    const auto ub = static_cast<unsigned char>(b);
    const auto ud = static_cast<unsigned char>(d);
    return find_first(p, end,
                      [=](auto bytes) { return (bytes == ua) | (bytes == ub) | (bytes == ud); });
}

const char* find_byte(const char* p, const char* end, char c) {
    const void* found = std::memchr(p, c, static_cast<std::size_t>(end - p));
    return found != nullptr ? static_cast<const char*>(found) : end;
}

// Just past the '>' that ends a start tag, looked for from p with `quote` the quote of a value
// p is in (0 for none); nullptr when end comes first, with `quote` as it is there.
const char* find_tag_end(const char* p, const char* end, char& quote) {
    while (p < end) {
        if (quote != 0) {
            p = find_byte(p, end, quote);
            if (p < end) {
                quote = 0;
                ++p;
            }
        } else {
            p = find_any(p, end, '>', '"', '\'');
            if (p < end) {
                if (*p == '>')
                    return p + 1;
                quote = *p++;
            }
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Characters

using utf8::decoded;

decoded decode_utf8(const char* p, const char* end) {
    return utf8::decode({p, static_cast<std::size_t>(end - p)});
}

bool is_xml_char(char32_t c) {
    if (c < 0x20)
        return c == '\t' || c == '\n' || c == '\r';
    return c <= 0xD7FF || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Name characters as XML 1.0 (fifth edition) has them.
constexpr bool is_name_start(char32_t c) {
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
           (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0xEFFFF);
}

constexpr bool is_name_char(char32_t c) {
    return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

constexpr std::array<bool, 128> ascii_table(bool (*test)(char32_t)) {
    std::array<bool, 128> table{};
    for (char32_t c = 0; c < 128; ++c)
        table[c] = test(c);
    return table;
}

const std::array<bool, 128> ascii_name_start = ascii_table(&is_name_start);
const std::array<bool, 128> ascii_name_char = ascii_table(&is_name_char);

// What a byte after a name's first character is to the name, so that one look tells the common
// case: a byte that goes on with it.
enum class name_byte : unsigned char { in_name, ends_name, colon, not_ascii };

constexpr std::array<name_byte, 256> name_byte_table() {
    std::array<name_byte, 256> table{};
    for (char32_t c = 0; c < 256; ++c)
        table[c] = c >= 0x80         ? name_byte::not_ascii
                   : c == ':'        ? name_byte::colon
                   : is_name_char(c) ? name_byte::in_name
                                     : name_byte::ends_name;
    return table;
}

constexpr std::array<name_byte, 256> name_bytes = name_byte_table();

// The ASCII bytes a name, or the local part of a qualified one, may start with.
constexpr std::array<bool, 256> local_start_table() {
    std::array<bool, 256> table{};
    for (char32_t c = 0; c < 128; ++c)
        table[c] = is_name_start(c) && c != ':';
    return table;
}

constexpr std::array<bool, 256> local_starts = local_start_table();

// Bytes that may stand between '&' and ';': name characters, '#' and anything not ASCII (checked
// once the reference is whole).
bool is_reference_byte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || ascii_name_char[u] || c == '#';
}

std::string code_point_text(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

// A name as scanned: where it is and where its colon is.
struct scanned_name {
    const char* begin = nullptr;
    std::size_t length = 0;
    std::size_t colon = std::string_view::npos;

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

// Skips the bytes from q that go on with a name and are ASCII. `stop` is a byte before end that
// no name goes on with, or nullptr: from before it, the bytes are skipped without looking out
// for end.
[[gnu::always_inline]] inline const char* skip_name_bytes(const char* q, const char* end,
                                                          const char* stop) {
    const auto in_name = [](char c) {
        return name_bytes[static_cast<unsigned char>(c)] == name_byte::in_name;
    };
    if (stop != nullptr && q <= stop) {
        while (in_name(*q))
            ++q;
    } else {
        while (q < end && in_name(*q))
            ++q;
    }
    return q;
}

// Skips the bytes from q that may stand in a reference.
const char* skip_reference_bytes(const char* q, const char* end) {
    while (q < end && is_reference_byte(*q))
        ++q;
    return q;
}

// The names of the open elements, one after another. There is always room for a block beyond
// the last, so that a short name is copied and compared a block at a time.
class name_stack {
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

// Whether an attribute is a namespace declaration: xmlns or xmlns:prefix.
bool is_declaration(const scanned_name& name) {
    return name.begin[0] == 'x' && (name.length == 5 || name.colon == 5) &&
           std::memcmp(name.begin, "xmlns", 5) == 0;
}

// What "<!" starts, once enough of it is known.
enum class bang_kind { more, comment, cdata, doctype, other };

bang_kind classify_bang(std::string_view markup) {
    for (const auto& [start, result] :
         {std::pair{"<!--"sv, bang_kind::comment}, std::pair{"<![CDATA["sv, bang_kind::cdata},
          std::pair{"<!DOCTYPE"sv, bang_kind::doctype}}) {
        if (markup.size() >= start.size() ? markup.starts_with(start) : start.starts_with(markup))
            return markup.size() >= start.size() ? result : bang_kind::more;
    }
    return bang_kind::other;
}

// Few attributes are compared pair by pair, many sorted, so that no tag costs more than n log n.
constexpr std::size_t few_attributes = 16;

// What the handler is not handed of an attribute of the tag being read; attributes_ holds the
// rest, in the same order. Kept small: it is written for every attribute of every tag.
struct raw_attribute {
    const char* name;         // where the qualified name starts; its local name ends it
    bool declaration;         // xmlns or xmlns:prefix
    std::size_t value_offset; // where the value is decoded into the tokenizer's arena, or npos
};

// The qualified name and the prefix of an attribute, from its record and its local name.
std::string_view qualified_name(const raw_attribute& raw, const xml_attribute& attribute) {
    const std::string_view local = attribute.name.local_name;
    return {raw.name, static_cast<std::size_t>(local.data() + local.size() - raw.name)};
}

std::string_view prefix_of(const raw_attribute& raw, const xml_attribute& attribute) {
    const char* const local = attribute.name.local_name.data();
    return local == raw.name
               ? std::string_view{}
               : std::string_view{raw.name, static_cast<std::size_t>(local - 1 - raw.name)};
}

} // namespace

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
        std::size_t bindings_before;
    };

    // Lexing UTF-8 that ends on a character boundary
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

    // Tokens
    const char* start_tag_in_piece(const char* p, const char* end);
    const char* read_end_tag(const char* p, const char* end);
    void check_room_for_element(const char* tag) const {
        if ((open_.empty() && root_seen_) || open_.size() >= xml_depth_limit)
            refuse_element(tag);
    }
    [[noreturn]] void refuse_element(const char* tag) const;
    [[noreturn]] void refuse_names(const char* name) const;
    void hand_on_start(const scanned_name& name, const char* readable_end, std::string_view uri,
                       std::span<const xml_attribute> attributes, bool empty,
                       std::size_t bindings_before);
    template <bool plain>
    const char* scan_start_tag(const char* p, const char* end, const char* stop, scanned_name& name,
                               bool& empty);
    void read_start_tag(const char* p, const char* end);
    template <bool plain = false>
    const char* scan_name(const char* p, const char* end, const char* stop, scanned_name& name,
                          bool qualified);
    const char* scan_rest_of_name(const char* p, const char* q, const char* end, std::size_t colon,
                                  scanned_name& name, bool qualified);
    const char* scan_name_start(const char* p, const char* end);
    void check_local_name(const scanned_name& name, const char* end) const;
    template <bool plain>
    const char* scan_value(const char* p, const char* end, std::string_view& value,
                           std::size_t& value_offset);
    void start_element(const char* tag, const scanned_name& name, bool empty,
                       const char* readable_end);
    bool check_duplicates();
    void make_room_for_attributes();
    bool check_many_duplicates();
    void parse_instruction(const char* p, const char* stop, bool at_start);
    std::string_view resolve_reference(const char* amp, const char* stop);
    void check_chars(const char* p, const char* end);

    void end_element();
    // The URI a prefix is bound to where `at` is; the empty prefix stands for the default
    // namespace, which may be none.
    [[gnu::always_inline]] std::string_view namespace_of(std::string_view prefix, const char* at) {
        if (const auto uri = scope_.uri_of(prefix))
            return *uri;
        fail(at, xml_status::undeclared_prefix, prefix);
    }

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
    xml_position position_;    // after everything lexed
    std::uint64_t offset_ = 0; // bytes lexed before begin_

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
    bool decoded_values_ = false;  // some of them
    std::vector<std::pair<std::string_view, std::size_t>> sorted_;
    std::vector<std::pair<std::string_view, std::string_view>> sorted_names_;
    char reference_text_[4];

    xml_namespace_scope scope_;
    std::vector<open_element> open_;
    name_stack open_names_;
    bool root_seen_ = false;
};

xml_tokenizer::machine::machine(xml_handler& handler, xml_shortcuts shortcuts)
    : handler_(handler)
    , shortcuts_(shortcuts == xml_shortcuts::on) {}

void xml_tokenizer::machine::feed(std::string_view bytes) {
    front_.feed(bytes);
}

void xml_tokenizer::machine::finish() {
    front_.finish();
    switch (state_) {
    case state::token:
        switch (token_kind_) {
        case token_kind::start_tag:
        case token_kind::end_tag:
        case token_kind::unknown:
            fail_at_end(xml_status::ends_inside_tag);
        case token_kind::instruction:
            fail_at_end(xml_status::ends_inside_instruction);
        case token_kind::reference:
            fail_at_end(xml_status::ends_inside_reference);
        case token_kind::bang:
            fail_at_end(xml_status::ends_inside_markup);
        }
        break;
    case state::comment:
        fail_at_end(xml_status::ends_inside_comment);
    case state::cdata:
        fail_at_end(xml_status::ends_inside_cdata);
    case state::text:
        break;
    }
    if (!open_.empty()) {
        const open_element& element = open_.back();
        fail_at_end(xml_status::element_not_closed, open_names_.from(element.name_offset));
    }
    if (!root_seen_)
        fail_at_end(xml_status::no_element);
}

// ---------------------------------------------------------------------------------------------
// Lexing

void xml_tokenizer::machine::take(const char* p, const char* end) {
    if (p == end)
        return;
    begin_ = p;
    end_ = end;
    at_begin_ = position_;
    // Looked for among the last bytes only: a piece that ends in a long run of name bytes (a
    // long text or comment) would otherwise be read once more from its end.
    name_stop_ = nullptr;
    for (const char* q = end; q != p && end - q < name_stop_search; --q) {
        if (name_bytes[static_cast<unsigned char>(q[-1])] != name_byte::in_name) {
            name_stop_ = q - 1;
            break;
        }
    }
    carried_brackets_ = std::exchange(text_brackets_, 0);
    if (std::exchange(skip_lf_, false) && (state_ == state::text || state_ == state::cdata) &&
        *p == '\n')
        ++p;
    if (state_ == state::text && carried_brackets_ >= 2 && p < end && *p == '>' && !open_.empty())
        fail(p, xml_status::cdata_end_in_text);
    while (p < end) {
        switch (state_) {
        case state::text:
            p = lex_text(p, end);
            break;
        case state::comment:
            p = lex_comment(p, end);
            break;
        case state::cdata:
            p = lex_cdata(p, end);
            break;
        case state::token:
            p = lex_carried(p, end);
            break;
        }
    }
    // The position of a token carried to the next piece is taken on the way, rather than
    // counted from the start of the piece once more.
    if (carried_from_ != nullptr) {
        advance(position_, begin_, carried_from_);
        token_position_ = position_;
        advance(position_, carried_from_, end);
        carried_from_ = nullptr;
    } else {
        advance(position_, begin_, end);
    }
    offset_ += static_cast<std::uint64_t>(end - begin_);
}

void xml_tokenizer::machine::emit(const char* begin, const char* end) {
    if (begin != end)
        handler_.on_characters({begin, static_cast<std::size_t>(end - begin)});
}

// Hands out the characters from `run` up to the CR at `cr` and a LF for the line end, which a
// CR LF pair and a lone CR both are; a LF that the next piece may start with is remembered.
// Returns where the characters go on.
const char* xml_tokenizer::machine::end_line_at_carriage_return(const char* run, const char* cr,
                                                                const char* end) {
    emit(run, cr);
    handler_.on_characters("\n");
    const char* p = cr + 1;
    if (p == end)
        skip_lf_ = true;
    else if (*p == '\n')
        ++p;
    return p;
}

const char* xml_tokenizer::machine::skip_utf8(const char* p, const char* end) {
    while (p < end && static_cast<unsigned char>(*p) >= 0x80) {
        const decoded character = decode_utf8(p, end);
        if (character.length == 0)
            fail(p, xml_status::not_utf8);
        if (!is_xml_char(character.code))
            fail(p, xml_status::character_not_allowed, code_point_text(character.code));
        p += character.length;
    }
    return p;
}

// The character at p in words.
std::string xml_tokenizer::machine::describe(const char* p, const char* end) const {
    const decoded character = decode_utf8(p, end);
    if (character.length == 0)
        fail(p, xml_status::not_utf8);
    if (character.code > 0x20 && character.code < 0x7F)
        return {'\'', static_cast<char>(character.code), '\''};
    std::string words = "the character ";
    words += code_point_text(character.code);
    return words;
}

const char* xml_tokenizer::machine::lex_text(const char* p, const char* end) {
    if (open_.empty())
        return lex_outside_root(p, end);
    const char* run = p;
    while (true) {
        // Between two tags there is most often no text at all.
        if (p == end || *p != '<')
            p = skip_plain(p, end, '<', '&', ']');
        if (p == end)
            break;
        const auto c = static_cast<unsigned char>(*p);
        if (c == '<' || c == '&') {
            emit(run, p);
            // Tags, nearly all markup, go straight to their readers: start_markup, which tells
            // the rest, would cost every tag a call more.
            const token_kind kind = c == '&'      ? token_kind::reference
                                    : end - p < 2 ? token_kind::unknown
                                                  : markup_kind(p[1]);
            p = kind == token_kind::reference   ? start_reference(p, end)
                : kind == token_kind::start_tag ? start_tag_in_piece(p, end)
                : kind == token_kind::end_tag   ? read_end_tag(p, end)
                                                : start_markup(p, end);
            // Most markup is a tag between texts: the next text is read here, without a trip
            // through lex.
            if (state_ != state::text || open_.empty() || p == end)
                return p;
            run = p;
            continue;
        }
        if (c == ']') {
            std::size_t brackets = p == begin_ ? carried_brackets_ : 0;
            for (; p < end && *p == ']'; ++p)
                ++brackets;
            if (p == end)
                text_brackets_ = brackets;
            else if (*p == '>' && brackets >= 2)
                fail(p, xml_status::cdata_end_in_text);
        } else if (c == '\r') {
            p = end_line_at_carriage_return(run, p, end);
            run = p;
        } else if (c == '\t' || c == '\n') {
            ++p;
        } else if (c < 0x20) {
            fail(p, xml_status::character_not_allowed, code_point_text(c));
        } else {
            p = skip_utf8(p, end);
        }
    }
    emit(run, p);
    return p;
}

const char* xml_tokenizer::machine::lex_outside_root(const char* p, const char* end) {
    for (; p < end; ++p) {
        if (*p == '<')
            return start_markup(p, end);
        if (!is_space(*p))
            fail(p, root_seen_ ? xml_status::text_after_root : xml_status::text_before_root);
    }
    return p;
}

const char* xml_tokenizer::machine::lex_comment(const char* p, const char* end) {
    while (p < end) {
        if (dashes_ == 2) {
            if (*p != '>')
                fail(p, xml_status::double_dash_in_comment);
            dashes_ = 0;
            state_ = state::text;
            return p + 1;
        }
        if (*p == '-') {
            ++dashes_;
            ++p;
            continue;
        }
        dashes_ = 0;
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x80)
            p = skip_utf8(p, end);
        else if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r')
            p = skip_plain(p + 1, end, '-', '-', '-');
        else
            fail(p, xml_status::character_not_allowed, code_point_text(c));
    }
    return p;
}

const char* xml_tokenizer::machine::lex_cdata(const char* p, const char* end) {
    const char* run = p;
    while (p < end) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == ']') {
            emit(run, p);
            if (cdata_brackets_ == 2)
                handler_.on_characters("]");
            else
                ++cdata_brackets_;
            run = ++p;
            continue;
        }
        if (c == '>' && cdata_brackets_ == 2) {
            cdata_brackets_ = 0;
            state_ = state::text;
            return p + 1;
        }
        if (cdata_brackets_ != 0) {
            handler_.on_characters(
                std::string_view("]]", static_cast<std::size_t>(cdata_brackets_)));
            cdata_brackets_ = 0;
        }
        if (c == '\r') {
            p = end_line_at_carriage_return(run, p, end);
            run = p;
        } else if (c >= 0x80) {
            p = skip_utf8(p, end);
        } else if (c >= 0x20 || c == '\t' || c == '\n') {
            p = skip_plain(p + 1, end, ']', ']', ']');
        } else {
            fail(p, xml_status::character_not_allowed, code_point_text(c));
        }
    }
    emit(run, p);
    return p;
}

// Markup at p.
const char* xml_tokenizer::machine::start_markup(const char* p, const char* end) {
    if (end - p < 2)
        return carry(p, end, token_kind::unknown);
    switch (markup_kind(p[1])) {
    case token_kind::end_tag:
        return read_end_tag(p, end);
    case token_kind::instruction:
        for (const char* q = find_byte(p + 2, end, '?'); q < end; q = find_byte(q + 1, end, '?')) {
            if (q + 1 < end && q[1] == '>') {
                check_length(token_kind::instruction, static_cast<std::size_t>(q + 2 - p), p);
                parse_instruction(p, q + 2, at_part_start(p));
                return q + 2;
            }
        }
        return carry(p, end, token_kind::instruction);
    case token_kind::bang: {
        const std::string_view markup(
            p, static_cast<std::size_t>(std::min<std::ptrdiff_t>(end - p, 9)));
        const bang_kind kind = classify_bang(markup);
        if (kind == bang_kind::more)
            return carry(p, end, token_kind::bang);
        return enter_bang(kind, p, p + (kind == bang_kind::comment ? 4 : 9));
    }
    default:
        return start_tag_in_piece(p, end);
    }
}

// A start tag at p in this piece. A plain one, nearly every tag, is read in one pass. Any other
// is read as a tag carried over pieces is: its end found first, then the tag read whole, so that
// where the pieces are cut never changes what is read or how it is refused.
const char* xml_tokenizer::machine::start_tag_in_piece(const char* p, const char* end) {
    if (shortcuts_) {
        scanned_name name;
        bool empty = false;
        if (const char* const after = scan_start_tag<true>(p, end, name_stop_, name, empty)) {
            check_length(token_kind::start_tag, static_cast<std::size_t>(after - p), p);
            start_element(p, name, empty, end);
            return after;
        }
    }
    char quote = 0;
    const char* const stop = find_tag_end(p + 1, end, quote);
    if (stop == nullptr) {
        carry(p, end, token_kind::start_tag);
        tag_quote_ = quote;
        return end;
    }
    check_length(token_kind::start_tag, static_cast<std::size_t>(stop - p), p);
    read_start_tag(p, stop);
    return stop;
}

// An end tag at p in this piece, or carried and whole from p to end. The name of the element it
// closes is looked for first: nearly every end tag spells it with nothing after it.
const char* xml_tokenizer::machine::read_end_tag(const char* p, const char* end) {
    if (shortcuts_ && !open_.empty()) {
        const open_element& element = open_.back();
        const std::size_t length = open_names_.size() - element.name_offset;
        if (static_cast<std::size_t>(end - p) > length + 2 && p[2 + length] == '>' &&
            open_names_.starts(p + 2, end, element.name_offset)) {
            check_length(token_kind::end_tag, length + 3, p);
            handler_.on_end_element(
                {element.uri, open_names_.from(element.name_offset).substr(element.local_offset)});
            end_element();
            return p + length + 3;
        }
    }
    const char* const close = find_byte(p + 2, end, '>');
    if (close == end)
        return carry(p, end, token_kind::end_tag);
    check_length(token_kind::end_tag, static_cast<std::size_t>(close + 1 - p), p);
    scanned_name name;
    const char* q = scan_name(p + 2, close + 1, close, name, true);
    while (is_space(*q))
        ++q;
    if (*q != '>')
        fail(q, xml_status::character_in_end_tag);
    if (open_.empty())
        fail(p, xml_status::end_tag_without_start);
    const open_element& element = open_.back();
    if (open_names_.from(element.name_offset) != name.text())
        fail(p + 2, xml_status::mismatched_tag);
    handler_.on_end_element({element.uri, name.local()});
    end_element();
    return close + 1;
}

// Goes into what "<!" started; `at` is where it is in this piece, or nullptr for markup carried
// from an earlier one.
const char* xml_tokenizer::machine::enter_bang(bang_kind kind, const char* at, const char* after) {
    switch (kind) {
    case bang_kind::comment:
        state_ = state::comment;
        dashes_ = 0;
        return after;
    case bang_kind::cdata:
        if (open_.empty())
            fail_token(at, xml_status::cdata_outside_root);
        state_ = state::cdata;
        cdata_brackets_ = 0;
        return after;
    case bang_kind::doctype:
        fail_token(at, xml_status::document_type_declaration);
    case bang_kind::more:
    case bang_kind::other:
        break;
    }
    fail_token(at, xml_status::unknown_markup);
}

const char* xml_tokenizer::machine::start_reference(const char* p, const char* end) {
    const char* const q = skip_reference_bytes(p + 1, end);
    if (q == end)
        return carry(p, end, token_kind::reference);
    check_length(token_kind::reference, static_cast<std::size_t>(q - p), p);
    if (*q != ';')
        fail(q, xml_status::ampersand_without_reference);
    const std::string_view text = resolve_reference(p, q + 1);
    handler_.on_characters(text);
    return q + 1;
}

// Keeps the start of a token that the piece cuts, and how far its end has been looked for.
const char* xml_tokenizer::machine::carry(const char* p, const char* end, token_kind kind) {
    check_length(kind, static_cast<std::size_t>(end - p), p);
    carried_from_ = p;
    token_at_start_ = at_part_start(p);
    carry_.assign(p, end);
    token_kind_ = kind;
    state_ = state::token;
    tag_quote_ = 0;
    after_question_ = false;
    if (kind == token_kind::instruction) {
        after_question_ = end - p > 2 && end[-1] == '?';
    }
    return end;
}

// Refuses a token longer than its cap, wherever the pieces cut it: check_length looks at the
// same length whether the token lies in one piece or is carried. `start` is where it begins in
// this piece, or nullptr for a token carried from an earlier one.
void xml_tokenizer::machine::refuse_length(token_kind kind, const char* start) const {
    fail_token(start, kind == token_kind::reference     ? xml_status::reference_too_long
                      : kind == token_kind::instruction ? xml_status::instruction_too_long
                                                        : xml_status::tag_too_long);
}

// Goes on with a token held from an earlier piece: finds its end, then reads it whole.
const char* xml_tokenizer::machine::lex_carried(const char* p, const char* end) {
    if (token_kind_ == token_kind::unknown) {
        token_kind_ = markup_kind(*p);
        // For a start tag the byte is its name, or what stands in its place: looked at for the
        // end like the rest of the tag.
        if (token_kind_ == token_kind::start_tag)
            return p;
        carry_.push_back(*p);
        return p + 1;
    }
    if (token_kind_ == token_kind::bang) {
        carry_.push_back(*p);
        const bang_kind kind = classify_bang(carry_);
        if (kind == bang_kind::more)
            return p + 1;
        carry_.clear();
        return enter_bang(kind, nullptr, p + 1);
    }

    const char* stop = nullptr; // just past the token's end, once found
    const char* q = p;
    switch (token_kind_) {
    case token_kind::start_tag:
        stop = find_tag_end(q, end, tag_quote_);
        break;
    case token_kind::end_tag:
        q = find_byte(q, end, '>');
        if (q < end)
            stop = q + 1;
        break;
    case token_kind::instruction:
        if (after_question_ && *q == '>') {
            stop = q + 1;
            break;
        }
        after_question_ = false;
        for (q = find_byte(q, end, '?'); q < end; q = find_byte(q + 1, end, '?')) {
            if (q + 1 == end) {
                after_question_ = true;
                break;
            }
            if (q[1] == '>') {
                stop = q + 2;
                break;
            }
        }
        break;
    case token_kind::reference:
        q = skip_reference_bytes(q, end);
        if (q < end) {
            check_length(token_kind_, carry_.size() + static_cast<std::size_t>(q - p), nullptr);
            if (*q != ';')
                fail(q, xml_status::ampersand_without_reference);
            stop = q + 1;
        }
        break;
    case token_kind::unknown:
    case token_kind::bang:
        break;
    }
    const char* const upto = stop != nullptr ? stop : end;
    check_length(token_kind_, carry_.size() + static_cast<std::size_t>(upto - p), nullptr);
    carry_.append(p, upto);
    if (stop == nullptr)
        return end;

    state_ = state::text;
    const char* const token = carry_.data();
    const char* const token_end = token + carry_.size();
    switch (token_kind_) {
    case token_kind::start_tag:
        read_start_tag(token, token_end);
        break;
    case token_kind::end_tag:
        read_end_tag(token, token_end);
        break;
    case token_kind::instruction:
        parse_instruction(token, token_end, token_at_start_);
        break;
    case token_kind::reference:
        handler_.on_characters(resolve_reference(token, token_end));
        break;
    case token_kind::unknown:
    case token_kind::bang:
        break;
    }
    // A huge token's buffer is given back rather than kept for the rest of the part.
    if (carry_.capacity() > (std::size_t{1} << 20))
        std::string().swap(carry_);
    else
        carry_.clear();
    return stop;
}

// ---------------------------------------------------------------------------------------------
// Tokens, whole

// Scans a name at p. Returns just past it, or nullptr when end cuts it. A plain scan takes only a
// name that is ASCII with at most one ':' that has a name on both sides, nearly every name, and
// returns nullptr for any other, refusing nothing. `stop` is as skip_name_bytes has it.
template <bool plain>
[[gnu::always_inline]] inline const char*
xml_tokenizer::machine::scan_name(const char* p, const char* end, const char* stop,
                                  scanned_name& name, bool qualified) {
    if (p == end)
        return nullptr;
    const auto starts_local = [](char c) { return local_starts[static_cast<unsigned char>(c)]; };
    std::size_t colon = std::string_view::npos;
    const char* q = p + 1;
    if (starts_local(*p)) {
        // Nearly every name is read whole here.
        q = skip_name_bytes(q, end, stop);
        if (q < end && *q == ':' && q + 1 < end && starts_local(q[1])) {
            colon = static_cast<std::size_t>(q - p);
            q = skip_name_bytes(q + 2, end, stop);
        }
        if (q < end && name_bytes[static_cast<unsigned char>(*q)] == name_byte::ends_name) {
            name = {p, static_cast<std::size_t>(q - p), colon};
            return q;
        }
        if (plain)
            return nullptr;
    } else {
        if (plain)
            return nullptr;
        if (*p == ':')
            colon = 0;
        else
            q = scan_name_start(p, end);
    }
    return scan_rest_of_name(p, q, end, colon, name, qualified);
}

// Goes on with a name from p that is scanned up to q, with its colon where `colon` says.
const char* xml_tokenizer::machine::scan_rest_of_name(const char* p, const char* q, const char* end,
                                                      std::size_t colon, scanned_name& name,
                                                      bool qualified) {
    name.begin = p;
    name.colon = colon;
    while (q < end) {
        const name_byte kind = name_bytes[static_cast<unsigned char>(*q)];
        if (kind == name_byte::in_name) {
            ++q;
            continue;
        }
        if (kind == name_byte::ends_name)
            break;
        if (kind == name_byte::colon) {
            if (name.colon == std::string_view::npos)
                name.colon = static_cast<std::size_t>(q - p);
            else if (qualified)
                fail(p, xml_status::name_with_two_colons);
            ++q;
            continue;
        }
        const decoded character = decode_utf8(q, end);
        if (character.length == 0)
            fail(q, xml_status::not_utf8);
        if (!is_name_char(character.code))
            break;
        q += character.length;
    }
    if (q == end)
        return nullptr;
    name.length = static_cast<std::size_t>(q - p);
    if (qualified && name.colon != std::string_view::npos)
        check_local_name(name, q);
    return q;
}

// Just past the first character of a name at p that is not ASCII, or not where a local name
// may start; refused where it may not start a name.
const char* xml_tokenizer::machine::scan_name_start(const char* p, const char* end) {
    const decoded first = decode_utf8(p, end);
    if (first.length == 0)
        fail(p, xml_status::not_utf8);
    if (!is_name_start(first.code)) {
        if (is_name_char(first.code))
            fail(p, xml_status::bad_name_start, describe(p, end));
        fail(p, xml_status::not_a_name, describe(p, end));
    }
    return p + first.length;
}

// Refuses a qualified name, scanned up to end, whose prefix or local name is no name.
void xml_tokenizer::machine::check_local_name(const scanned_name& name, const char* end) const {
    if (name.colon == 0 || name.colon + 1 == name.length)
        fail(name.begin, xml_status::empty_prefix_or_local_name, name.text());
    const char* const local = name.begin + name.colon + 1;
    const auto first = static_cast<unsigned char>(*local);
    if (first < 0x80 ? !ascii_name_start[first] : !is_name_start(decode_utf8(local, end).code))
        fail(name.begin, xml_status::bad_local_name_start, name.text());
}

// Scans a quoted value at p, decoding it where it needs it. Returns just past the closing quote,
// or nullptr when end cuts the value. A plain scan takes only a value that needs no decoding
// and is ASCII, and returns nullptr for any other, refusing nothing.
template <bool plain>
const char* xml_tokenizer::machine::scan_value(const char* p, const char* end,
                                               std::string_view& value, std::size_t& value_offset) {
    const char quote = *p++;
    const char* const begin = p;
    p = skip_plain(p, end, quote, '&', '<');
    if (p < end && *p == quote) {
        value = {begin, static_cast<std::size_t>(p - begin)};
        return p + 1;
    }
    if (plain)
        return nullptr;
    const char* run = begin;
    bool decoding = false;
    const auto start_decoding = [&](const char* upto) {
        if (!decoding) {
            value_offset = values_.size();
            decoding = true;
            decoded_values_ = true;
        }
        values_.append(run, upto);
    };
    while (true) {
        if (p == end)
            return nullptr;
        const auto c = static_cast<unsigned char>(*p);
        if (c == static_cast<unsigned char>(quote))
            break;
        if (c >= 0x80) {
            p = skip_utf8(p, end);
        } else {
            switch (c) {
            case '<':
                fail(p, xml_status::lt_in_attribute_value);
            case '&': {
                const char* const q = skip_reference_bytes(p + 1, end);
                if (q == end)
                    return nullptr;
                if (*q != ';')
                    fail(q, xml_status::ampersand_without_reference);
                start_decoding(p);
                values_.append(resolve_reference(p, q + 1));
                p = q + 1;
                break;
            }
            case '\r':
                if (p + 1 == end)
                    return nullptr;
                start_decoding(p);
                values_.push_back(' ');
                p += p[1] == '\n' ? 2 : 1;
                break;
            case '\t':
            case '\n':
                start_decoding(p);
                values_.push_back(' ');
                ++p;
                break;
            default:
                fail(p, xml_status::character_not_allowed, code_point_text(c));
            }
            run = p;
        }
        p = skip_plain(p, end, quote, '&', '<');
    }
    // A decoded value's view is made afresh once the arena no longer grows.
    if (decoding) {
        values_.append(run, p);
        value = {values_.data() + value_offset, values_.size() - value_offset};
    } else {
        value = {begin, static_cast<std::size_t>(p - begin)};
    }
    return p + 1;
}

// Scans a start tag at p into its name, attributes_ and raw_attributes_, and whether it is empty.
// Returns just past its '>', or nullptr when end cuts it; nothing reaches the handler. A plain scan
// takes only a tag of the kind nearly every tag is: names and values as the plain scans of names
// and values take them, no namespace declarations and nothing to refuse; it returns nullptr for any
// other, refusing nothing. `stop` is as skip_name_bytes has it.
template <bool plain>
const char* xml_tokenizer::machine::scan_start_tag(const char* p, const char* end, const char* stop,
                                                   scanned_name& name, bool& empty) {
    p = scan_name<plain>(p + 1, end, stop, name, true);
    if (p == nullptr)
        return nullptr;
    attribute_count_ = 0;
    values_.clear();
    declarations_ = 0;
    decoded_values_ = false;
    for (std::size_t count = 0;; ++count) {
        const char* const before_space = p;
        while (p < end && is_space(*p))
            ++p;
        if (p == end)
            return nullptr;
        if (*p == '>') {
            empty = false;
            return p + 1;
        }
        if (*p == '/') {
            if (p + 1 == end || (plain && p[1] != '>'))
                return nullptr;
            if (p[1] != '>')
                fail(p, xml_status::slash_without_gt);
            empty = true;
            return p + 2;
        }
        if (plain && (p == before_space || count == xml_attribute_limit))
            return nullptr;
        if (p == before_space)
            fail(p, xml_status::stray_character_in_tag, describe(p, end));
        if (count == xml_attribute_limit)
            fail(p, xml_status::too_many_attributes);
        scanned_name attribute_name;
        p = scan_name<plain>(p, end, stop, attribute_name, true);
        if (p == nullptr)
            return nullptr;
        const bool declaration = is_declaration(attribute_name);
        if (declaration) {
            if (plain)
                return nullptr;
            ++declarations_;
        }
        // Built in place: a tag that turns out cut or wrong is scanned afresh from its start.
        if (count == attribute_room_)
            make_room_for_attributes();
        raw_attribute& raw = raw_attributes_[count];
        raw = {attribute_name.begin, declaration, std::string_view::npos};
        xml_attribute& attribute = attributes_[count];
        attribute = {{{}, attribute_name.local()}, {}};
        attribute_count_ = count + 1;
        // A plain tag has no white space around '='.
        while (!plain && p < end && is_space(*p))
            ++p;
        if (p == end || (plain && *p != '='))
            return nullptr;
        if (*p != '=')
            fail(p, xml_status::attribute_without_value);
        ++p;
        while (!plain && p < end && is_space(*p))
            ++p;
        if (p == end || (plain && *p != '"' && *p != '\''))
            return nullptr;
        if (*p != '"' && *p != '\'')
            fail(p, xml_status::unquoted_attribute_value);
        p = scan_value<plain>(p, end, attribute.value, raw.value_offset);
        if (p == nullptr)
            return nullptr;
    }
}

// Reads a whole start tag, from p at its '<' to end just past its '>' as find_tag_end found it.
void xml_tokenizer::machine::read_start_tag(const char* p, const char* end) {
    // Decoded values are never longer than the tag: room for all of them from the start, so that
    // they are never copied as they grow. Untouched room takes no memory.
    values_.reserve(static_cast<std::size_t>(end - p));
    scanned_name name;
    bool empty = false;
    if (scan_start_tag<false>(p, end, end - 1, name, empty) != end)
        fail(p, xml_status::malformed_start_tag);
    start_element(p, name, empty, end);
    // The room of a huge tag's values is given back rather than kept for the rest of the part.
    if (values_.capacity() > (std::size_t{1} << 20))
        std::string().swap(values_);
}

void xml_tokenizer::machine::refuse_element(const char* tag) const {
    if (open_.empty())
        fail(tag, xml_status::second_root);
    fail(tag, xml_status::nested_too_deep);
}

void xml_tokenizer::machine::refuse_names(const char* name) const {
    fail(name, xml_status::open_names_too_long);
}

void xml_tokenizer::machine::make_room_for_attributes() {
    const std::size_t room = std::max<std::size_t>(16, 2 * attributes_.size());
    attributes_.resize(room);
    raw_attributes_.resize(room);
    attribute_room_ = room;
}

// Refuses two attributes of the tag with one name, at the second of them. Returns whether the
// local names differ too, so that no two can name one attribute by two prefixes bound to one URI.
[[gnu::always_inline]] inline bool xml_tokenizer::machine::check_duplicates() {
    const std::size_t count = attribute_count_;
    if (count < 2)
        return true;
    if (count <= few_attributes) {
        bool distinct = true;
        for (std::size_t i = 0; i < count; ++i) {
            for (std::size_t j = i + 1; j < count; ++j) {
                if (same_bytes(attributes_[i].name.local_name, attributes_[j].name.local_name)) {
                    distinct = false;
                    const std::string_view second =
                        qualified_name(raw_attributes_[j], attributes_[j]);
                    if (same_bytes(qualified_name(raw_attributes_[i], attributes_[i]), second))
                        fail(second.data(), xml_status::duplicate_attribute);
                }
            }
        }
        return distinct;
    }
    return check_many_duplicates();
}

// check_duplicates for many attributes.
bool xml_tokenizer::machine::check_many_duplicates() {
    const std::size_t count = attribute_count_;
    // The pair compared first pair by pair: the first attribute that has a namesake after it,
    // and its first namesake. Sorted by name and place, a name's first two are that pair.
    sorted_.clear();
    for (std::size_t i = 0; i < count; ++i)
        sorted_.emplace_back(qualified_name(raw_attributes_[i], attributes_[i]), i);
    std::sort(sorted_.begin(), sorted_.end());
    std::size_t first = count, second = count;
    for (std::size_t k = 0; k + 1 < count; ++k) {
        const bool starts_group = k == 0 || sorted_[k - 1].first != sorted_[k].first;
        if (starts_group && sorted_[k + 1].first == sorted_[k].first && sorted_[k].second < first)
            first = sorted_[k].second, second = sorted_[k + 1].second;
    }
    if (second != count)
        fail(raw_attributes_[second].name, xml_status::duplicate_attribute);
    return false;
}

// Starts the element of a start tag at `tag`, scanned into `name` and raw_attributes_. The bytes
// from the name's start may be read up to readable_end.
[[gnu::always_inline]] inline void xml_tokenizer::machine::start_element(const char* tag,
                                                                         const scanned_name& name,
                                                                         bool empty,
                                                                         const char* readable_end) {
    check_room_for_element(tag);
    const std::size_t count = attribute_count_;
    const bool distinct_locals = count < 2 || check_duplicates();
    if (decoded_values_) {
        for (std::size_t i = 0; i < count; ++i)
            if (raw_attributes_[i].value_offset != std::string_view::npos)
                attributes_[i].value = std::string_view(values_).substr(
                    raw_attributes_[i].value_offset, attributes_[i].value.size());
    }

    const std::size_t bindings_before = scope_.size();
    for (std::size_t i = 0; declarations_ != 0 && i < count; ++i) {
        const raw_attribute& attribute = raw_attributes_[i];
        if (!attribute.declaration)
            continue;
        // xmlns declares the default namespace, xmlns:p the prefix p.
        const xml_name& declared = attributes_[i].name;
        const std::string_view prefix =
            prefix_of(attribute, attributes_[i]).empty() ? std::string_view{} : declared.local_name;
        if (const auto refusal = scope_.declare(prefix, attributes_[i].value))
            fail(attribute.name, refusal->status, refusal->detail);
    }
    const std::string_view element_prefix = name.prefix();
    if (element_prefix == "xmlns")
        fail(tag + 1, xml_status::element_with_xmlns_prefix);
    const std::string_view uri = namespace_of(element_prefix, tag + 1);

    for (std::size_t i = 0; i < count; ++i) {
        const raw_attribute& attribute = raw_attributes_[i];
        // Most attributes share the element's prefix.
        const std::string_view prefix = prefix_of(attribute, attributes_[i]);
        if (!prefix.empty() && !attribute.declaration)
            attributes_[i].name.namespace_uri =
                same_bytes(prefix, element_prefix) ? uri : namespace_of(prefix, attribute.name);
    }
    // The declarations are no attributes to the handler.
    std::size_t handed = count;
    if (declarations_ != 0) {
        handed = 0;
        for (std::size_t i = 0; i < count; ++i)
            if (!raw_attributes_[i].declaration)
                attributes_[handed++] = attributes_[i];
    }
    // Two prefixes bound to one URI make two spellings of one attribute.
    if (!distinct_locals && handed <= few_attributes) {
        for (std::size_t i = 0; i < handed; ++i)
            for (std::size_t j = i + 1; j < handed; ++j)
                if (!attributes_[i].name.namespace_uri.empty() &&
                    attributes_[i].name.local_name == attributes_[j].name.local_name &&
                    attributes_[i].name.namespace_uri == attributes_[j].name.namespace_uri)
                    fail(tag, xml_status::duplicate_attribute_in_namespace,
                         attributes_[i].name.namespace_uri);
    } else if (!distinct_locals) {
        sorted_names_.clear();
        for (const xml_attribute& attribute : std::span(attributes_).first(handed))
            if (!attribute.name.namespace_uri.empty())
                sorted_names_.emplace_back(attribute.name.namespace_uri, attribute.name.local_name);
        std::sort(sorted_names_.begin(), sorted_names_.end());
        if (std::adjacent_find(sorted_names_.begin(), sorted_names_.end()) != sorted_names_.end())
            fail(tag, xml_status::duplicate_attribute_in_namespace);
    }

    hand_on_start(name, readable_end, uri, std::span(attributes_).first(handed), empty,
                  bindings_before);
}

// Hands on an element's start, its end too if it is empty, and keeps it open otherwise. The bytes
// from the name's start may be read up to readable_end; bindings_before is how many namespace
// bindings there were before its tag.
[[gnu::always_inline]] inline void xml_tokenizer::machine::hand_on_start(
    const scanned_name& name, const char* readable_end, std::string_view uri,
    std::span<const xml_attribute> attributes, bool empty, std::size_t bindings_before) {
    root_seen_ = true;
    // An empty element ends before anything else can start: it is never put on the stack.
    if (empty) {
        handler_.on_start_element({uri, name.local()}, attributes);
        handler_.on_end_element({uri, name.local()});
        scope_.pop_to(bindings_before);
        return;
    }
    if (open_names_.size() + name.length > xml_open_names_limit)
        refuse_names(name.begin);
    open_.push_back({open_names_.size(), name.colon == std::string_view::npos ? 0 : name.colon + 1,
                     uri, bindings_before});
    open_names_.push(name.text(), readable_end);
    handler_.on_start_element({uri, name.local()}, attributes);
}

void xml_tokenizer::machine::end_element() {
    const open_element& element = open_.back();
    open_names_.pop_to(element.name_offset);
    scope_.pop_to(element.bindings_before);
    open_.pop_back();
}

void xml_tokenizer::machine::check_chars(const char* p, const char* end) {
    while (p < end) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x80)
            p = skip_utf8(p, end);
        else if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r')
            ++p;
        else
            fail(p, xml_status::character_not_allowed, code_point_text(c));
    }
}

void xml_tokenizer::machine::parse_instruction(const char* p, const char* stop, bool at_start) {
    const char* const content_end = stop - 2;
    scanned_name target;
    const char* q = scan_name(p + 2, stop, stop - 1, target, false);
    if (ascii::equals_ignoring_case(target.text(), "xml")) {
        if (at_start && target.text() == "xml") {
            const auto refusal =
                check_declaration({q, static_cast<std::size_t>(content_end - q)}, front_.utf16());
            if (refusal)
                fail(p, refusal->status, refusal->detail);
            return;
        }
        if (target.text() == "xml")
            fail(p, xml_status::declaration_not_at_start);
        fail(p, xml_status::instruction_named_xml, target.text());
    }
    if (target.colon != std::string_view::npos)
        fail(p, xml_status::colon_in_instruction_name);
    if (q < content_end && !is_space(*q))
        fail(q, xml_status::instruction_name_without_space);
    check_chars(q, content_end);
}

// The text a reference from '&' to just past ';' stands for.
std::string_view xml_tokenizer::machine::resolve_reference(const char* amp, const char* stop) {
    const std::string_view body(amp + 1, static_cast<std::size_t>(stop - amp - 2));
    if (body.starts_with('#')) {
        const bool hex = body.size() > 1 && body[1] == 'x';
        const std::string_view digits = body.substr(hex ? 2 : 1);
        if (digits.empty())
            fail(amp, xml_status::reference_without_digits);
        char32_t code = 0;
        for (const char c : digits) {
            const unsigned digit = ascii::hex_digit_value(c);
            if (digit >= (hex ? 16u : 10u))
                fail(amp, xml_status::reference_with_non_digit);
            code = std::min<char32_t>(code * (hex ? 16 : 10) + digit, 0x110000);
        }
        if (code >= 0x110000)
            fail(amp, xml_status::reference_beyond_unicode);
        if (!is_xml_char(code))
            fail(amp, xml_status::reference_to_character_not_allowed, code_point_text(code));
        return {reference_text_, utf8::encode(code, reference_text_)};
    }
    if (body == "lt")
        return "<";
    if (body == "gt")
        return ">";
    if (body == "amp")
        return "&";
    if (body == "apos")
        return "'";
    if (body == "quot")
        return "\"";
    scanned_name name;
    const char* after = scan_name(amp + 1, stop, stop - 1, name, false);
    if (after != stop - 1)
        fail(amp, xml_status::malformed_reference);
    fail(amp, xml_status::undeclared_entity, body);
}

// ---------------------------------------------------------------------------------------------
// Errors

xml_position xml_tokenizer::machine::position_of(const char* at) const {
    xml_position where;
    if (at >= begin_ && at <= end_) {
        where = at_begin_;
        advance(where, begin_, at);
    } else {
        where = token_position_;
        advance(where, carry_.data(), at);
    }
    return where;
}

void xml_tokenizer::machine::fail(const char* at, xml_status status,
                                  std::string_view detail) const {
    const xml_position where = position_of(at);
    throw xml_error(status, where.line, where.column, std::string(detail));
}

// Fails at the start of a token: `at` in this piece, or nullptr for one carried from an earlier.
void xml_tokenizer::machine::fail_token(const char* at, xml_status status) const {
    if (at != nullptr)
        fail(at, status);
    throw xml_error(status, token_position_.line, token_position_.column);
}

void xml_tokenizer::machine::fail_at_end(xml_status status) {
    fail_at_end(status, {});
}

void xml_tokenizer::machine::fail_at_end(xml_status status, std::string_view detail) const {
    throw xml_error(status, position_.line, position_.column, std::string(detail));
}

// ---------------------------------------------------------------------------------------------

xml_tokenizer::xml_tokenizer(xml_handler& handler, xml_shortcuts shortcuts)
    : machine_(std::make_unique<machine>(handler, shortcuts)) {}

xml_tokenizer::~xml_tokenizer() = default;

void xml_tokenizer::feed(std::string_view bytes) {
    machine_->feed(bytes);
}

void xml_tokenizer::finish() {
    machine_->finish();
}

} // namespace extraction
