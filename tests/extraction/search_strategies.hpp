#pragma once

#include "extraction/rule/literal_search.hpp"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace extraction {

inline const char* name_of(literal_search::strategy chosen) {
    switch (chosen) {
    case literal_search::strategy::quick_search_with_fallback:
        return "quick_search_with_fallback";
    case literal_search::strategy::automaton_only:
        return "automaton_only";
    case literal_search::strategy::quick_search_only:
        return "quick_search_only";
    }
    return "unknown";
}

// Found by GoogleTest to print test parameters.
inline void PrintTo(literal_search::strategy chosen, std::ostream* out) {
    *out << name_of(chosen);
}

} // namespace extraction

namespace search_strategies {

inline const extraction::literal_search::strategy all[] = {
    extraction::literal_search::strategy::quick_search_with_fallback,
    extraction::literal_search::strategy::automaton_only,
    extraction::literal_search::strategy::quick_search_only,
};

inline std::string
test_name(const testing::TestParamInfo<extraction::literal_search::strategy>& info) {
    return extraction::name_of(info.param);
}

} // namespace search_strategies
