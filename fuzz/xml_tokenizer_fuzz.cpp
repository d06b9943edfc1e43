// Feeds arbitrary bytes as a part to our XML tokenizer, cut into pieces of 1, 3, 17 bytes and
// 64 KiB, and to expat: every cut must give the same events or the same refusal, and expat must
// give the same events, or refuse too. Where both read the part, the body walk on top of each
// must give the same paragraph texts, or refuse both.
//
// Where the two differ on purpose the input is left alone:
// - Name characters: we follow XML 1.0 fifth edition, expat the older tables of Appendix B, so a
//   name with a character beyond ASCII may be read by one and refused by the other.
// - Encodings: expat also reads ISO-8859-1 and US-ASCII parts, and UTF-16 without a byte order
//   mark; we refuse them.
// - UTF-16 surrogates: expat pairs a high surrogate with whatever unit follows it; we refuse a
//   surrogate without its partner.
// - The XML version: we read "1." and digits, as XML 1.0 (fifth edition) has it; expat takes
//   any version, "2.0" too.
// - Expat's namespace separator: the reference gives expat U+0001, which XML allows nowhere, so
//   that expat's refusal of a URI that holds its separator never shows.
// - Caps: what goes past a cap of limits.hpp is refused by us only. An input the fuzzer
//   makes can reach a reference longer than xml_reference_limit, a tag with more attributes
//   than xml_attribute_limit and more namespace declarations in scope than
//   xml_declaration_limit; a tag, nesting or names past the other caps cannot fit in it.
#include "expat_reference.hpp"
#include "extraction/base/errors.hpp"
#include "extraction/document/body_walker.hpp"
#include "extraction/xml/xml_tokenizer.hpp"
#include "xml_event_recorder.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

namespace {

using extraction::xml_status;
using test_support::record_events;
using outcome = test_support::xml_outcome;

// The paragraphs the body walk finds with the parser fed in pieces of `piece` bytes, one a line,
// or the walk's refusal.
template <typename parser_type> outcome walk(std::string_view input, std::size_t piece) {
    std::string paragraphs;
    try {
        extraction::body_walker walker([&](std::string_view text) {
            paragraphs += text;
            paragraphs += '\n';
        });
        parser_type parser(walker);
        for (std::size_t at = 0; at < input.size(); at += piece)
            parser.feed(input.substr(at, piece));
        parser.finish();
    } catch (const extraction::fault& failure) {
        return {false,
                "the walk refuses it: cause " +
                    std::to_string(static_cast<int>(failure.cause.code)),
                std::nullopt};
    }
    return {true, paragraphs, std::nullopt};
}

bool has(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Whether our tokenizer refused for one of `statuses`.
bool refused_for(const outcome& ours, std::initializer_list<xml_status> statuses) {
    return ours.error &&
           std::find(statuses.begin(), statuses.end(), ours.error->status()) != statuses.end();
}

// Whether two outcomes of our tokenizer are the same events, or the same refusal at one place.
bool same(const outcome& a, const outcome& b) {
    if (a.error && b.error)
        return a.error->status() == b.error->status() && a.error->detail() == b.error->detail() &&
               a.error->line() == b.error->line() && a.error->column() == b.error->column();
    return a.read == b.read && a.events_or_error == b.events_or_error;
}

bool has_non_ascii(std::string_view input) {
    for (const char c : input)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}

// Whether a difference between us and expat is one of those we make on purpose.
bool differs_on_purpose(std::string_view input, const outcome& ours, const outcome& expat) {
    // UTF-16 without a mark: expat guesses it from the zero bytes.
    if (input.size() >= 2 && (input[0] == '\0' || input[1] == '\0'))
        return true;
    if (refused_for(ours, {xml_status::unsupported_encoding, xml_status::unsupported_version,
                           xml_status::lone_high_surrogate, xml_status::lone_low_surrogate,
                           xml_status::reference_too_long, xml_status::too_many_attributes,
                           xml_status::too_many_declarations, xml_status::declarations_too_long}))
        return true;
    // Names beyond ASCII: one of the two refuses where the other reads.
    if (!has_non_ascii(input))
        return false;
    if (!ours.read && expat.read)
        return refused_for(
            ours, {xml_status::bad_name_start, xml_status::not_a_name,
                   xml_status::name_with_two_colons, xml_status::empty_prefix_or_local_name,
                   xml_status::bad_local_name_start, xml_status::colon_in_instruction_name,
                   xml_status::instruction_name_without_space, xml_status::stray_character_in_tag});
    return ours.read && !expat.read && has(expat.events_or_error, "invalid token");
}

[[noreturn]] void report(const char* what, const outcome& a, const outcome& b) {
    std::fprintf(stderr, "%s\n  first:  %s %s\n  second: %s %s\n", what,
                 a.read ? "read" : "refused", a.events_or_error.c_str(),
                 b.read ? "read" : "refused", b.events_or_error.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const outcome whole = record_events<extraction::xml_tokenizer>(input, 64 * 1024);
    for (const std::size_t piece : {1, 3, 17}) {
        const outcome cut = record_events<extraction::xml_tokenizer>(input, piece);
        if (!same(cut, whole))
            report("our tokenizer depends on where the pieces are cut", whole, cut);
    }
    for (const std::size_t piece : {std::size_t{7}, std::size_t{64 * 1024}}) {
        const outcome plainly =
            record_events<extraction::xml_tokenizer>(input, piece, extraction::xml_shortcuts::off);
        if (!same(plainly, whole))
            report("our tokenizer reads otherwise without its shortcuts", whole, plainly);
    }
    const outcome expat = record_events<test_support::expat_reference>(input, 64 * 1024);
    if (whole.read && expat.read && whole.events_or_error == expat.events_or_error) {
        const outcome walked = walk<extraction::xml_tokenizer>(input, 17);
        const outcome walked_by_expat = walk<test_support::expat_reference>(input, 64 * 1024);
        if (walked.read != walked_by_expat.read ||
            walked.events_or_error != walked_by_expat.events_or_error)
            report("the body walk differs over our tokenizer and over expat", walked,
                   walked_by_expat);
        return 0;
    }
    if (whole.read == expat.read && !whole.read)
        return 0;
    if (differs_on_purpose(input, whole, expat))
        return 0;
    report("our tokenizer and expat differ (ours first)", whole, expat);
}
