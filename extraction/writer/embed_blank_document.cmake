# Builds the blank document's readable XML files into the program: writes a C++ header in which
# each part is a constant string, spelled byte by byte so that no character of the XML needs care.
#
#   cmake -D source_dir=<blank_document folder> -D output=<header to write> -P embed_blank_document.cmake

# The parts in the order they go into the package; [Content_Types].xml comes first, where tools
# that sniff a file's type look for it.
set(parts
    "[Content_Types].xml"
    "_rels/.rels"
    "word/document.xml"
    "word/_rels/document.xml.rels"
    "word/styles.xml"
    "word/settings.xml"
    "word/fontTable.xml"
    "docProps/core.xml"
    "docProps/app.xml"
)

set(entries "")
foreach(part IN LISTS parts)
    file(READ "${source_dir}/${part}" hex HEX)
    string(LENGTH "${hex}" hex_length)
    math(EXPR size "${hex_length} / 2")
    string(REGEX REPLACE "(..)" "\\\\x\\1" escaped "${hex}")
    string(APPEND entries "    part{\"${part}\", std::string_view(\"${escaped}\", ${size})},\n")
endforeach()
list(LENGTH parts part_count)

file(WRITE "${output}" "// Generated from extraction/writer/blank_document by embed_blank_document.cmake; edit those files.
#pragma once

#include <array>
#include <string_view>

namespace extraction::blank_document {

struct part {
    std::string_view name;
    std::string_view content;
};

inline constexpr std::array<part, ${part_count}> parts{{
${entries}}};

} // namespace extraction::blank_document
")
