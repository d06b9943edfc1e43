// Reading tokens whole: names, start and end tags and the elements they open and close,
// processing instructions and references.
#include "extraction/base/ascii.hpp"
#include "extraction/base/limits.hpp"
#include "extraction/base/same_bytes.hpp"
#include "extraction/xml/xml_characters.hpp"
#include "extraction/xml/xml_machine.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace extraction {

namespace {

using namespace xml_characters;

// Skips the bytes from q that go on with a name and are ASCII. `stop` is a byte before end that
// no name goes on with, or nullptr: from before it, the bytes are skipped without looking out
// for end.
[[gnu::always_inline]] inline const char* skip_name_bytes(const char* q, const char* end,
                                                          const char* stop) {
    const auto in_name = [](char c) {
        return name_bytes[static_cast<unsigned char>(c)] == name_byte::in_name;
    };
    // As numbers, no address lies at or below nullptr's: one comparison tells both.
    if (reinterpret_cast<std::uintptr_t>(q) <= reinterpret_cast<std::uintptr_t>(stop)) {
        while (in_name(*q))
            ++q;
    } else {
        while (q < end && in_name(*q))
            ++q;
    }
    return q;
}

// Whether an attribute is a namespace declaration: xmlns or xmlns:prefix.
bool is_declaration(const scanned_name& name) {
    return name.begin[0] == 'x' && (name.length == 5 || name.colon == 5) &&
           std::memcmp(name.begin, "xmlns", 5) == 0;
}

// Among more attributes than this, a duplicate in a namespace is refused without naming the
// namespace, which the sorted check of a tag with a name past the caps does not have at hand.
constexpr std::size_t few_attributes = 16;

// The qualified name and the prefix of an attribute, from its record and its local name.
std::string_view qualified_name(const raw_attribute& raw, const xml_attribute& attribute) {
    const std::string_view local = attribute.name.local_name;
    return {raw.name, static_cast<std::size_t>(local.data() + local.size() - raw.name)};
}

std::string_view prefix_of(const raw_attribute& raw, std::string_view local_name) {
    const char* const local = local_name.data();
    return local == raw.name
               ? std::string_view{}
               : std::string_view{raw.name, static_cast<std::size_t>(local - 1 - raw.name)};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Tags, as the lexing meets them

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
    count(p, stop);
    return stop;
}

// An end tag at p in this piece. The name of the element it closes is looked for first: nearly
// every end tag spells it with nothing after it.
const char* xml_tokenizer::machine::read_end_tag(const char* p, const char* end) {
    if (shortcuts_ && !open_.empty()) {
        const open_element& element = open_.back();
        const std::size_t length = open_names_.size() - element.name_offset;
        if (static_cast<std::size_t>(end - p) > length + 2 && p[2 + length] == '>' &&
            open_names_.starts(p + 2, end, element.name_offset)) {
            check_length(token_kind::end_tag, length + 3, p);
            const bool ascii_name = element.ascii_name;
            handler_.on_end_element(
                {element.uri, open_names_.from(element.name_offset).substr(element.local_offset),
                 element.id});
            end_element();
            if (!ascii_name)
                count(p, p + length + 3);
            return p + length + 3;
        }
    }
    const char* const close = find_byte(p + 2, end, '>');
    if (close == end)
        return carry(p, end, token_kind::end_tag);
    check_length(token_kind::end_tag, static_cast<std::size_t>(close + 1 - p), p);
    read_whole_end_tag(p, close + 1);
    count(p, close + 1);
    return close + 1;
}

// An end tag from p to end, just past its '>', in this piece or carried.
void xml_tokenizer::machine::read_whole_end_tag(const char* p, const char* end) {
    const char* const close = end - 1;
    scanned_name name;
    const char* q = scan_name(p + 2, end, close, name, true);
    while (is_space(*q))
        ++q;
    if (*q != '>')
        fail(q, xml_status::character_in_end_tag);
    if (open_.empty())
        fail(p, xml_status::end_tag_without_start);
    const open_element& element = open_.back();
    if (open_names_.from(element.name_offset) != name.text())
        fail(p + 2, xml_status::mismatched_tag);
    handler_.on_end_element({element.uri, name.local(), element.id});
    end_element();
}

// ---------------------------------------------------------------------------------------------
// Names and values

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

// scan_name for a name kept among `names`, an element's or an attribute's. A plain scan finds
// where the name ends first, sixteen bytes at a time, and takes a name checked at an earlier tag
// as it was; only a name it meets for the first time is scanned byte by byte.
template <bool plain, bool attribute>
[[gnu::always_inline]] inline const char*
xml_tokenizer::machine::scan_known_name(const char* p, const char* end, const char* stop,
                                        scanned_name& name, xml_qualified_names& names) {
    using blocks = byte_blocks::chosen;
    if (plain && end - p >= byte_blocks::block_size) {
        const auto bytes = blocks::load(p);
        // Among the bytes that end a name, those that follow one in a plain tag: an attribute's
        // name, '=' alone. Where another byte ends the name first, it is not the one looked up,
        // and the scan takes it.
        const int length =
            attribute
                ? blocks::first(bytes == '=')
                : blocks::first((bytes <= ' ') | (bytes == '/') | (bytes == '>') | (bytes == '='));
        if (length > 0 && length < byte_blocks::block_size) {
            xml_qualified_names::resolved* const known =
                names.find({p, static_cast<std::size_t>(length)}, end);
            if (known != nullptr && known->checked) {
                name = {p, static_cast<std::size_t>(length), known->colon, known};
                return p + length;
            }
            const char* const after = scan_name<true>(p, end, stop, name, true);
            if (known != nullptr && after == p + length) {
                known->checked = true;
                known->colon = name.colon;
                name.known = known;
            }
            return after;
        }
    }
    return scan_name<plain>(p, end, stop, name, true);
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

// ---------------------------------------------------------------------------------------------
// Start tags and the elements they open

// Scans a start tag at p into its name, attributes_ and raw_attributes_, and whether it is empty.
// Returns just past its '>', or nullptr when end cuts it; nothing reaches the handler. A plain scan
// takes only a tag of the kind nearly every tag is: names and values as the plain scans of names
// and values take them, no namespace declarations and nothing to refuse; it returns nullptr for any
// other, refusing nothing. `stop` is as skip_name_bytes has it.
template <bool plain>
inline const char* xml_tokenizer::machine::scan_start_tag(const char* p, const char* end,
                                                          const char* stop, scanned_name& name,
                                                          bool& empty) {
    p = scan_known_name<plain, false>(p + 1, end, stop, name, element_names_);
    if (p == nullptr)
        return nullptr;
    attribute_count_ = 0;
    values_.clear();
    declarations_ = 0;
    // A plain tag declares nothing: its attributes' names are resolved as they come, where their
    // entries were resolved under the bindings that stand.
    attributes_resolved_ = plain;
    decoded_values_ = false;
    for (std::size_t count = 0;; ++count) {
        const char* const before_space = p;
        // A plain tag holds no line end, so that it moves the position by its length.
        while (p < end && (plain ? *p == ' ' : is_space(*p)))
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
        p = scan_known_name<plain, true>(p, end, stop, attribute_name, attribute_names_);
        if (p == nullptr)
            return nullptr;
        if (attribute_name.known == nullptr)
            attribute_name.known = attribute_names_.find(attribute_name.text(), end);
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
        raw = {attribute_name.begin, declaration, std::string_view::npos, attribute_name.known};
        xml_attribute& attribute = attributes_[count];
        const xml_qualified_names::resolved* const known = attribute_name.known;
        if (plain && known != nullptr && known->generation == scope_.generation()) {
            attribute.name = {known->uri, attribute_name.local(), known->id};
        } else {
            attribute.name = {{}, attribute_name.local()};
            attributes_resolved_ = false;
        }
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
    // A plain tag's name is ASCII; this one's may not be.
    if (!empty)
        open_.back().ascii_name = std::all_of(name.begin, name.begin + name.length, [](char c) {
            return static_cast<unsigned char>(c) < 0x80;
        });
    // The room of a huge tag's values is given back rather than kept for the rest of the part.
    if (values_.capacity() > kept_buffer_limit)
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

// Refuses two attributes of the tag with one qualified name, at the second of the first
// attribute that has a namesake after it. Each name's entry is stamped with the tag and the
// attribute's place, so that a tag is checked in one pass.
[[gnu::always_inline]] inline void xml_tokenizer::machine::check_duplicates() {
    const std::size_t count = attribute_count_;
    ++tags_;
    std::size_t first = count, second = count;
    for (std::size_t i = 0; i < count; ++i) {
        xml_qualified_names::resolved* const known = raw_attributes_[i].known;
        if (known == nullptr)
            return check_duplicates_by_bytes();
        if (known->tag != tags_) {
            known->tag = tags_;
            known->place = static_cast<std::uint32_t>(i);
        } else if (known->place < first) {
            first = known->place;
            second = i;
        }
    }
    if (second != count)
        fail(raw_attributes_[second].name, xml_status::duplicate_attribute);
}

// check_duplicates for a tag with a name past the caps: the names sorted with their places, so
// that a name's first two are together.
void xml_tokenizer::machine::check_duplicates_by_bytes() {
    const std::size_t count = attribute_count_;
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
}

// The namespace URI and identity of each attribute that is no declaration, as its name's entry
// keeps them while the bindings stand.
[[gnu::always_inline]] inline void xml_tokenizer::machine::resolve_attributes() {
    const std::uint64_t generation = scope_.generation();
    const std::size_t count = attribute_count_;
    for (std::size_t i = 0; i < count; ++i) {
        const raw_attribute& raw = raw_attributes_[i];
        if (raw.declaration)
            continue;
        xml_name& name = attributes_[i].name;
        if (raw.known != nullptr && raw.known->generation == generation) {
            name.namespace_uri = raw.known->uri;
            name.id = raw.known->id;
        } else {
            resolve_attribute_afresh(raw, name);
        }
    }
}

// resolve_attributes for an attribute whose entry, if it has one, was resolved under other
// bindings. A name without a prefix is in no namespace, whatever the default.
void xml_tokenizer::machine::resolve_attribute_afresh(const raw_attribute& raw, xml_name& name) {
    const std::string_view prefix = prefix_of(raw, name.local_name);
    name.namespace_uri = prefix.empty() ? std::string_view{} : namespace_of(prefix, raw.name);
    name.id = name_ids_.id_of(name.namespace_uri, name.local_name);
    if (name.id >= identities_met_.size())
        identities_met_.resize(name.id + 1);
    if (raw.known != nullptr) {
        raw.known->generation = scope_.generation();
        raw.known->uri = name.namespace_uri;
        raw.known->id = name.id;
    }
}

// Refuses two of the first `count` attributes, declarations left out, that are one name by two
// prefixes bound to one URI. Names with one identity are one name: each identity is stamped with
// the tag and the attribute's place, so that a tag is checked in one pass.
[[gnu::always_inline]] inline void
xml_tokenizer::machine::check_duplicates_in_namespaces(const char* tag, std::size_t count) {
    std::size_t first = count;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t id = attributes_[i].name.id;
        if (id == 0)
            return check_duplicates_in_namespaces_by_bytes(tag, count);
        identity_met& met = identities_met_[id];
        if (met.tag != tags_)
            met = {tags_, i};
        else
            first = std::min(first, met.place);
    }
    if (first != count)
        fail(tag, xml_status::duplicate_attribute_in_namespace,
             count <= few_attributes ? attributes_[first].name.namespace_uri : std::string_view{});
}

// check_duplicates_in_namespaces for a tag with a name past the caps, which has no identity.
void xml_tokenizer::machine::check_duplicates_in_namespaces_by_bytes(const char* tag,
                                                                     std::size_t count) {
    if (count <= few_attributes) {
        for (std::size_t i = 0; i < count; ++i)
            for (std::size_t j = i + 1; j < count; ++j)
                if (!attributes_[i].name.namespace_uri.empty() &&
                    attributes_[i].name.local_name == attributes_[j].name.local_name &&
                    attributes_[i].name.namespace_uri == attributes_[j].name.namespace_uri)
                    fail(tag, xml_status::duplicate_attribute_in_namespace,
                         attributes_[i].name.namespace_uri);
        return;
    }
    sorted_names_.clear();
    for (const xml_attribute& attribute : std::span(attributes_).first(count))
        if (!attribute.name.namespace_uri.empty())
            sorted_names_.emplace_back(attribute.name.namespace_uri, attribute.name.local_name);
    std::sort(sorted_names_.begin(), sorted_names_.end());
    if (std::adjacent_find(sorted_names_.begin(), sorted_names_.end()) != sorted_names_.end())
        fail(tag, xml_status::duplicate_attribute_in_namespace);
}

// Starts the element of a start tag at `tag`, scanned into `name` and raw_attributes_. The bytes
// from the name's start may be read up to readable_end.
[[gnu::always_inline]] inline void xml_tokenizer::machine::start_element(const char* tag,
                                                                         const scanned_name& name,
                                                                         bool empty,
                                                                         const char* readable_end) {
    check_room_for_element(tag);
    const std::size_t count = attribute_count_;
    if (count > 1)
        check_duplicates();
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
        const std::string_view local = attributes_[i].name.local_name;
        const std::string_view prefix =
            prefix_of(attribute, local).empty() ? std::string_view{} : local;
        if (const auto refusal = scope_.declare(prefix, attributes_[i].value))
            fail(attribute.name, refusal->status, refusal->detail);
    }
    const auto [uri, id] = resolve_element_name(name, tag, readable_end);
    if (!attributes_resolved_)
        resolve_attributes();
    // The declarations are no attributes to the handler.
    std::size_t handed = count;
    if (declarations_ != 0) {
        handed = 0;
        for (std::size_t i = 0; i < count; ++i)
            if (!raw_attributes_[i].declaration)
                attributes_[handed++] = attributes_[i];
    }
    if (handed > 1)
        check_duplicates_in_namespaces(tag, handed);

    hand_on_start(name, readable_end, uri, id, std::span(attributes_).first(handed), empty,
                  bindings_before);
}

// resolve_element_name for a name whose entry, if it has one, was resolved under other bindings.
std::pair<std::string_view, std::uint32_t>
xml_tokenizer::machine::resolve_afresh(const scanned_name& name, const char* tag,
                                       xml_qualified_names::resolved* known) {
    if (name.prefix() == "xmlns")
        fail(tag + 1, xml_status::element_with_xmlns_prefix);
    const std::string_view uri = namespace_of(name.prefix(), tag + 1);
    const std::uint32_t id = name_ids_.id_of(uri, name.local());
    if (known != nullptr)
        *known = {scope_.generation(), uri, id};
    return {uri, id};
}

// Hands on an element's start, its end too if it is empty, and keeps it open otherwise. The bytes
// from the name's start may be read up to readable_end; bindings_before is how many namespace
// bindings there were before its tag.
[[gnu::always_inline]] inline void xml_tokenizer::machine::hand_on_start(
    const scanned_name& name, const char* readable_end, std::string_view uri, std::uint32_t id,
    std::span<const xml_attribute> attributes, bool empty, std::size_t bindings_before) {
    root_seen_ = true;
    // An empty element ends before anything else can start: it is never put on the stack.
    if (empty) {
        handler_.on_start_element({uri, name.local(), id}, attributes);
        handler_.on_end_element({uri, name.local(), id});
        scope_.pop_to(bindings_before);
        return;
    }
    if (open_names_.size() + name.length > xml_open_names_limit)
        refuse_names(name.begin);
    open_.push_back({open_names_.size(), name.colon == std::string_view::npos ? 0 : name.colon + 1,
                     uri, id, true, bindings_before});
    open_names_.push(name.text(), readable_end);
    handler_.on_start_element({uri, name.local(), id}, attributes);
}

void xml_tokenizer::machine::end_element() {
    const open_element& element = open_.back();
    open_names_.pop_to(element.name_offset);
    scope_.pop_to(element.bindings_before);
    open_.pop_back();
}

// ---------------------------------------------------------------------------------------------
// Instructions and references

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

} // namespace extraction
