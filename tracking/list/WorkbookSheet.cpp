#include "list/WorkbookSheet.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>

#include <libxml/xmlreader.h>
#include <zip.h>

#include "text/TextRules.h"

namespace {

// A part of a workbook larger than this is no list (a zip bomb stops here too).
constexpr zip_uint64_t kMostPartBytes = 64u * 1024 * 1024;
// Excel's last column, XFD.
constexpr std::size_t kMostColumns = 16384;

struct ArchiveClose {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct MemberClose {
    void operator()(zip_file_t* member) const { zip_fclose(member); }
};
struct ReaderFree {
    void operator()(xmlTextReaderPtr reader) const { xmlFreeTextReader(reader); }
};
using Archive = std::unique_ptr<zip_t, ArchiveClose>;
using Reader = std::unique_ptr<std::remove_pointer_t<xmlTextReaderPtr>, ReaderFree>;

Archive openArchive(std::string_view bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_error_fini(&error);
    if (source == nullptr) {
        return nullptr;
    }
    zip_error_init(&error);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (archive == nullptr) {
        zip_source_free(source);
    }
    return Archive(archive);
}

// The part's bytes; nullopt when the archive has no such part or it cannot be read whole.
std::optional<std::string> readPart(zip_t* archive, const std::string& name) {
    const std::unique_ptr<zip_file_t, MemberClose> member(zip_fopen(archive, name.c_str(), 0));
    if (!member) {
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const zip_int64_t got = zip_fread(member.get(), buffer, sizeof buffer);
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            return bytes;
        }
        if (bytes.size() + static_cast<zip_uint64_t>(got) > kMostPartBytes) {
            return std::nullopt;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

// The handler keeps libxml2 from writing a malformed part's errors to the terminal.
void ignoreError(void*, const char*, xmlParserSeverities, xmlTextReaderLocatorPtr) {}

// A reader that neither loads anything from outside nor expands entities.
Reader readerOf(const std::string& part) {
    if (part.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return nullptr;
    }
    Reader reader(xmlReaderForMemory(part.data(), static_cast<int>(part.size()), nullptr, nullptr,
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (reader) {
        xmlTextReaderSetErrorHandler(reader.get(), ignoreError, nullptr);
    }
    return reader;
}

std::string_view localName(xmlTextReaderPtr reader) {
    const xmlChar* name = xmlTextReaderConstLocalName(reader);
    return name ? std::string_view(reinterpret_cast<const char*>(name)) : std::string_view();
}

// The attribute of the current element by its local name, whatever its prefix.
std::string attribute(xmlTextReaderPtr reader, std::string_view name) {
    std::string value;
    if (xmlTextReaderMoveToFirstAttribute(reader) != 1) {
        return value;
    }
    do {
        if (localName(reader) == name) {
            if (const xmlChar* text = xmlTextReaderConstValue(reader)) {
                value = reinterpret_cast<const char*>(text);
            }
            break;
        }
    } while (xmlTextReaderMoveToNextAttribute(reader) == 1);
    xmlTextReaderMoveToElement(reader);
    return value;
}

bool isElement(xmlTextReaderPtr reader, std::string_view name) {
    return xmlTextReaderNodeType(reader) == XML_READER_TYPE_ELEMENT && localName(reader) == name;
}

bool isEnd(xmlTextReaderPtr reader, std::string_view name) {
    return xmlTextReaderNodeType(reader) == XML_READER_TYPE_END_ELEMENT && localName(reader) == name;
}

void appendText(xmlTextReaderPtr reader, std::string& to) {
    const int type = xmlTextReaderNodeType(reader);
    if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA ||
        type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE || type == XML_READER_TYPE_WHITESPACE) {
        if (const xmlChar* text = xmlTextReaderConstValue(reader)) {
            to += reinterpret_cast<const char*>(text);
        }
    }
}

// The path of the first sheet's part: the workbook's first sheet, through the workbook's relationships.
std::string firstSheetPath(zip_t* archive) {
    std::string fallback = "xl/worksheets/sheet1.xml";
    const std::optional<std::string> workbook = readPart(archive, "xl/workbook.xml");
    const std::optional<std::string> relations = readPart(archive, "xl/_rels/workbook.xml.rels");
    if (!workbook || !relations) {
        return fallback;
    }
    std::string id;
    if (Reader reader = readerOf(*workbook)) {
        while (xmlTextReaderRead(reader.get()) == 1) {
            if (isElement(reader.get(), "sheet")) {
                id = attribute(reader.get(), "id");
                break;
            }
        }
    }
    if (id.empty()) {
        return fallback;
    }
    if (Reader reader = readerOf(*relations)) {
        while (xmlTextReaderRead(reader.get()) == 1) {
            if (isElement(reader.get(), "Relationship") && attribute(reader.get(), "Id") == id) {
                std::string target = attribute(reader.get(), "Target");
                if (target.empty()) {
                    return fallback;
                }
                // Relative to the workbook's folder, or from the archive's root.
                return target.front() == '/' ? target.substr(1) : "xl/" + target;
            }
        }
    }
    return fallback;
}

// The shared strings, each the text of all its runs (a phonetic reading left out).
std::vector<std::u16string> sharedStrings(const std::string& part) {
    std::vector<std::u16string> strings;
    const Reader reader = readerOf(part);
    if (!reader) {
        return strings;
    }
    std::string current;
    bool inString = false;
    bool inText = false;
    int phonetic = 0;
    while (xmlTextReaderRead(reader.get()) == 1) {
        xmlTextReaderPtr r = reader.get();
        if (isElement(r, "si")) {
            current.clear();
            inString = !xmlTextReaderIsEmptyElement(r);
            if (!inString) {
                strings.emplace_back();
            }
        } else if (isEnd(r, "si")) {
            strings.push_back(text::fromUtf8(current));
            inString = false;
        } else if (isElement(r, "rPh")) {
            phonetic += xmlTextReaderIsEmptyElement(r) ? 0 : 1;
        } else if (isEnd(r, "rPh")) {
            --phonetic;
        } else if (isElement(r, "t")) {
            inText = !xmlTextReaderIsEmptyElement(r);
        } else if (isEnd(r, "t")) {
            inText = false;
        } else if (inString && inText && phonetic == 0) {
            appendText(r, current);
        }
    }
    return strings;
}

// The column of a cell reference such as "BC12" (A is 0); nullopt when it names none.
std::optional<std::size_t> columnOf(std::string_view reference) {
    std::size_t column = 0;
    std::size_t letters = 0;
    for (const char c : reference) {
        if (c < 'A' || c > 'Z') {
            break;
        }
        column = column * 26 + static_cast<std::size_t>(c - 'A' + 1);
        if (++letters > 3) {
            return std::nullopt;
        }
    }
    if (letters == 0 || column > kMostColumns) {
        return std::nullopt;
    }
    return column - 1;
}

// The cells of the sheet's rows, each cell's text whatever its type.
bool readRows(const std::string& part, const std::vector<std::u16string>& shared,
              std::vector<SheetRow>& rows) {
    const Reader reader = readerOf(part);
    if (!reader) {
        return false;
    }
    SheetRow row;
    std::string type;
    std::string value;
    std::optional<std::size_t> column;
    std::size_t nextColumn = 0;
    bool inCell = false;
    bool inValue = false;
    const auto endCell = [&] {
        std::u16string cell;
        if (type == "s") {
            std::size_t index = 0;
            bool digits = !value.empty() && value.size() < 10;
            for (const char c : value) {
                digits = digits && c >= '0' && c <= '9';
                index = index * 10 + static_cast<std::size_t>(c - '0');
            }
            if (digits && index < shared.size()) {
                cell = shared[index];
            }
        } else {
            cell = text::fromUtf8(value);
        }
        const std::size_t at = column.value_or(nextColumn);
        nextColumn = at + 1;
        if (!cell.empty() && at < kMostColumns) {
            row.emplace_back(at, std::move(cell));
        }
        inCell = false;
    };
    int result = 0;
    while ((result = xmlTextReaderRead(reader.get())) == 1) {
        xmlTextReaderPtr r = reader.get();
        if (isElement(r, "row")) {
            row.clear();
            nextColumn = 0;
            if (xmlTextReaderIsEmptyElement(r)) {
                continue;
            }
        } else if (isEnd(r, "row")) {
            if (!row.empty()) {
                rows.push_back(std::move(row));
            }
            row.clear();
        } else if (isElement(r, "c")) {
            type = attribute(r, "t");
            column = columnOf(attribute(r, "r"));
            value.clear();
            inCell = true;
            if (xmlTextReaderIsEmptyElement(r)) {
                endCell();
            }
        } else if (isEnd(r, "c")) {
            if (inCell) {
                endCell();
            }
        } else if (inCell && (isElement(r, "v") || isElement(r, "t"))) {
            inValue = !xmlTextReaderIsEmptyElement(r);
        } else if (isEnd(r, "v") || isEnd(r, "t")) {
            inValue = false;
        } else if (inCell && inValue) {
            appendText(r, value);
        }
    }
    return result == 0;
}

} // namespace

SheetReading readFirstSheet(std::string_view bytes) {
    SheetReading reading;
    const Archive archive = openArchive(bytes);
    if (!archive) {
        reading.problem = u"файл повреждён: это не архив книги Excel";
        return reading;
    }
    const std::optional<std::string> sheet = readPart(archive.get(), firstSheetPath(archive.get()));
    if (!sheet) {
        reading.problem = u"в книге нет листа, который можно прочитать";
        return reading;
    }
    const std::optional<std::string> strings = readPart(archive.get(), "xl/sharedStrings.xml");
    const std::vector<std::u16string> shared =
        strings ? sharedStrings(*strings) : std::vector<std::u16string>{};
    if (!readRows(*sheet, shared, reading.rows)) {
        reading.rows.clear();
        reading.problem = u"первый лист книги повреждён";
    }
    return reading;
}
