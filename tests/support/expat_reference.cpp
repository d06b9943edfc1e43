#include "expat_reference.hpp"

#include <new>

namespace test_support {

using extraction::xml_handler;
using extraction::xml_name;

namespace {

// Expat gives a name in a namespace as its URI, this character and the local name, and refuses
// a URI that holds it. XML allows U+0001 nowhere, so no URI can hold it.
constexpr char namespace_separator = '\x01';

// The views point into expat's own string, so they hold only during the callback. A name without a
// separator is in no namespace and gets an empty URI.
xml_name split_name(const XML_Char* expanded) {
    const std::string_view name = expanded;
    const std::size_t separator = name.find(namespace_separator);
    if (separator == std::string_view::npos)
        return {{}, name};
    return {name.substr(0, separator), name.substr(separator + 1)};
}

} // namespace

// A name with the identity our tokenizer gives it: its names are numbered in the same way, as
// they first come, an element's before its attributes'.
xml_name expat_reference::known_name(const XML_Char* expanded) {
    xml_name name = split_name(expanded);
    name.id = name_ids_.id_of(name.namespace_uri, name.local_name);
    return name;
}

expat_reference::expat_reference(xml_handler& handler)
    : parser_(XML_ParserCreateNS(nullptr, namespace_separator))
    , handler_(handler) {
    if (!parser_)
        throw std::bad_alloc();
    // Expat keeps this address, so the object must stay where it is while the parser lives.
    XML_SetUserData(parser_.get(), this);
    XML_SetElementHandler(parser_.get(), &on_start, &on_end);
    XML_SetCharacterDataHandler(parser_.get(), &on_characters);
    XML_SetStartDoctypeDeclHandler(parser_.get(), &on_doctype);
}

expat_reference::~expat_reference() = default;

void expat_reference::feed(std::string_view bytes) {
    parse(bytes, false);
}

void expat_reference::finish() {
    parse({}, true);
}

void expat_reference::parse(std::string_view bytes, bool is_final) {
    // Expat takes an int length.
    constexpr std::size_t most = 1 << 30;
    // The body runs at least once, so that finish, which has no bytes, still tells expat that the
    // part is over. The continue below goes to the loop's condition.
    do {
        const std::string_view piece = bytes.substr(0, most);
        bytes.remove_prefix(piece.size());
        // Only the last piece of a final call may end the part.
        const bool last = is_final && bytes.empty();
        if (XML_Parse(parser_.get(), piece.data(), static_cast<int>(piece.size()), last) ==
            XML_STATUS_OK)
            continue;
        // A stopped parser reports just an abort, so the recorded reasons are looked at before
        // expat's error code.
        if (failure_)
            std::rethrow_exception(failure_);
        const auto line = XML_GetCurrentLineNumber(parser_.get());
        // Expat counts columns from 0 but lines from 1.
        const auto column = XML_GetCurrentColumnNumber(parser_.get()) + 1;
        if (doctype_seen_)
            throw expat_error(line, column,
                              "a document type declaration, which a Word document never holds");
        if (XML_GetErrorCode(parser_.get()) == XML_ERROR_NO_MEMORY)
            throw std::bad_alloc();
        throw expat_error(line, column, XML_ErrorString(XML_GetErrorCode(parser_.get())));
    } while (!bytes.empty());
}

void expat_reference::stop_with(std::exception_ptr failure) noexcept {
    failure_ = std::move(failure);
    XML_StopParser(parser_.get(), XML_FALSE);
}

void expat_reference::on_start(void* user_data, const XML_Char* name, const XML_Char** attributes) {
    auto& self = *static_cast<expat_reference*>(user_data);
    try {
        const xml_name element = self.known_name(name);
        self.attributes_.clear();
        for (; *attributes != nullptr; attributes += 2)
            self.attributes_.push_back({self.known_name(attributes[0]), attributes[1]});
        self.handler_.on_start_element(element, self.attributes_);
    } catch (...) {
        self.stop_with(std::current_exception());
    }
}

void expat_reference::on_end(void* user_data, const XML_Char* name) {
    auto& self = *static_cast<expat_reference*>(user_data);
    try {
        self.handler_.on_end_element(self.known_name(name));
    } catch (...) {
        self.stop_with(std::current_exception());
    }
}

void expat_reference::on_characters(void* user_data, const XML_Char* text, int length) {
    auto& self = *static_cast<expat_reference*>(user_data);
    try {
        // Expat does not end this text with a null, so the length is needed.
        self.handler_.on_characters({text, static_cast<std::size_t>(length)});
    } catch (...) {
        self.stop_with(std::current_exception());
    }
}

// A Word document never has a document type declaration; refusing it means no entity is ever
// declared, expanded or fetched.
void expat_reference::on_doctype(void* user_data, const XML_Char*, const XML_Char*, const XML_Char*,
                                 int) {
    auto& self = *static_cast<expat_reference*>(user_data);
    self.doctype_seen_ = true;
    XML_StopParser(self.parser_.get(), XML_FALSE);
}

} // namespace test_support
