#include "list/ListXlsx.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <xlsxwriter.h>

#include "files/AtomicFile.h"
#include "history/DateTime.h"
#include "text/NonCharacters.h"
#include "text/TextRules.h"

namespace {

// libxlsxwriter's error numbers, in its own words.
class XlsxErrors : public std::error_category {
public:
    const char* name() const noexcept override { return "xlsx"; }
    std::string message(int code) const override {
        return code > 0 && code < LXW_MAX_ERRNO ? lxw_strerror(static_cast<lxw_error>(code))
                                                : "Unknown workbook error";
    }
};

std::error_code xlsxError(lxw_error error) {
    static const XlsxErrors category;
    return {static_cast<int>(error), category};
}

// Excel's limit for the text of a cell, in characters; UTF-16 units are never fewer.
constexpr std::size_t kMaxCellText = 32'767;
// Column widths in characters of the default font: no narrower than a date, no wider than a screenful.
constexpr double kMinWidth = 10;
constexpr double kMaxWidth = 60;
constexpr double kDateWidth = 17;
constexpr double kSecondsDateWidth = 20;
constexpr double kMoneyWidth = 14;

// Owns the workbook until it is closed; closing writes the file.
class Workbook {
public:
    explicit Workbook(const std::filesystem::path& file)
        : workbook_(workbook_new(reinterpret_cast<const char*>(file.u8string().c_str()))) {}
    ~Workbook() {
        if (workbook_) {
            workbook_close(workbook_);
        }
    }
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    lxw_workbook* get() const { return workbook_; }
    lxw_error close() { return workbook_close(std::exchange(workbook_, nullptr)); }

private:
    lxw_workbook* workbook_;
};

// Remembers the first error of many calls.
class FirstError {
public:
    void operator()(lxw_error error) {
        if (error_ == LXW_NO_ERROR) {
            error_ = error;
        }
    }
    lxw_error get() const { return error_; }

private:
    lxw_error error_ = LXW_NO_ERROR;
};

lxw_datetime excelDate(const history::DateTime& when) {
    return {when.year, when.month, when.day, when.hour, when.minute, static_cast<double>(when.second)};
}

class SheetWriter {
public:
    SheetWriter(lxw_workbook* workbook, lxw_worksheet* sheet) : sheet_(sheet) {
        bold_ = workbook_add_format(workbook);
        format_set_bold(bold_);
        date_ = workbook_add_format(workbook);
        format_set_num_format(date_, "dd.mm.yyyy hh:mm");
        secondsDate_ = workbook_add_format(workbook);
        format_set_num_format(secondsDate_, "dd.mm.yyyy hh:mm:ss");
        money_ = workbook_add_format(workbook);
        // Groups and two decimals, in the reader's own marks (Excel's codes are locale-neutral).
        format_set_num_format(money_, "#,##0.00");
    }

    void heading(lxw_col_t column, std::u16string_view value) {
        // Room for the filter's button beside the heading.
        widths_[column] = std::max(widths_[column], static_cast<double>(value.size()) + 4);
        error_(worksheet_write_string(sheet_, 0, column, text::toUtf8(value).c_str(), bold_));
    }

    void textCell(lxw_row_t row, lxw_col_t column, std::u16string_view value) {
        if (value.empty()) {
            return;
        }
        std::u16string shown(value.substr(0, kMaxCellText));
        // A note typed or pasted may hold one as well as a site's text, and the sheet's XML may not.
        text::replaceNonCharacters(shown);
        widths_[column] = std::max(widths_[column], static_cast<double>(shown.size()) + 2);
        error_(worksheet_write_string(sheet_, row, column, text::toUtf8(shown).c_str(), nullptr));
    }

    // A date Excel can hold (from 1900) as a date cell; any other as the text it came as.
    void dateCell(lxw_row_t row, lxw_col_t column, const std::optional<history::DateTime>& when,
                  std::u16string_view asText, bool withSeconds) {
        if (!when || when->year < 1900) {
            textCell(row, column, asText);
            return;
        }
        widths_[column] = std::max(widths_[column], withSeconds ? kSecondsDateWidth : kDateWidth);
        lxw_datetime value = excelDate(*when);
        error_(worksheet_write_datetime(sheet_, row, column, &value, withSeconds ? secondsDate_ : date_));
    }

    // An amount as a number in roubles, which the sheet sums; none leaves the cell empty.
    void moneyCell(lxw_row_t row, lxw_col_t column, std::optional<std::int64_t> kopecks) {
        if (!kopecks) {
            return;
        }
        widths_[column] = std::max(widths_[column], kMoneyWidth);
        error_(worksheet_write_number(sheet_, row, column, static_cast<double>(*kopecks) / 100, money_));
    }

    void finish(lxw_row_t lastRow) {
        for (lxw_col_t column = 0; column < widths_.size(); ++column) {
            error_(worksheet_set_column(sheet_, column, column,
                                        std::clamp(widths_[column], kMinWidth, kMaxWidth), nullptr));
        }
        worksheet_freeze_panes(sheet_, 1, 0);
        error_(worksheet_autofilter(sheet_, 0, 0, lastRow, static_cast<lxw_col_t>(widths_.size() - 1)));
    }

    lxw_error error() const { return error_.get(); }

private:
    lxw_worksheet* sheet_;
    lxw_format* bold_;
    lxw_format* date_;
    lxw_format* secondsDate_;
    lxw_format* money_;
    std::array<double, kListColumnHeadings.size()> widths_{};
    FirstError error_;
};

std::error_code writeWorkbook(const std::filesystem::path& file, const std::vector<ListCsvRow>& rows) {
    Workbook workbook(file);
    if (!workbook.get()) {
        return xlsxError(LXW_ERROR_CREATING_XLSX_FILE);
    }
    lxw_worksheet* sheet = workbook_add_worksheet(workbook.get(), "Список");
    if (!sheet) {
        return xlsxError(LXW_ERROR_MEMORY_MALLOC_FAILED);
    }
    SheetWriter writer(workbook.get(), sheet);
    for (lxw_col_t column = 0; column < kListColumnHeadings.size(); ++column) {
        writer.heading(column, kListColumnHeadings[column]);
    }
    lxw_row_t at = 0;
    for (const ListCsvRow& row : rows) {
        ++at;
        writer.textCell(at, 0, row.identifier);
        writer.textCell(at, 1, row.note);
        writer.textCell(at, 2, row.state);
        // The window writes the check's time as "dd.MM.yyyy HH:mm:ss"; anything else stays text.
        writer.dateCell(at, 3, history::parseDateTime(row.checkedAt), row.checkedAt, true);
        writer.textCell(at, 4, row.reason);
        writer.textCell(at, 5, row.status);
        writer.textCell(at, 6, row.operation);
        writer.dateCell(at, 7, row.operationAt, operationDateText(row.operationAt), false);
        writer.textCell(at, 8, row.place);
        writer.textCell(at, 9, row.codAmount);
        writer.textCell(at, 10, row.codState);
        writer.moneyCell(at, 11, row.codKopecks);
    }
    writer.finish(at);
    if (writer.error() != LXW_NO_ERROR) {
        return xlsxError(writer.error());
    }
    const lxw_error closed = workbook.close();
    return closed == LXW_NO_ERROR ? std::error_code{} : xlsxError(closed);
}

} // namespace

std::error_code writeListXlsx(const std::filesystem::path& path,
                              const std::vector<ListCsvRow>& rows) noexcept {
    using std::filesystem::perms;
    return replaceFileAtomicallyBy(
        path, [&rows](const std::filesystem::path& temporary) { return writeWorkbook(temporary, rows); },
        perms::owner_read | perms::owner_write | perms::group_read | perms::others_read, true);
}
