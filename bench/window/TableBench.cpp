// The list's table with 10,000 entries of every status, shown at the widened width (offscreen platform):
// the time on the window's thread for a sort by each column (a click on its heading: the proxy sorts and
// the view lays out and paints its rows), and for each key press of a find typed letter by letter (the
// proxy filters and the view follows), then for the find cleared. Usage: window_table_bench [runs,
// default 5]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QHeaderView>

#include "list/EntryMarks.h"
#include "list/ListBox.h"
#include "list/ListFilter.h"
#include "list/ListModel.h"

namespace {

using Clock = std::chrono::steady_clock;
// Added to 100'000'000 in fill, each number still gives nine digits, so the identifiers run from
// RA100000000RU to RA100009999RU without repeats.
constexpr int kEntries = 10'000;

double ms(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Sorts its own copy, so the caller's samples stay as they were. With an even count it takes the
// upper of the two middle values: of 6 samples, index 3, the fourth smallest. The list must not be
// empty, which holds because main makes at least one run.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The view brought up to date as the user would see it: every posted event handled, the rows painted.
void settle(TListBox& list) {
    // Order matters: the layout work that a sort or a filter has posted runs first, then repaint()
    // draws at once, where update() would only queue the painting and leave it out of the measured
    // time.
    QCoreApplication::processEvents();
    list.viewport()->repaint();
}

std::u16string text16(int number) {
    return QString::number(number).toStdU16String();
}

void fill(TListBox& list) {
    using history::ItemStatus;
    static const char16_t* const places[] = {u"Москва", u"Санкт-Петербург", u"Казань", u"Новосибирск",
                                             u"Екатеринбург"};
    static const char16_t* const notes[] = {u"Иванов, заказ ", u"Петрова ", u"ООО «Ромашка» ", u""};
    static const std::pair<const char16_t*, const char16_t*> operations[] = {
        {u"Обработка", u"Прибыло в сортировочный центр"},
        {u"Вручение", u"Вручение адресату"},
        {u"Неудачная попытка вручения", u"Временное отсутствие адресата"},
        {u"Возврат", u"Истёк срок хранения"},
        {u"Обработка", u"Прибыло в место вручения"}};
    // The remainders by 5, 4 and 7 below vary operation, note and newness independently; their
    // combination repeats after 140 entries.
    for (int number = 0; number < kEntries; ++number) {
        const QString identifier = QStringLiteral("RA%1RU").arg(100'000'000 + number);
        auto item = std::make_shared<TBarcods>();
        item->Barcode = identifier.toStdU16String();
        auto entry = std::make_unique<TListEntry>(identifier, item);
        store::ItemRecord record;
        record.identifier = item->Barcode;
        const auto& [operation, attribute] = operations[number % 5];
        // Days stop at 28, so the date exists in every month. Number 27 gives 28 April 2026,
        // 03:27, and the index 171000. Operation and place share the remainder by 5, so an
        // operation is always paired with the same place.
        record.latest = history::Operation{
            history::DateTime{2026, 1 + number % 12, 1 + number % 28, number % 24, number % 60, 0}, operation,
            attribute,
            std::u16string(u"1") + std::u16string(1, static_cast<char16_t>(u'0' + number % 10)) + u"1000",
            places[number % 5]};
        // Derived from the same two texts as the operation, so the status cannot disagree with
        // what the record says.
        record.status = history::statusOfOperation(operation, attribute);
        // One second apart, so no two entries have equal times.
        record.lastSuccessAt = record.lastSearchAt = 1'765'886'400 + number;
        // Number 4 gets "Иванов, заказ №4"; numbers 3, 7, 11 and so on get an empty note.
        record.note = std::u16string(notes[number % 4]) +
                      (number % 4 == 3 ? u"" : std::u16string(u"№") + text16(number));
        record.isNew = number % 7 == 0;
        entry->Record = std::move(record);
        showEntryState(*entry, TEntryState::Done);
        // Inserting at the current count appends, so the list's own order is that of the numbers.
        // The entry is handed over and must not be used afterwards.
        list.Entries().Insert(list.count(), std::move(entry));
    }
}

} // namespace

int main(int argc, char** argv) {
    // Must come before the application object, which picks its platform while it is constructed.
    // It replaces any value set by the caller.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // atoi gives 0 for text that is no number, so such an argument, like 0 or a negative one,
    // means one run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    TListBox list;
    // A view does not own its delegate; the list as parent deletes it.
    list.setItemDelegate(new TEntryMarks(&list));
    list.resize(1100, 700);
    list.show();
    fill(list);
    // The first layout and painting happen here, so the first sort is not charged for them.
    settle(list);

    std::printf("%d entries, %d runs, medians in ms\n", kEntries, runs);
    for (const int column : {ColumnIdentifier, ColumnStatus, ColumnDate, ColumnPlace, ColumnLastSearch}) {
        std::vector<double> sorts;
        for (int run = 0; run < runs; ++run) {
            // The direction alternates, so no run asks for the order that the previous one left.
            const Qt::SortOrder order = run % 2 == 0 ? Qt::DescendingOrder : Qt::AscendingOrder;
            const auto start = Clock::now();
            list.sortByColumn(column, order);
            settle(list);
            sorts.push_back(ms(Clock::now() - start));
        }
        std::printf("sort by %-12s %7.1f\n",
                    list.model()->headerData(column, Qt::Horizontal).toString().toUtf8().constData(),
                    median(sorts));
    }
    // Column -1 brings back the source order, so the finds below are timed without a sort in
    // force.
    list.sortByColumn(-1, Qt::AscendingOrder);
    settle(list);

    // The second word begins, letter case aside, the 100 identifiers of numbers 9900 to 9999.
    for (const QString& typed :
         {QStringLiteral("иванов"), QStringLiteral("ra1000099"), QStringLiteral("казань")}) {
        std::vector<double> presses;
        std::vector<double> clears;
        for (int run = 0; run < runs; ++run) {
            // Each step passes the whole beginning typed so far: "и", "ив", "ива". Samples of all
            // lengths go into one list, 30 for this six-letter word in 5 runs.
            for (int length = 1; length <= typed.size(); ++length) {
                const auto start = Clock::now();
                list.Filter().SetWords(typed.left(length));
                settle(list);
                presses.push_back(ms(Clock::now() - start));
            }
            const auto start = Clock::now();
            // Clearing within the run lets the next one start its first letter without the words
            // of this one.
            list.Filter().Clear();
            settle(list);
            clears.push_back(ms(Clock::now() - start));
        }
        std::printf("find \"%s\": per key press %5.1f (max %5.1f), cleared %5.1f\n",
                    typed.toUtf8().constData(), median(presses),
                    *std::max_element(presses.begin(), presses.end()), median(clears));
    }
    std::vector<double> kinds;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        list.Filter().SetKind(entry_kind::Attention);
        settle(list);
        kinds.push_back(ms(Clock::now() - start));
        // Done after the sample is taken, so the cost of clearing is not counted in it.
        list.Filter().Clear();
        settle(list);
    }
    std::printf("filter \"Требуют внимания\": %5.1f\n", median(kinds));
    return 0;
}
