// Our XML tokenizer against expat, both with empty handlers and fed the same bytes from memory in
// 64 KiB pieces, as the reader feeds them: (a) generated WordprocessingML of 1,000 / 100,000 /
// 1,000,000 paragraphs, and (b) parts that are one long token (an attribute value, an element
// name, a comment, a text) of 4, 16 and 64 MiB (23 MiB for the two held whole, which their tag's
// cap stops short of 64), whose time per MiB must not grow with the size. Expat rescans a token
// from its start at every piece, so it runs (b) only at 4 and 16 MiB.
#include "expat_reference.hpp"
#include "extraction/xml/xml_tokenizer.hpp"
#include "input_size.hpp"
#include "peak_memory.hpp"
#include "wordprocessingml.hpp"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t piece_size = 64 * 1024;

// The allocator keeps what an earlier benchmark freed, so the peak is only that of one case
// when the case runs in a process of its own (--benchmark_filter).
struct ignoring_handler : extraction::xml_handler {
    void on_start_element(const extraction::xml_name&,
                          std::span<const extraction::xml_attribute>) override {}
    void on_end_element(const extraction::xml_name&) override {}
    void on_characters(std::string_view) override {}
};

const std::string& main_part(long paragraph_count) {
    static std::map<long, std::string> parts;
    auto [it, is_new] = parts.try_emplace(paragraph_count);
    if (is_new) {
        std::ostringstream out;
        bench::write_main_part(out, paragraph_count);
        it->second = std::move(out).str();
    }
    return it->second;
}

template <typename parser_type> void word_document(benchmark::State& state) {
    const std::string& part = main_part(state.range(0));
    bench::reset_peak_memory();
    for (auto _ : state) {
        ignoring_handler handler;
        parser_type parser(handler);
        for (std::size_t at = 0; at < part.size(); at += piece_size)
            parser.feed(std::string_view(part).substr(at, piece_size));
        parser.finish();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * part.size()));
    state.counters["part_MiB"] = static_cast<double>(part.size()) / (1 << 20);
    // The part itself is resident throughout.
    state.counters["peak_rss_MiB"] = bench::peak_memory_mib();
}

enum class token { attribute_value, element_name, comment, text };

// A part that is one token of `size` bytes, fed in 64 KiB pieces without ever being held whole.
template <typename parser_type> void feed_long_token(token kind, std::size_t size) {
    static const std::string filler(piece_size, 'x');
    ignoring_handler handler;
    parser_type parser(handler);
    const auto feed_filler = [&] {
        for (std::size_t left = size; left > 0;) {
            const std::size_t piece = std::min(left, filler.size());
            parser.feed(std::string_view(filler).substr(0, piece));
            left -= piece;
        }
    };
    switch (kind) {
    case token::attribute_value:
        parser.feed("<a b='");
        feed_filler();
        parser.feed("'/>");
        break;
    case token::element_name:
        parser.feed("<");
        feed_filler();
        parser.feed("></");
        feed_filler();
        parser.feed(">");
        break;
    case token::comment:
        parser.feed("<a><!--");
        feed_filler();
        parser.feed("--></a>");
        break;
    case token::text:
        parser.feed("<a>");
        feed_filler();
        parser.feed("</a>");
        break;
    }
    parser.finish();
}

template <typename parser_type> void long_token(benchmark::State& state, token kind) {
    const std::size_t size = bench::sized(static_cast<std::size_t>(state.range(0)) << 20);
    bench::reset_peak_memory();
    for (auto _ : state)
        feed_long_token<parser_type>(kind, size);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["time_per_MiB"] = benchmark::Counter(
        static_cast<double>(state.range(0)),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["peak_rss_MiB"] = bench::peak_memory_mib();
}

using ours = extraction::xml_tokenizer;
using expat = test_support::expat_reference;

void paragraph_counts(benchmark::internal::Benchmark* benchmark) {
    for (const long paragraph_count : {1'000, 100'000, 1'000'000})
        benchmark->Arg(bench::sized(paragraph_count));
    benchmark->Unit(benchmark::kMillisecond);
}
BENCHMARK_TEMPLATE(word_document, ours)->Apply(paragraph_counts);
BENCHMARK_TEMPLATE(word_document, expat)->Apply(paragraph_counts);

void our_sizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
}
// A token held whole is capped at xml_markup_limit, 24 MiB with its tag.
void our_held_sizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(4)->Arg(16)->Arg(23)->Unit(benchmark::kMillisecond);
}
void expat_sizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
}
void long_token_ours(benchmark::State& state, token kind) {
    long_token<ours>(state, kind);
}
void long_token_expat(benchmark::State& state, token kind) {
    long_token<expat>(state, kind);
}
BENCHMARK_CAPTURE(long_token_ours, attribute_value, token::attribute_value)->Apply(our_held_sizes);
BENCHMARK_CAPTURE(long_token_expat, attribute_value, token::attribute_value)->Apply(expat_sizes);
BENCHMARK_CAPTURE(long_token_ours, element_name, token::element_name)->Apply(our_held_sizes);
BENCHMARK_CAPTURE(long_token_expat, element_name, token::element_name)->Apply(expat_sizes);
BENCHMARK_CAPTURE(long_token_ours, comment, token::comment)->Apply(our_sizes);
BENCHMARK_CAPTURE(long_token_expat, comment, token::comment)->Apply(expat_sizes);
BENCHMARK_CAPTURE(long_token_ours, text, token::text)->Apply(our_sizes);
BENCHMARK_CAPTURE(long_token_expat, text, token::text)->Apply(expat_sizes);

} // namespace

BENCHMARK_MAIN();
