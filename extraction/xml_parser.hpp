// Parsing one part of a package: the part is inflated by libzip and fed to expat in chunks, so
// that a part of any size is read in constant memory.
#pragma once

#include "extraction/errors.hpp"
#include "extraction/zip_handle.hpp"

#include <cstddef>
#include <exception>
#include <expat.h>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace extraction {

// Expat reports a name in a namespace as the namespace URI, this character and the local name.
// A URI holds no space, so such a name compares as one string.
inline constexpr char namespace_separator = ' ';

struct xml_parser_freer {
    void operator()(XML_ParserStruct* parser) const noexcept { XML_ParserFree(parser); }
};
using xml_parser_handle = std::unique_ptr<XML_ParserStruct, xml_parser_freer>;

// The user data of every parser made by create_namespace_parser; a reader derives its own state
// from it. A handler that fails stores its exception here and stops the parser, because an
// exception must not unwind through expat's C frames.
struct xml_parse_state {
    XML_Parser parser = nullptr;
    bool doctype_seen = false;
    std::exception_ptr failure;

    void stop_with(std::exception_ptr error) noexcept {
        failure = std::move(error);
        XML_StopParser(parser, XML_FALSE);
    }
};

// A parser with namespace processing whose user data is `state`. A document type declaration
// stops it at once: a Word document never has one, and refusing it means no entity is ever
// declared, expanded or fetched.
inline xml_parser_handle create_namespace_parser(xml_parse_state& state) {
    xml_parser_handle parser(XML_ParserCreateNS(nullptr, namespace_separator));
    if (!parser)
        throw std::bad_alloc();
    state.parser = parser.get();
    XML_SetUserData(parser.get(), &state);
    XML_SetStartDoctypeDeclHandler(
        parser.get(), [](void* user_data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
            auto& state = *static_cast<xml_parse_state*>(user_data);
            state.doctype_seen = true;
            XML_StopParser(state.parser, XML_FALSE);
        });
    return parser;
}

// Big enough that expat's per-call overhead vanishes, small enough to stay in the cache.
inline constexpr int xml_chunk_size = 64 * 1024;

// Feeds the entry at `index` of `archive` through the parser of `state` to its end. Throws the
// exception a handler stored, or read_error naming the file, the part and what is wrong.
inline void parse_zip_entry(zip_t* archive, zip_uint64_t index, xml_parse_state& state,
                            const std::string& file_path, const std::string& part_name) {
    const auto damaged = [&](const std::string& cause) {
        return read_error("cannot read '" + file_path + "': its part '" + part_name +
                          "' is damaged (" + cause + ")");
    };
    zip_file_handle entry(zip_fopen_index(archive, index, 0));
    if (!entry)
        throw damaged(zip_strerror(archive));
    for (;;) {
        void* buffer = XML_GetBuffer(state.parser, xml_chunk_size);
        if (buffer == nullptr)
            throw std::bad_alloc();
        const zip_int64_t length = zip_fread(entry.get(), buffer, xml_chunk_size);
        if (length < 0)
            throw damaged(zip_file_strerror(entry.get()));
        const bool is_final = length == 0;
        if (XML_ParseBuffer(state.parser, static_cast<int>(length), is_final) != XML_STATUS_OK) {
            if (state.failure)
                std::rethrow_exception(state.failure);
            const std::string where =
                "line " + std::to_string(XML_GetCurrentLineNumber(state.parser)) + ", column " +
                std::to_string(XML_GetCurrentColumnNumber(state.parser) + 1) + ": ";
            if (state.doctype_seen)
                throw damaged(where + "a document type declaration, which a Word document "
                                      "never holds");
            throw damaged(where + XML_ErrorString(XML_GetErrorCode(state.parser)));
        }
        if (is_final)
            return;
    }
}

} // namespace extraction
