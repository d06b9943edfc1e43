// The tokenizer's lexing: each piece is gone through from text to markup and back, comments and
// CDATA sections are read as they come, and a token that a piece cuts is held until it is whole;
// the reading of tokens whole is in xml_tags.cpp.
#include "extraction/xml/xml_tokenizer.hpp"

#include "extraction/base/limits.hpp"
#include "extraction/xml/xml_characters.hpp"
#include "extraction/xml/xml_machine.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

namespace extraction {

namespace {

using namespace std::string_view_literals;
using namespace xml_characters;

bang_kind classify_bang(std::string_view markup) {
    for (const auto& [start, result] :
         {std::pair{"<!--"sv, bang_kind::comment}, std::pair{"<![CDATA["sv, bang_kind::cdata},
          std::pair{"<!DOCTYPE"sv, bang_kind::doctype}}) {
        if (markup.size() >= start.size() ? markup.starts_with(start) : start.starts_with(markup))
            return markup.size() >= start.size() ? result : bang_kind::more;
    }
    return bang_kind::other;
}

} // namespace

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
    counted_ = p;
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
        *p == '\n') {
        count(p, p + 1);
        ++p;
    }
    if (state_ == state::text && carried_brackets_ >= 2 && p < end && *p == '>' && !open_.empty())
        fail(p, xml_status::cdata_end_in_text);
    // Text counts what it meets beyond plain ASCII itself; comments, CDATA sections and the rest
    // of a carried token are counted whole, being rare.
    while (p < end) {
        const char* const from = p;
        switch (state_) {
        case state::text:
            p = lex_text(p, end);
            break;
        case state::comment:
            p = lex_comment(p, end);
            count(from, p);
            break;
        case state::cdata:
            p = lex_cdata(p, end);
            count(from, p);
            break;
        case state::token:
            p = lex_carried(p, end);
            count(from, p);
            break;
        }
    }
    // A token carried to the next piece may hold anything: it is counted here, once its start's
    // position, where its refusals are told, is taken.
    if (carried_from_ != nullptr) {
        pass_plain(carried_from_);
        token_position_ = position_;
        count(carried_from_, end);
        carried_from_ = nullptr;
    } else {
        pass_plain(end);
    }
#ifndef NDEBUG
    xml_position counted_byte_by_byte = at_begin_;
    advance(counted_byte_by_byte, begin_, end);
    assert(position_ == counted_byte_by_byte);
#endif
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
            const char* const cr = p;
            p = end_line_at_carriage_return(run, cr, end);
            count(cr, p);
            run = p;
        } else if (c == '\t') {
            ++p;
        } else if (c == '\n') {
            count(p, p + 1);
            ++p;
        } else if (c < 0x20) {
            fail(p, xml_status::character_not_allowed, code_point_text(c));
        } else {
            const char* const from = p;
            p = skip_utf8(p, end);
            count(from, p);
        }
    }
    emit(run, p);
    return p;
}

const char* xml_tokenizer::machine::lex_outside_root(const char* p, const char* end) {
    const char* const from = p;
    for (; p < end; ++p) {
        if (*p == '<') {
            count(from, p);
            return start_markup(p, end);
        }
        if (!is_space(*p))
            fail(p, root_seen_ ? xml_status::text_after_root : xml_status::text_before_root);
    }
    count(from, p);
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
                count(p, q + 2);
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
        read_whole_end_tag(token, token_end);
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
    if (carry_.capacity() > kept_buffer_limit)
        std::string().swap(carry_);
    else
        carry_.clear();
    return stop;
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
