/*
 * Turns bytes into a bounded libxml2 tree and reads names, text and numbers out of it.
 * Document::parse checks size and looks for a DTD before libxml2 sees the bytes, and checks depth
 * on the finished tree, so a Document it hands out has passed them all. The look-ups accept a null
 * node and answer null, false or empty, so calls can be nested, as in text(child(child(root, ...),
 * ...), n), with one check at the end. Nodes belong to the Document and must not outlive it, while
 * text() and attribute() return copies.
 */
#include "api/XmlDocument.h"

#include <charconv>
#include <limits>
#include <mutex>
#include <vector>

#include <libxml/parser.h>

#include "text/TextRules.h"

namespace api::xml {
namespace {

std::string_view view(const xmlChar* characters) {
    return characters ? std::string_view(reinterpret_cast<const char*>(characters)) : std::string_view();
}

// Whether the document nests no deeper than maxDepth elements, walked without recursion.
bool withinDepth(const xmlNode* root, int maxDepth) {
    // Holds the ancestors of node, so node's own depth is path.size() + 1. For a/b/c with maxDepth
    // 2, c is reached with two ancestors on the path, and 3 > 2 refuses the document.
    std::vector<const xmlNode*> path;
    const xmlNode* node = root;
    while (node) {
        if (node->type == XML_ELEMENT_NODE) {
            if (static_cast<int>(path.size()) + 1 > maxDepth) {
                return false;
            }
            if (node->children) {
                path.push_back(node);
                node = node->children;
                continue;
            }
        }
        // Climbs from a last sibling to the nearest ancestor that has a next one; those ancestors
        // were checked on the way down. Stopping at root keeps comments after the document element
        // out of the walk.
        while (node && !node->next && !path.empty()) {
            node = path.back();
            path.pop_back();
        }
        node = node && node != root ? node->next : nullptr;
    }
    return true;
}

// A blank is only remembered and gets written before the next other character, so "  a \n b "
// becomes "a b".
std::u16string collapsed(std::string_view utf8, std::size_t maxUnits) {
    const std::u16string whole = text::fromUtf8(utf8);
    std::u16string out;
    bool blank = false;
    for (const char16_t c : whole) {
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\u00A0') {
            blank = !out.empty();
            continue;
        }
        if (blank) {
            out.push_back(u' ');
            blank = false;
        }
        if (out.size() >= maxUnits) {
            break;
        }
        out.push_back(c);
    }
    // The pending blank is written before the limit is tested, so out can be one unit too long
    // here.
    if (out.size() > maxUnits) {
        out.resize(maxUnits);
    }
    return out;
}

} // namespace

std::optional<Document> Document::parse(std::string_view bytes, std::size_t maxBytes, int maxDepth) {
    if (bytes.size() > maxBytes || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    // A SOAP message must not carry a DTD; refusing one before parsing keeps every entity out.
    if (bytes.find("<!DOCTYPE") != std::string_view::npos) {
        return std::nullopt;
    }
    // libxml2's global state has to be set up once before several threads may parse.
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });
    xmlDoc* parsed = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                   XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!parsed) {
        return std::nullopt;
    }
    // Takes ownership at once, so the refusals below also free the tree.
    Document document(parsed);
    // The subsets reveal a DTD that the byte search cannot match, such as one in a UTF-16
    // document.
    if (parsed->intSubset || parsed->extSubset || !document.root() ||
        !withinDepth(document.root(), maxDepth)) {
        return std::nullopt;
    }
    return document;
}

bool is(const xmlNode* node, std::string_view ns, std::string_view local) {
    if (!node || node->type != XML_ELEMENT_NODE || view(node->name) != local) {
        return false;
    }
    // Comparing URIs lets the sender choose any prefix.
    const std::string_view uri = node->ns ? view(node->ns->href) : std::string_view();
    return uri == ns;
}

const xmlNode* firstElement(const xmlNode* parent) {
    if (!parent) {
        return nullptr;
    }
    for (const xmlNode* node = parent->children; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE) {
            return node;
        }
    }
    return nullptr;
}

const xmlNode* nextElement(const xmlNode* node) {
    for (node = node ? node->next : nullptr; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE) {
            return node;
        }
    }
    return nullptr;
}

const xmlNode* child(const xmlNode* parent, std::string_view ns, std::string_view local) {
    for (const xmlNode* node = firstElement(parent); node; node = nextElement(node)) {
        if (is(node, ns, local)) {
            return node;
        }
    }
    return nullptr;
}

std::u16string text(const xmlNode* node, std::size_t maxUnits) {
    if (!node) {
        return {};
    }
    // libxml2 allocates this copy for the caller, hence the xmlFree; view() turns a null result
    // into empty text.
    xmlChar* content = xmlNodeGetContent(node);
    std::u16string out = collapsed(view(content), maxUnits);
    xmlFree(content);
    return out;
}

std::u16string attribute(const xmlNode* node, std::string_view name, std::size_t maxUnits) {
    if (!node || node->type != XML_ELEMENT_NODE) {
        return {};
    }
    // libxml2 needs a terminating zero, which a string_view does not promise.
    const std::string key(name);
    xmlChar* value = xmlGetNoNsProp(node, reinterpret_cast<const xmlChar*>(key.c_str()));
    std::u16string out = collapsed(view(value), maxUnits);
    xmlFree(value);
    return out;
}

std::optional<std::int64_t> number(std::u16string_view digits) {
    std::string ascii;
    for (const char16_t c : digits) {
        // Must precede the narrowing cast, which would turn U+0131 into the digit '1' (0x31).
        if (c > 0x7F) {
            return std::nullopt;
        }
        if (c != u' ') {
            ascii.push_back(static_cast<char>(c));
        }
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    // from_chars stops at the first character it cannot use, so "12a" is refused only by comparing
    // end.
    if (ascii.empty() || error != std::errc{} || end != ascii.data() + ascii.size()) {
        return std::nullopt;
    }
    return value;
}

std::string_view localName(const xmlNode* node) {
    return node ? view(node->name) : std::string_view();
}

} // namespace api::xml
