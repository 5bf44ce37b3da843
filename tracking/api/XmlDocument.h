#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <libxml/tree.h>

// libxml2 as the API's readers use it: a document parsed from memory within bounds, and the few
// look-ups they need, elements matched by namespace URI and local name.
namespace api::xml {

class Document {
public:
    // The document of bytes, or nullopt when they are more than maxBytes, declare a DTD (a SOAP message
    // has none, so no entity is ever declared, let alone expanded), are not well-formed XML, or nest
    // deeper than maxDepth. Nothing is loaded from the network.
    static std::optional<Document> parse(std::string_view bytes, std::size_t maxBytes, int maxDepth);

    const xmlNode* root() const { return xmlDocGetRootElement(document_.get()); }

private:
    struct Free {
        void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
    };
    explicit Document(xmlDoc* document) : document_(document) {}
    std::unique_ptr<xmlDoc, Free> document_;
};

// Whether node is an element of the namespace (empty: of none) with the local name.
bool is(const xmlNode* node, std::string_view ns, std::string_view local);

// The first element child of parent so named; nullptr for none (or a null parent).
const xmlNode* child(const xmlNode* parent, std::string_view ns, std::string_view local);
// The first element child of parent, whatever its name.
const xmlNode* firstElement(const xmlNode* parent);
// The element after node among its siblings.
const xmlNode* nextElement(const xmlNode* node);

// The text of node and its descendants, white space collapsed to one blank and trimmed, at most
// maxUnits UTF-16 units. Empty for a null node.
std::u16string text(const xmlNode* node, std::size_t maxUnits);
// The unqualified attribute's value, as text() trims it.
std::u16string attribute(const xmlNode* node, std::string_view name, std::size_t maxUnits);

// A whole decimal number (an optional minus, digits, blanks around), or nullopt.
std::optional<std::int64_t> number(std::u16string_view text);

// The element's local name; empty for a null node.
std::string_view localName(const xmlNode* node);

} // namespace api::xml
