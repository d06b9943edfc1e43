// The names of a part known once: each distinct name gets a small identity, which a handler may
// key what it works out of a name by (xml_name::id), and the tokenizer keeps each distinct
// qualified name with the namespace it resolves to while the bindings in scope stand.
#pragma once

#include "extraction/base/limits.hpp"
#include "extraction/base/same_bytes.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace extraction {

// The identities of a part's names: the same for one namespace URI and local name all through
// the part, numbered from 1 in the order the names first come. Past the caps of limits.hpp a new
// name gets 0, no identity, so that a part of millions of distinct names is read as before
// with its names' memory bounded.
class xml_name_ids {
public:
    std::uint32_t id_of(std::string_view namespace_uri, std::string_view local_name);

private:
    // The local name, a NUL, which no XML holds, and the URI.
    std::unordered_map<std::string, std::uint32_t> ids_;
    std::string key_;
    std::size_t bytes_ = 0;
};

// The qualified names of a part's elements, or of its attributes, each with what it was last
// resolved to: its namespace's URI and its identity, under the bindings of one generation of the
// namespace scope. A name is looked up by its first sixteen bytes, which nearly every name fits
// in, read in two words; the bytes of a longer name are kept to compare the rest.
class xml_qualified_names {
public:
    struct resolved {
        std::uint64_t generation = 0; // of the bindings it was resolved under; 0: not yet
        std::string_view uri;         // valid while that generation lasts
        std::uint32_t id = 0;
        // Whether the name has been checked to be one the tokenizer's plain scan takes, and
        // where its colon is, so that it need not be scanned byte by byte again.
        bool checked = false;
        std::size_t colon = std::string_view::npos;
        // An attribute's: the last tag it was met in, by a count of tags, and its place there, so
        // that one name twice in a tag is found without comparing names.
        std::uint64_t tag = 0;
        std::uint32_t place = 0;
    };

    xml_qualified_names();

    // The entry of the qualified name `name`, whose bytes may be read up to readable_end, put in
    // unresolved if it is new; nullptr for a new name past the caps of limits.hpp. An entry stays
    // where it is as long as the table, so that a tag can hold those of all its attributes.
    [[gnu::always_inline]] resolved* find(std::string_view name, const char* readable_end) {
        const name_key looked_for = key_of(name, readable_end);
        for (std::size_t i = slot_of(looked_for);; i = (i + 1) & mask_) {
            slot& taken = slots_[i];
            if (taken.key == looked_for &&
                (name.size() <= key_bytes ||
                 same_bytes(
                     name.substr(key_bytes),
                     std::string_view(long_names_).substr(taken.rest, name.size() - key_bytes))))
                return taken.known;
            if (taken.key.length == 0)
                return add(i, looked_for, name);
        }
    }

private:
    static constexpr std::size_t key_bytes = 16;
    struct name_key {
        std::uint64_t words[2] = {}; // the first bytes, those past the name's end zero
        std::size_t length = 0;      // 0 in an empty slot: no name is empty
        bool operator==(const name_key&) const = default;
    };
    struct slot {
        name_key key;
        std::size_t rest = 0; // where the bytes past the first sixteen are in long_names_
        resolved* known = nullptr;
    };

    static name_key key_of(std::string_view name, const char* readable_end) {
        const char* p = name.data();
        const std::size_t n = name.size();
        char padded[key_bytes] = {};
        if (readable_end - p < static_cast<std::ptrdiff_t>(key_bytes)) {
            std::memcpy(padded, p, n < key_bytes ? n : key_bytes);
            p = padded;
        }
        name_key made{{word(p), word(p + 8)}, n};
        const auto keep = [](std::size_t bytes) {
            return bytes >= 8 ? ~std::uint64_t{0} : ~(~std::uint64_t{0} << (8 * bytes));
        };
        made.words[0] &= keep(n);
        made.words[1] &= n <= 8 ? 0 : keep(n - 8);
        return made;
    }
    static std::uint64_t word(const char* p) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    }
    // The high bits of a product, which depend on every byte of the key.
    std::size_t slot_of(const name_key& k) const {
        const std::uint64_t mixed =
            (k.words[0] ^ (k.words[1] << 29 | k.words[1] >> 35) ^ k.length) * 0x9E3779B97F4A7C15u;
        return static_cast<std::size_t>(mixed >> shift_);
    }
    resolved* add(std::size_t at, const name_key& k, std::string_view name);
    std::size_t free_slot(const name_key& k) const;

    std::vector<slot> slots_;      // at most half of them taken
    std::deque<resolved> entries_; // which a slot points into, and which never move
    std::size_t mask_;
    int shift_; // 64 less the bits of a slot's index
    std::size_t count_ = 0;
    std::size_t bytes_ = 0;
    std::string long_names_;
};

} // namespace extraction
