#pragma once

// Reads elements out of HTML or XML that our code or a library wrote: no element inside another of the
// same name, no comments, attributes in double quotes. Enough for tests to read a page or a workbook
// back, far from a parser (std::regex would do, but trips GCC 12's warnings in the sanitizer build).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct MarkupElement {
    std::string_view open;  // the opening tag: <c r="A2" t="s">
    std::string_view inner; // between it and the closing tag; empty for <x/>

    // The attribute's value as written, "" when there is none.
    std::string attribute(std::string_view name) const {
        const std::string start = " " + std::string(name) + "=\"";
        const std::size_t at = open.find(start);
        if (at == std::string_view::npos) {
            return {};
        }
        const std::size_t from = at + start.size();
        return std::string(open.substr(from, open.find('"', from) - from));
    }
};

// Every element named name in text, in order.
inline std::vector<MarkupElement> elements(std::string_view text, std::string_view name) {
    std::vector<MarkupElement> found;
    const std::string start = "<" + std::string(name);
    const std::string close = "</" + std::string(name) + ">";
    for (std::size_t at = text.find(start); at != std::string_view::npos; at = text.find(start, at + 1)) {
        const std::size_t after = at + start.size();
        if (after >= text.size() || std::string_view(" >/").find(text[after]) == std::string_view::npos) {
            continue; // a longer name: <table> when looking for <t>
        }
        const std::size_t openEnd = text.find('>', after);
        if (openEnd == std::string_view::npos) {
            break;
        }
        MarkupElement element{text.substr(at, openEnd + 1 - at), {}};
        if (text[openEnd - 1] != '/') {
            const std::size_t end = text.find(close, openEnd);
            if (end == std::string_view::npos) {
                break;
            }
            element.inner = text.substr(openEnd + 1, end - openEnd - 1);
        }
        found.push_back(element);
    }
    return found;
}

// Every tag in text, in order.
inline std::vector<std::string> tagsOf(std::string_view text) {
    std::vector<std::string> tags;
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        tags.emplace_back(text.substr(at, text.find('>', at) + 1 - at));
    }
    return tags;
}

// The text of some markup: <br> as a line break, other tags dropped, references left as written.
inline std::string textOf(std::string_view markup) {
    std::string text;
    for (std::size_t at = 0; at < markup.size();) {
        if (markup[at] != '<') {
            text += markup[at++];
            continue;
        }
        const std::size_t end = markup.find('>', at);
        if (markup.substr(at, end + 1 - at) == "<br>") {
            text += '\n';
        }
        at = end == std::string_view::npos ? markup.size() : end + 1;
    }
    return text;
}
