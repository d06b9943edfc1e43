// Every limit "Extract Sentences" keeps to, each with its reason: the most memory reading a
// document and writing its sentences may take, whatever the input, the caps that keep it there,
// and the size of a part, which bounds the time.
//
// Reading holds little in proportion to a document: its main part streams past in pieces, and
// what stays is the sentence list, the text of the paragraph being read with the text boxes it
// anchors, the tag being read, and the names and namespace declarations of the elements open
// around it. Each has a cap far above anything a word processor writes, and each cap, at what
// it costs at its worst, is a share of the budget. A file past a cap is refused with a message
// that names the file and the cap. Writing follows once the input is closed and holds the list
// and the same few pieces whatever the sentences hold, so the list with what reading holds beside
// it, or with what writing does, keeps to one budget.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace extraction {

// A few hundred MiB, which a laptop keeps free beside its other work, and several times what
// the largest real document needs: Word holds at most 32 MB of text. It holds for the whole
// action: reading the input, and writing the sentences into the output.
inline constexpr std::size_t memory_budget = std::size_t{384} << 20;

// What the sentence list may cost: each sentence is charged, before it is copied, its text,
// what the allocator adds to it, and its string twice over (the list's room doubles as it
// grows, and the old and the new room are both held while it moves). A real document gives a
// small part of this even with the empty symbol, which takes every sentence.
inline constexpr std::size_t max_sentence_list_bytes = std::size_t{128} << 20;

// The most text one paragraph may hold, with the text boxes it anchors: as much as Word holds
// in a whole document. Its buffers are given back once it is handed on, so that the text of one
// paragraph is held at a time, twice over at worst while a buffer grows.
inline constexpr std::size_t max_paragraph_text = std::size_t{32} << 20;
// The paragraphs of the text boxes that one paragraph anchors, which are held until it is handed
// on: a text box holds a few dozen.
inline constexpr std::size_t max_text_box_paragraphs = 100'000;

// What one part may make the XML tokenizer hold. Text, CDATA sections and comments stream past
// and have no cap. Word processors write start tags of a few kilobytes at most (5.5 KB the
// longest among 700 real documents), with a few dozen attributes and namespace declarations
// (Word declares some 35 prefixes on the root), and nest elements a few dozen deep.
//
// A tag or a processing instruction is held whole, with the decoded values of the tag's
// attributes, and a reference in text until its ';'.
inline constexpr std::size_t xml_markup_limit = std::size_t{24} << 20;
inline constexpr std::size_t xml_reference_limit = 1024;
// The attributes of one tag, namespace declarations included.
inline constexpr std::size_t xml_attribute_limit = 10'000;
// The namespace declarations in scope, and the bytes of their prefixes and URIs.
inline constexpr std::size_t xml_declaration_limit = 10'000;
inline constexpr std::size_t xml_declaration_bytes_limit = std::size_t{1} << 20;
// The open elements, and their names together, which are held until each element ends.
inline constexpr std::size_t xml_depth_limit = 10'000;
inline constexpr std::size_t xml_open_names_limit = xml_markup_limit;
// The distinct names the tokenizer knows once, each with its identity, and their bytes in each of
// its three tables (an element's qualified name, an attribute's, and a local name with its
// namespace URI for the identity). Word's main parts use a few hundred of each (at most 219 of
// elements, of 2 KB, and 207 of attributes, of 1.6 KB, among 700 real documents). Past either cap a
// new name is simply not known: it is read as it would be anyway, only resolved afresh at every
// tag, so that a part of millions of distinct names is read as before and its names' memory stays
// within the caps.
inline constexpr std::size_t xml_name_limit = 10'000;
inline constexpr std::size_t xml_name_bytes_limit = std::size_t{1} << 20;

// The room of a buffer that is reused from one tag or paragraph to the next (a tag carried over
// pieces, a tag's decoded values, a paragraph's text) is kept up to this size, so that the next
// one is read without allocating, and given back past it: a single huge tag or paragraph would
// otherwise keep its room taken for the rest of the part. Real tags and paragraphs are a few
// kilobytes at most.
inline constexpr std::size_t kept_buffer_limit = std::size_t{1} << 20;

// The parts of a package, and the bytes its list of parts (the central directory) takes: their
// names, extra fields and comments. Word documents hold hundreds of parts, a few thousand with
// many pictures; among 700 real documents the most is 291 parts, the longest list 21 KB.
inline constexpr std::size_t max_package_parts = 50'000;
inline constexpr std::size_t max_central_directory_size = std::size_t{8} << 20;

// What the package takes: the list of parts, read whole once; our records of the parts, which
// hold the names again and some 100 bytes a part beside them; while the names are compared
// without regard to case, two more copies of each and some 100 bytes a part; and the inflater
// with its buffers.
inline constexpr std::size_t package_memory_share =
    4 * max_central_directory_size + max_package_parts * (100 + 100) + (2 << 20);

// The most one part may inflate to, far above any real document and far below what would
// exhaust a laptop. Word keeps a document's text under 32 MB and the main part of a 1,000-page
// document holds some 10 to 30 MB of markup; parts are read as a stream, so memory stays flat
// whatever their size, and the limit bounds the time: 2 GiB inflate and parse in some 20 to 30
// seconds. No limit is set on how far a part inflates against its compressed size: markup
// that repeats itself (a long table, a mail merge of letters) inflates 100 to 200 times, and
// deflate's own limit of some 1,000 times is no danger below the limit on the size.
inline constexpr std::uint64_t max_part_size = std::uint64_t{2} << 30;

namespace memory_shares {

// A paragraph's text twice, the buffer's old room beside the new while it grows, and the slot
// of each text-box paragraph held.
constexpr std::size_t paragraphs = 2 * max_paragraph_text + max_text_box_paragraphs * 64;
// A tag carried over pieces, its decoded values, the room of the open names and, while that
// room grows, its old room too.
constexpr std::size_t markup = 2 * xml_markup_limit + 2 * xml_open_names_limit;
// Some 150 bytes an attribute of the tag being read, twice while its lists grow; some 250 bytes
// a declaration beside its prefix and URI; some 100 bytes an open element, in the tokenizer and
// in the walk; some 600 bytes a known name, in the tokenizer's two tables of qualified names
// (whose slots are at most half taken, and held twice while they grow), in its identities and
// where each was last met, and in the walk's roles, and its bytes three times (an element's and
// an attribute's qualified name, and a local name with its URI).
constexpr std::size_t bookkeeping = xml_attribute_limit * 2 * 150 + xml_declaration_limit * 250 +
                                    xml_declaration_bytes_limit + xml_depth_limit * 100 +
                                    xml_name_limit * 600 + 3 * xml_name_bytes_limit;

// What writing holds beside the sentence list: a piece of the main part's XML of some 64 KiB,
// which holds a long sentence's markup in turn, libzip's deflate state with its buffers, and its
// records of the package's few parts.
constexpr std::size_t writing = std::size_t{4} << 20;

// What reading holds beside the sentence list, at its worst.
constexpr std::size_t reading = paragraphs + markup + bookkeeping + package_memory_share;

} // namespace memory_shares

static_assert(max_sentence_list_bytes + std::max(memory_shares::reading, memory_shares::writing) <=
                  memory_budget,
              "the caps at their worst must fit the budget");

} // namespace extraction
