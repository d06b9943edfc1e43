// How large the benchmarks' inputs are.
#pragma once

#include <algorithm>
#include <cstdlib>

namespace bench {

// A size or count of a benchmark's input: `normal`, or a thousandth of it (at least 1) when the
// environment sets SENTROVA_BENCH_TINY. CI runs every benchmark once that way so that each keeps
// building and running; the figures of such a run mean nothing.
template <typename number> number sized(number normal) {
    static const bool tiny = std::getenv("SENTROVA_BENCH_TINY") != nullptr;
    return tiny ? std::max<number>(normal / 1000, 1) : normal;
}

} // namespace bench
