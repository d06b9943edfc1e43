#include "extraction/xml/xml_names.hpp"

namespace extraction {

std::uint32_t xml_name_ids::id_of(std::string_view namespace_uri, std::string_view local_name) {
    key_.assign(local_name);
    key_ += '\0';
    key_ += namespace_uri;
    if (const auto it = ids_.find(key_); it != ids_.end())
        return it->second;
    if (ids_.size() == xml_name_limit || bytes_ + key_.size() > xml_name_bytes_limit)
        return 0;
    bytes_ += key_.size();
    const auto id = static_cast<std::uint32_t>(ids_.size() + 1);
    ids_.emplace(key_, id);
    return id;
}

xml_qualified_names::xml_qualified_names()
    : slots_(64)
    , mask_(slots_.size() - 1)
    , shift_(64 - 6) {}

xml_qualified_names::resolved* xml_qualified_names::add(std::size_t at, const name_key& k,
                                                        std::string_view name) {
    if (count_ == xml_name_limit || bytes_ + name.size() > xml_name_bytes_limit)
        return nullptr;
    if (2 * (count_ + 1) > slots_.size()) {
        std::vector<slot> grown(2 * slots_.size());
        std::swap(grown, slots_);
        mask_ = slots_.size() - 1;
        --shift_;
        for (const slot& taken : grown) {
            if (taken.key.length != 0)
                slots_[free_slot(taken.key)] = taken;
        }
        at = free_slot(k);
    }
    ++count_;
    bytes_ += name.size();
    slot& added = slots_[at];
    added.key = k;
    if (name.size() > key_bytes) {
        added.rest = long_names_.size();
        long_names_ += name.substr(key_bytes);
    }
    added.known = &entries_.emplace_back();
    return added.known;
}

std::size_t xml_qualified_names::free_slot(const name_key& k) const {
    std::size_t i = slot_of(k);
    while (slots_[i].key.length != 0)
        i = (i + 1) & mask_;
    return i;
}

} // namespace extraction
