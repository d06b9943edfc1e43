// What a parser makes of a part, as one string, so that two parsers, or one parser fed in
// pieces of different sizes, can be compared.
#pragma once

#include "expat_reference.hpp"
#include "extraction/xml/xml_events.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace test_support {

// The events as one string: "<{uri}local {uri}name="value">", "</{uri}local>" and character
// data in brackets, adjacent pieces of it merged. A name identity (xml_name::id), an element's or
// an attribute's, met with two names is written into the events, so that no comparison of them
// can pass.
class xml_event_recorder : public extraction::xml_handler {
public:
    std::string events;

    void on_start_element(const extraction::xml_name& name,
                          std::span<const extraction::xml_attribute> attributes) override {
        flush();
        check_identity(name);
        events += '<';
        events += spelled(name);
        for (const extraction::xml_attribute& attribute : attributes) {
            check_identity(attribute.name);
            events += ' ';
            events += spelled(attribute.name);
            events += "=\"";
            events += attribute.value;
            events += "\"";
        }
        events += ">";
    }
    void on_end_element(const extraction::xml_name& name) override {
        flush();
        check_identity(name);
        events += "</" + spelled(name) + ">";
    }
    void on_characters(std::string_view text) override { text_ += text; }
    void flush() {
        if (!text_.empty())
            events += "[" + text_ + "]";
        text_.clear();
    }

private:
    static std::string spelled(const extraction::xml_name& name) {
        return "{" + std::string(name.namespace_uri) + "}" + std::string(name.local_name);
    }
    void check_identity(const extraction::xml_name& name) {
        if (name.id == 0)
            return;
        const auto [it, is_new] = names_by_id_.try_emplace(name.id, spelled(name));
        if (!is_new && it->second != spelled(name))
            events += "<!identity " + std::to_string(name.id) + " of " + it->second + " and " +
                      spelled(name) + ">";
    }
    std::string text_;
    std::map<std::uint32_t, std::string> names_by_id_;
};

struct xml_outcome {
    bool read;
    std::string events_or_error; // the events, or the refusal in words
    // Our tokenizer's refusal: its status, position and detail.
    std::optional<extraction::xml_error> error;
};

// The events of `input` fed to a parser of `parser_type` (our tokenizer or expat) in pieces of
// `piece` bytes, or its refusal. The parser is built with `options` after its handler.
template <typename parser_type, typename... option_types>
xml_outcome record_events(std::string_view input, std::size_t piece, option_types... options) {
    xml_event_recorder recorder;
    try {
        parser_type parser(recorder, options...);
        for (std::size_t at = 0; at < input.size(); at += piece)
            parser.feed(input.substr(at, piece));
        parser.finish();
    } catch (const extraction::xml_error& error) {
        return {false, error.what(), error};
    } catch (const expat_error& error) {
        return {false, error.what(), std::nullopt};
    }
    recorder.flush();
    return {true, recorder.events, std::nullopt};
}

} // namespace test_support
