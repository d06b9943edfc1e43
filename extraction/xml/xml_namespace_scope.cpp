#include "extraction/xml/xml_namespace_scope.hpp"

#include "extraction/base/limits.hpp"

#include <utility>

namespace extraction {

namespace {

using namespace std::string_view_literals;

constexpr std::string_view xml_namespace = "http://www.w3.org/XML/1998/namespace"sv;
constexpr std::string_view xmlns_namespace = "http://www.w3.org/2000/xmlns/"sv;

} // namespace

xml_namespace_scope::xml_namespace_scope() {
    bindings_.push_back({"xml", std::string(xml_namespace), std::string_view::npos});
    in_scope_.emplace(bindings_.front().prefix, 0);
}

std::optional<namespace_refusal> xml_namespace_scope::declare(std::string_view prefix,
                                                              std::string_view uri) {
    if (prefix == "xmlns")
        return namespace_refusal{xml_status::xmlns_prefix_declared, {}};
    if (prefix == "xml" ? uri != xml_namespace : uri == xml_namespace)
        return namespace_refusal{prefix == "xml" ? xml_status::xml_prefix_rebound
                                                 : xml_status::xml_namespace_to_other_prefix,
                                 {}};
    if (uri == xmlns_namespace)
        return namespace_refusal{xml_status::xmlns_namespace_bound, {}};
    if (!prefix.empty() && uri.empty())
        return namespace_refusal{xml_status::prefix_bound_to_empty_uri, prefix};
    // The binding of 'xml' is always there, and not counted.
    if (count_ > xml_declaration_limit)
        return namespace_refusal{xml_status::too_many_declarations, {}};
    declared_bytes_ += prefix.size() + uri.size();
    if (declared_bytes_ > xml_declaration_bytes_limit)
        return namespace_refusal{xml_status::declarations_too_long, {}};
    const std::size_t index = count_++;
    binding& added = bindings_.emplace_back();
    added.prefix = prefix;
    added.uri = uri;
    const auto [it, is_new] = in_scope_.try_emplace(added.prefix, index);
    added.shadowed = is_new ? std::string_view::npos : std::exchange(it->second, index);
    cache_.fill({});
    ++generation_;
    return std::nullopt;
}

void xml_namespace_scope::pop_to_slowly(std::size_t size) {
    while (count_ > size) {
        const binding& last = bindings_.back();
        declared_bytes_ -= last.prefix.size() + last.uri.size();
        const auto it = in_scope_.find(last.prefix);
        if (last.shadowed == std::string_view::npos)
            in_scope_.erase(it);
        else
            it->second = last.shadowed;
        bindings_.pop_back();
        --count_;
    }
    cache_.fill({});
    ++generation_;
}

// uri_of for a prefix that is not in the cache, which it is put into.
std::optional<std::string_view> xml_namespace_scope::look_up(std::string_view prefix) {
    const auto it = in_scope_.find(prefix);
    if (it == in_scope_.end() && !prefix.empty())
        return std::nullopt;
    const binding* found = it == in_scope_.end() ? nullptr : &bindings_[it->second];
    auto& cached = cache_[cache_slot(prefix)];
    cached = {found != nullptr ? std::string_view(found->prefix) : ""sv,
              found != nullptr ? std::string_view(found->uri) : ""sv};
    return cached.second;
}

} // namespace extraction
