#include "list/ListCsv.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "history/CodAmount.h"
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

void appendFields(std::string& out, std::initializer_list<std::u16string_view> fields) {
    bool first = true;
    for (const auto value : fields) {
        if (!first) {
            out += ';';
        }
        first = false;
        out += field(value);
    }
    out += "\r\n";
}

} // namespace

std::u16string operationDateText(const std::optional<history::DateTime>& when) {
    // formatDateTime's "dd.MM.yyyy HH:mm:ss" without the seconds, which the site never gives.
    return when ? history::formatDateTime(*when).substr(0, 16) : std::u16string();
}

std::string listCsv(const std::vector<ListCsvRow>& rows) {
    std::string out = "\xEF\xBB\xBF";
    const auto& h = kListColumnHeadings;
    appendFields(out, {h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], h[8], h[9], h[10], h[11]});
    for (const auto& row : rows) {
        appendFields(out, {row.identifier, row.note, row.state, row.checkedAt, row.reason, row.status,
                           row.operation, operationDateText(row.operationAt), row.place, row.codAmount,
                           row.codState, row.codKopecks ? csvMoney(*row.codKopecks) : std::u16string()});
    }
    return out;
}

std::u16string csvMoney(std::int64_t kopecks) {
    return history::moneyWords(kopecks, u"");
}
