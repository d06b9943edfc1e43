// Writing a document, measured against the floor it cannot beat: deflating its main part. Both
// report their peak resident memory beside their time.
#include "extraction/extraction.hpp"
#include "extraction/writer/document_writer.hpp"
#include "input_size.hpp"
#include "peak_memory.hpp"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

namespace fs = std::filesystem;

// Sentences as a document gives them: 8 to 24 words of varied length, a symbol somewhere, an
// ending mark, now and then a character that needs escaping.
std::vector<std::string> typical_sentences(std::size_t count) {
    static const char* const words[] = {
        "the",       "contract", "shall",   "be",          "governed", "by",      "laws",
        "of",        "state",    "party",   "agrees",      "that",     "any",     "dispute",
        "arising",   "under",    "this",    "agreement",   "will",     "settled", "in",
        "court",     "notice",   "must",    "given",       "writing",  "within",  "thirty",
        "days",      "after",    "receipt", "payment",     "&",        "terms",   "<net>",
        "interest",  "accrues",  "monthly", "obligations", "survive",  "its",     "termination",
        "provision", "section",  "2.1",     "clause",      "Schedule", "B",       "herein"};
    std::mt19937 random(2024);
    std::uniform_int_distribution<std::size_t> word(0, std::size(words) - 1);
    std::uniform_int_distribution<int> length(8, 24);
    std::vector<std::string> sentences;
    sentences.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const int word_count = length(random);
        const int symbol_at = std::uniform_int_distribution<int>(0, word_count - 1)(random);
        std::string sentence = "In";
        for (int w = 0; w < word_count; ++w) {
            sentence += ' ';
            sentence += w == symbol_at ? "\xC2\xA7 " + std::to_string(i % 97) : words[word(random)];
        }
        sentences.push_back(sentence + ".");
    }
    return sentences;
}

// Memory counters: the peak during the benchmark, and what was resident at its start (the
// sentences and the program), so that the difference is what the work itself needed.
void count_memory(benchmark::State& state, double resident_at_start) {
    state.counters["peak_rss_MiB"] = bench::peak_memory_mib();
    state.counters["rss_at_start_MiB"] = resident_at_start;
}

// Raw deflate with the parameters libzip uses for a ZIP entry (no zlib header, largest memory
// level), at the writer's level.
std::size_t deflated_size(const std::string& bytes, std::vector<unsigned char>& out) {
    z_stream stream{};
    if (deflateInit2(&stream, extraction::docx_compression_level, Z_DEFLATED, -MAX_WBITS,
                     MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    out.resize(deflateBound(&stream, bytes.size()));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("deflate did not finish");
    return stream.total_out;
}

// The main part is built from the sentences beforehand and deflated in one piece in memory.
void deflate_document_xml(benchmark::State& state) {
    const std::string xml =
        extraction::document_xml_with(typical_sentences(static_cast<std::size_t>(state.range(0))));
    bench::reset_peak_memory();
    const double resident_at_start = bench::status_mib("VmRSS");
    std::vector<unsigned char> out;
    std::size_t size = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(size = deflated_size(xml, out));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    count_memory(state, resident_at_start);
    state.counters["document_xml_bytes"] = static_cast<double>(xml.size());
    state.counters["deflated_bytes"] = static_cast<double>(size);
}

void export_sentences(benchmark::State& state) {
    const std::vector<std::string> sentences =
        typical_sentences(static_cast<std::size_t>(state.range(0)));
    // On the real disk, not tmpfs, so that flushing the file costs what it costs for a user.
    const fs::path output =
        fs::temp_directory_path() / ("sentrova-bench-" + std::to_string(getpid()) + ".docx");
    bench::reset_peak_memory();
    const double resident_at_start = bench::status_mib("VmRSS");
    for (auto _ : state)
        extraction::export_sentences_to_word(sentences, output.string());
    state.SetItemsProcessed(state.iterations() * state.range(0));
    count_memory(state, resident_at_start);
    state.counters["output_bytes"] = static_cast<double>(fs::file_size(output));
    fs::remove(output);
}

void sentence_counts(benchmark::internal::Benchmark* benchmark) {
    for (const long sentence_count : {1'000, 100'000, 1'000'000})
        benchmark->Arg(bench::sized(sentence_count));
    benchmark->Unit(benchmark::kMillisecond);
}
BENCHMARK(deflate_document_xml)->Apply(sentence_counts);
BENCHMARK(export_sentences)->Apply(sentence_counts);

} // namespace

BENCHMARK_MAIN();
