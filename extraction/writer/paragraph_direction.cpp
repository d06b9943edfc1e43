#include "extraction/writer/paragraph_direction.hpp"

#include "extraction/base/utf8.hpp"
#include "extraction/writer/bidi_class_table.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace extraction {
namespace {

constexpr bool runs_cover_every_code_point_in_order() {
    const auto& runs = bidi_class_table::runs;
    if (runs.front().first != 0)
        return false;
    for (std::size_t i = 1; i < runs.size(); ++i) {
        if (runs[i].first <= runs[i - 1].first || runs[i].first > 0x10FFFF)
            return false;
    }
    return true;
}
static_assert(runs_cover_every_code_point_in_order(),
              "the bidi class runs must start at U+0000 and rise to at most U+10FFFF");

} // namespace

bidi_class bidi_class_of(char32_t code_point) noexcept {
    if (code_point > 0x10FFFF)
        return bidi_class::other;
    const auto& runs = bidi_class_table::runs;
    const auto after = std::upper_bound(
        runs.begin(), runs.end(), code_point,
        [](char32_t code, const bidi_class_table::run& run) { return code < run.first; });
    return std::prev(after)->type;
}

std::string_view bidi_class_unicode_version() noexcept {
    return bidi_class_table::unicode_version;
}

direction direction_of_paragraph(std::string_view text) noexcept {
    // Isolates nest: an initiator's matching PDI is the first one that closes every isolate
    // opened after it. A PDI with no isolate open closes nothing.
    std::size_t open_isolates = 0;
    for (std::size_t i = 0; i < text.size();) {
        const utf8::decoded character = utf8::decode(text.substr(i));
        if (character.length == 0) {
            ++i; // written as U+FFFD, which is neutral
            continue;
        }
        const bidi_class type = bidi_class_of(character.code);
        i += character.length;
        switch (type) {
        case bidi_class::isolate_initiator:
            ++open_isolates;
            break;
        case bidi_class::pop_directional_isolate:
            if (open_isolates > 0)
                --open_isolates;
            break;
        case bidi_class::left_to_right:
            if (open_isolates == 0)
                return direction::left_to_right;
            break;
        case bidi_class::right_to_left:
        case bidi_class::arabic_letter:
            if (open_isolates == 0)
                return direction::right_to_left;
            break;
        case bidi_class::other:
            break;
        }
    }
    return direction::left_to_right;
}

} // namespace extraction
