#pragma once

#include <cstddef>
#include <string_view>

namespace extraction {

// Whether two short strings (XML names and prefixes, a few bytes long) are equal, compared in
// line: a call to memcmp costs more than the comparison itself.
constexpr bool same_bytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

} // namespace extraction
