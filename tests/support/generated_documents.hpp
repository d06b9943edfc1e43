// Word documents made to exhaust a reader's memory, generated piece by piece as the package is
// written, so that a part of gigabytes never sits in memory. The tests make them just large
// enough to show each fault, the benchmark as large as an attacker would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace generated_documents {

// A stretch of a part: `count` pieces, the i-th of which `piece` appends to its argument.
struct run_of_pieces {
    std::uint64_t count;
    std::function<void(std::uint64_t i, std::string& out)> piece;
};

// A part whose bytes are the pieces of its runs in order, made only as the package is written.
struct generated_part {
    std::string name;
    std::vector<run_of_pieces> runs;
    // Stored as it is instead of deflated: text that repeats itself deflates more than 100
    // times, which the reader takes for a ZIP bomb.
    bool stored = false;
};

// Writes a package of [Content_Types].xml, _rels/.rels and `parts`.
void write_package(const std::filesystem::path& path, const std::vector<generated_part>& parts);

// Each main part below is a w:document whose body holds what its comment says.

// `anchors` paragraphs "Anchor §.", the k-th (from 0) anchoring a text box whose first k
// paragraphs are empty and whose next holds `box_text` bytes of prose, deflated: words in
// sentences without a section sign, varied enough that they deflate some 20 times, as a long
// document does, not the 100 times of a ZIP bomb.
generated_part text_boxes(int anchors, std::size_t box_text);

// One paragraph "Anchor §." anchoring a text box of `count` empty paragraphs, stored.
generated_part empty_text_box_paragraphs(std::size_t count);

// `depth` nested elements inside the body, each declaring `prefixes` prefixes, all bound to
// `uri`.
generated_part nested_declarations(std::size_t depth, std::size_t prefixes,
                                   const std::string& uri = "urn:p");

// One empty start tag in the body of about `bytes` bytes of attributes: a1="" a2="" ... or
// xmlns:p1="urn:p" xmlns:p2="urn:p" ...
enum class tag_filler { attributes, declarations };
generated_part long_start_tag(std::size_t bytes, tag_filler filler);

// One empty start tag in the body with `attributes` attributes whose values of `value_bytes`
// bytes start with "&amp;", so that each is decoded whole; stored.
generated_part start_tag_of_references(std::size_t attributes, std::size_t value_bytes);

// `depth` nested elements whose names are `name_bytes` bytes long each, stored.
generated_part long_names(std::size_t depth, std::size_t name_bytes);

// One paragraph of "a. " repeated to `bytes` bytes, stored.
generated_part tiny_sentences(std::size_t bytes);

// One paragraph holding one sentence: "Anchor § ", then `count` copies of `piece`, which is
// markup of the run (w:t, w:br, w:tab and the like), then ".", deflated.
generated_part one_long_sentence(std::uint64_t count, const std::string& piece);

// A document of one paragraph "Anchor §." and `count` empty parts beside it, whose names are
// padded to `name_bytes` bytes where they are shorter.
void write_empty_parts(const std::filesystem::path& path, std::size_t count,
                       std::size_t name_bytes = 0);

} // namespace generated_documents
