// Scanning a text for sentences against the least work any scan must do: one pass that counts
// the terminators.
#include "extraction/rule/sentence_pattern.hpp"
#include "input_size.hpp"
#include "wordprocessingml.hpp"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// Text of `size` bytes made of sentences that `make_sentence` writes, joined by spaces.
template <typename make_sentence_function>
std::string make_text(std::size_t size, make_sentence_function make_sentence) {
    std::mt19937 random(7);
    std::string text;
    text.reserve(size + 1024);
    while (text.size() < size) {
        make_sentence(random, text);
        text += ' ';
    }
    text.resize(size);
    return text;
}

using bench::words;

void prose_sentence(std::mt19937& random, std::string& text, const char* symbol_word,
                    unsigned symbol_every) {
    const int length = 8 + static_cast<int>(random() % 16);
    for (int i = 0; i < length; ++i) {
        if (i > 0)
            text += ' ';
        const std::size_t word_start = text.size();
        text += words[random() % words.size()];
        if (i == 0)
            text[word_start] = static_cast<char>(text[word_start] - 'a' + 'A');
    }
    if (symbol_every != 0 && random() % symbol_every == 0) {
        text += ' ';
        text += symbol_word;
    }
    text += ".!?"[random() % 8 == 0 ? 1 + random() % 2 : 0];
}

std::string english_prose_rare_symbol(std::size_t size) {
    return make_text(
        size, [](std::mt19937& r, std::string& t) { prose_sentence(r, t, "\u00A7 4", 5000); });
}

std::string english_prose_every_sentence(std::size_t size) {
    return make_text(size,
                     [](std::mt19937& r, std::string& t) { prose_sentence(r, t, "\u00A7 4", 1); });
}

// Terminators that close nothing: decimal numbers, abbreviations run into words, dotted names.
std::string dense_terminators(std::size_t size) {
    return make_text(size, [](std::mt19937& random, std::string& text) {
        for (int i = 0; i < 12; ++i) {
            text += std::to_string(random() % 100) + "." + std::to_string(random() % 100);
            text += " v1.2.3 a.b.c e.g.x ";
        }
        text += random() % 500 == 0 ? "\u00A7." : "end.";
    });
}

std::string prose_for_symbol_with_terminator(std::size_t size) {
    return make_text(size, [](std::mt19937& r, std::string& t) {
        prose_sentence(r, t, "Art. 4.2 applies", 50);
    });
}

// Chinese characters drawn from the whole common block, full stops of both kinds.
std::string chinese_text(std::size_t size) {
    return make_text(size, [](std::mt19937& random, std::string& text) {
        const int length = 15 + static_cast<int>(random() % 30);
        for (int i = 0; i < length; ++i) {
            const std::uint32_t c = 0x4E00 + random() % (0x9FFF - 0x4E00);
            text += static_cast<char>(0xE0 | (c >> 12));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
        if (random() % 200 == 0)
            text += "\u6761\u6B3E";
        text += random() % 2 == 0 ? "\u3002" : ".";
    });
}

// The worst a symbol can meet: a long symbol of period two, and a text made of nothing but
// near misses of it, so that a naive search would compare up to 1,000 bytes at every other
// byte. It shows that the time stays linear, not that it matches the counting pass.
const std::string long_symbol_of_period_two = [] {
    std::string symbol;
    for (int i = 0; i < 500; ++i)
        symbol += "ab";
    return symbol + "c";
}();

std::string near_misses_of_a_long_symbol(std::size_t size) {
    return make_text(size, [](std::mt19937& random, std::string& text) {
        for (int i = 0; i < 2000 + static_cast<int>(random() % 1000); ++i)
            text += "ab";
        text += ".";
    });
}

struct text_kind {
    const char* name;
    std::string (*make)(std::size_t);
    const char* symbol;
};

const text_kind kinds[] = {
    {"prose_rare_symbol", english_prose_rare_symbol, "\u00A7"},
    {"prose_every_sentence", english_prose_every_sentence, "\u00A7"},
    {"dense_terminators", dense_terminators, "\u00A7"},
    {"symbol_with_terminator", prose_for_symbol_with_terminator, "Art. 4.2"},
    {"chinese", chinese_text, "\u6761\u6B3E"},
    {"long_symbol_near_misses", near_misses_of_a_long_symbol, long_symbol_of_period_two.c_str()},
};

const std::string& text_for(std::size_t kind, std::size_t size) {
    static std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::string>> cache;
    for (const auto& [key, text] : cache) {
        if (key == std::make_pair(kind, size))
            return text;
    }
    cache.emplace_back(std::make_pair(kind, size), kinds[kind].make(size));
    return cache.back().second;
}

void find_all_sentences(benchmark::State& state) {
    const auto kind = static_cast<std::size_t>(state.range(0));
    const std::string& text = text_for(kind, static_cast<std::size_t>(state.range(1)));
    const extraction::sentence_pattern pattern(kinds[kind].symbol);
    std::size_t found = 0;
    // Every list is kept until the end: freeing hundreds of thousands of strings between runs
    // would bill the allocator's clean-up to the next scan.
    std::vector<std::vector<std::string>> kept;
    for (auto _ : state) {
        std::vector<std::string> sentences;
        pattern.find_all_sentences(
            text, [&](std::string_view sentence) { sentences.emplace_back(sentence); });
        found = sentences.size();
        state.PauseTiming();
        kept.push_back(std::move(sentences));
        state.ResumeTiming();
    }
    state.SetLabel(kinds[kind].name);
    state.counters["sentences"] = static_cast<double>(found);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void count_terminators(benchmark::State& state) {
    const auto kind = static_cast<std::size_t>(state.range(0));
    const std::string& text = text_for(kind, static_cast<std::size_t>(state.range(1)));
    for (auto _ : state) {
        // Written so that the compiler can vectorise it.
        std::uint32_t count = 0;
        for (const char c : text)
            count += static_cast<std::uint32_t>(c == '.') + (c == '!') + (c == '?');
        benchmark::DoNotOptimize(count);
    }
    state.SetLabel(kinds[kind].name);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The copies alone: what handing out the same sentences costs with no scan at all.
void copy_sentences_out(benchmark::State& state) {
    const auto kind = static_cast<std::size_t>(state.range(0));
    const std::string& text = text_for(kind, static_cast<std::size_t>(state.range(1)));
    std::vector<std::string> sentences;
    extraction::sentence_pattern(kinds[kind].symbol)
        .find_all_sentences(text,
                            [&](std::string_view sentence) { sentences.emplace_back(sentence); });
    std::vector<std::vector<std::string>> kept;
    for (auto _ : state) {
        std::vector<std::string> copy(sentences);
        state.PauseTiming();
        kept.push_back(std::move(copy));
        state.ResumeTiming();
    }
    state.SetLabel(kinds[kind].name);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

template <std::int64_t megabytes> void kinds_of_size(benchmark::internal::Benchmark* b) {
    for (std::int64_t kind = 0; kind < static_cast<std::int64_t>(std::size(kinds)); ++kind)
        b->Args({kind, bench::sized(megabytes << 20)});
    b->Unit(benchmark::kMillisecond);
}

// The scans run a fixed number of times, since the lists they give are all kept: 256 MiB of
// text at either size.
BENCHMARK(find_all_sentences)->Apply(kinds_of_size<1>)->Iterations(256);
BENCHMARK(find_all_sentences)->Apply(kinds_of_size<64>)->Iterations(4);
BENCHMARK(count_terminators)->Apply(kinds_of_size<1>);
BENCHMARK(count_terminators)->Apply(kinds_of_size<64>);
BENCHMARK(copy_sentences_out)->Apply(kinds_of_size<1>)->Iterations(256);
BENCHMARK(copy_sentences_out)->Apply(kinds_of_size<64>)->Iterations(4);

} // namespace

BENCHMARK_MAIN();
