#include "list/ListCsv.h"

#include <string_view>

#include "text/TextRules.h"

namespace {

std::string field(std::u16string_view value) {
    std::string bytes = text::toUtf8(value);
    if (!bytes.empty() && std::string_view("=+-@\t\r").find(bytes.front()) != std::string_view::npos) {
        bytes.insert(bytes.begin(), '\'');
    }
    const bool quoted = bytes.find_first_of(";\"\r\n") != std::string::npos ||
                        (!bytes.empty() && (bytes.front() == ' ' || bytes.back() == ' '));
    if (!quoted) {
        return bytes;
    }
    std::string out = "\"";
    for (const char c : bytes) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    out += '"';
    return out;
}

void appendRow(std::string& out, const ListCsvRow& row) {
    out += field(row.identifier);
    out += ';';
    out += field(row.state);
    out += ';';
    out += field(row.checkedAt);
    out += ';';
    out += field(row.reason);
    out += "\r\n";
}

} // namespace

std::string listCsv(const std::vector<ListCsvRow>& rows) {
    std::string out = "\xEF\xBB\xBF";
    appendRow(out, {u"Идентификатор", u"Состояние", u"Проверено", u"Причина"});
    for (const auto& row : rows) {
        appendRow(out, row);
    }
    return out;
}
