// The namespace bindings in scope where the tokenizer is: declared by the attributes of the open
// elements' tags, given up as their elements end, and looked up for every prefixed name.
#pragma once

#include "extraction/base/same_bytes.hpp"
#include "extraction/base/xml_status.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace extraction {

// Why a declaration is refused: the status, and its detail where it names the prefix.
struct namespace_refusal {
    xml_status status;
    std::string_view detail;
};

class xml_namespace_scope {
public:
    xml_namespace_scope();
    xml_namespace_scope(const xml_namespace_scope&) = delete;
    xml_namespace_scope& operator=(const xml_namespace_scope&) = delete;

    // How many bindings are in scope: what an element's end goes back to.
    std::size_t size() const { return count_; }
    // Changes whenever a binding comes or goes, so that what was resolved under the bindings of
    // one generation can be kept until it ends.
    std::uint64_t generation() const { return generation_; }

    // Binds `prefix` (empty for the default namespace) to `uri` until pop_to takes it back, or
    // says why it may not: the prefixes xml and xmlns and their URIs are reserved, and the caps
    // of limits.hpp bound the bindings in scope.
    std::optional<namespace_refusal> declare(std::string_view prefix, std::string_view uri);

    // Gives up the bindings declared since there were `size` of them.
    [[gnu::always_inline]] void pop_to(std::size_t size) {
        if (count_ > size)
            pop_to_slowly(size);
    }

    // The URI `prefix` is bound to, empty for the default namespace where none is declared;
    // nothing for an undeclared prefix.
    [[gnu::always_inline]] std::optional<std::string_view> uri_of(std::string_view prefix) {
        const auto& [cached_prefix, uri] = cache_[cache_slot(prefix)];
        if (cached_prefix.data() != nullptr && same_bytes(cached_prefix, prefix))
            return uri;
        return look_up(prefix);
    }

private:
    struct binding {
        std::string prefix;
        std::string uri;
        std::size_t shadowed; // the binding of the same prefix it hides, or npos
    };

    void pop_to_slowly(std::size_t size);
    std::optional<std::string_view> look_up(std::string_view prefix);

    std::deque<binding> bindings_;
    // bindings_.size(), which a deque works out in several steps, asked at every tag.
    std::size_t count_ = 1;
    std::uint64_t generation_ = 1;
    // The bytes of the prefixes and URIs of the bindings in scope, that of 'xml' left out.
    std::size_t declared_bytes_ = 0;
    std::unordered_map<std::string_view, std::size_t> in_scope_;
    // The last prefixes looked up; cleared whenever a binding comes or goes.
    // A prefix has one slot, picked by its size and last byte, which tell apart the few prefixes
    // a part uses.
    std::array<std::pair<std::string_view, std::string_view>, 8> cache_{};
    static std::size_t cache_slot(std::string_view prefix) {
        return (prefix.size() * 5 +
                (prefix.empty() ? 0u : static_cast<unsigned char>(prefix.back()))) %
               8;
    }
};

} // namespace extraction
