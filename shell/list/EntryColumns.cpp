/*
 * Turns one entry into what the list shows, sorts, finds and filters by: the words of its columns,
 * their sort values, a folded text and a set of kind bits. showEntryState drives it: attentionOf
 * runs first because kindsOf takes its result, and fillColumns and kindsOf get the same status
 * reading, so words, order and filter agree. Nothing is kept between calls; fillColumns writes
 * into the TEntryShown it is given, the others only return values.
 */
#include "list/EntryColumns.h"

#include <QStringList>

#include "history/Folding.h"
#include "list/EntryMarks.h"
#include "list/IdentifierForm.h"
#include "list/ListFilter.h"
#include "list/ListSummary.h"

namespace {

// The statuses in the order of their urgency, as "Сводка" groups them; a sort by status follows it.
int urgencyOf(history::ItemStatus status) {
    using history::ItemStatus;
    // Without a default label, a compiler that warns of unhandled enumerators points here when a
    // status is added. A value outside the cases gets 8 and sorts after the named ones.
    switch (status) {
    case ItemStatus::notDelivered:
        return 0;
    case ItemStatus::awaitingRecipient:
        return 1;
    case ItemStatus::returning:
        return 2;
    case ItemStatus::inTransit:
        return 3;
    case ItemStatus::noData:
        return 4;
    case ItemStatus::delivered:
        return 5;
    case ItemStatus::returnedToSender:
        return 6;
    case ItemStatus::lost:
        return 7;
    }
    return 8;
}

// A date as one number that sorts as the date does.
qint64 sortable(const history::DateTime& when) {
    // Two decimal digits for each part after the year: 5 March 2024, 14:07:09 becomes
    // 20240305140709. That is beyond 32 bits, so the sum has to be 64-bit from its first factor.
    return ((((qint64{when.year} * 100 + when.month) * 100 + when.day) * 100 + when.hour) * 100 +
            when.minute) *
               100 +
           when.second;
}

} // namespace

QString qText(std::u16string_view text) {
    return QString::fromStdU16String(std::u16string(text));
}

// Empty parts bring no separator with them: an empty index and "Москва" give "Москва" without a
// leading space. When nothing is present the result is empty, which statusLines relies on to drop
// the line.
QString joined(std::initializer_list<QString> parts, const QString& separator) {
    QStringList present;
    for (const QString& part : parts)
        if (!part.isEmpty())
            present << part;
    return present.join(separator);
}

QString siteTime(const history::DateTime& when) {
    // Day, month, hour and minute are padded to two digits, as in "05.03.2024 09:07"; the seconds
    // are dropped here but still count in sortable.
    return QStringLiteral("%1.%2.%3 %4:%5")
        .arg(when.day, 2, 10, QLatin1Char('0'))
        .arg(when.month, 2, 10, QLatin1Char('0'))
        .arg(when.year, 4, 10, QLatin1Char('0'))
        .arg(when.hour, 2, 10, QLatin1Char('0'))
        .arg(when.minute, 2, 10, QLatin1Char('0'));
}

summary::Attention attentionOf(const TListEntry& entry, TEntryState state, const history::DateTime& now,
                               int stuckDays) {
    // Until a search has succeeded the record is left out and only the count of failures goes in.
    // The failure flag is then set by Failed and cleared by Done; in the other states the record's
    // own flag stands.
    summary::SummaryEntry known = entry.Record && entry.Record->lastSuccessAt
                                      ? summaryEntryOf(*entry.Record, entry.FailuresInRow)
                                      : summary::SummaryEntry{.failedSearchesInRow = entry.FailuresInRow};
    // What this run saw last stands over the store's word, which may not have come back yet.
    known.lastSearchFailed =
        state == TEntryState::Failed || (state != TEntryState::Done && known.lastSearchFailed);
    return summary::attentionOf(known, now, stuckDays);
}

// Expects a fresh shown: fields without data are not written, and the date's sort value is taken
// as found if it is already valid.
void fillColumns(TEntryShown& shown, const TListEntry& entry, TEntryState state,
                 const std::optional<history::StatusReading>& reading, const QDateTime& checkedAt) {
    const std::optional<store::ItemRecord>& record = entry.Record;
    QString status = reading ? qText(reading->words()) : entryStateWords(state);
    if (reading && state == TEntryState::Failed)
        status += QStringLiteral(", ошибка поиска");
    if (record && record->isNew)
        status += QStringLiteral(", новое");
    // The key puts urgency in bands of 100000 and subtracts the days: awaiting for 12 days gives
    // 99988, for 3 days 99997, so the longer wait comes first. Bands stay apart while the days are
    // fewer than 100000, and even urgency 8 stays below the 900000 of unknown statuses.
    shown.Words[ColumnStatus] = status;
    // Unknown statuses last, by the search's state; of one status, the longest without movement first.
    shown.SortKeys[ColumnStatus] =
        reading ? qint64{urgencyOf(reading->status)} * 100000 - reading->daysWithoutMovement.value_or(0)
                : qint64{900000 + static_cast<int>(state)};
    // Asks for a record, not for a successful search, so a note shows on an entry whose searches
    // have so far failed.
    if (record) {
        shown.Words[ColumnNote] = QString::fromStdU16String(record->note);
        if (record->latest) {
            const history::Operation& latest = *record->latest;
            shown.Words[ColumnOperation] =
                joined({qText(latest.operation), qText(latest.attribute)}, QStringLiteral(", "));
            if (latest.when) {
                shown.Words[ColumnDate] = siteTime(*latest.when);
                shown.SortKeys[ColumnDate] = sortable(*latest.when);
            }
            shown.Words[ColumnPlace] =
                joined({qText(latest.index), qText(latest.place)}, QStringLiteral(" "));
        }
        if (record->cod.known())
            shown.Words[ColumnCod] =
                joined({qText(record->cod.amount), qText(record->cod.state)}, QStringLiteral(", "));
        // By the amount as a number; none before the smallest.
        shown.SortKeys[ColumnCod] = qint64{record->cod.kopecks.value_or(-1)};
    }
    // Never searched sorts before the oldest search.
    shown.SortKeys[ColumnDate] =
        shown.SortKeys[ColumnDate].isValid() ? shown.SortKeys[ColumnDate] : qint64{0};
    if (checkedAt.isValid()) {
        // The words stop at the minute while the key keeps seconds, so two searches within one
        // minute still sort in their order.
        shown.Words[ColumnLastSearch] = checkedAt.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
        shown.SortKeys[ColumnLastSearch] = checkedAt.toSecsSinceEpoch();
    } else {
        shown.SortKeys[ColumnLastSearch] = qint64{0};
    }
    shown.Key = QString::fromStdU16String(identifierKey(entry.text().toStdU16String()));
    shown.Folded = QString::fromStdU16String(history::foldForMatching(
        joined({entry.text(), shown.Words[ColumnNote], status, shown.Words[ColumnPlace]},
               QStringLiteral("\n"))
            .toStdU16String()));
}

std::uint32_t kindsOf(const TListEntry& entry, TEntryState state,
                      const std::optional<history::StatusReading>& reading, summary::Attention attention) {
    std::uint32_t kinds = reading ? entry_kind::status(reading->status) : 0;
    if (entry.Record && entry.Record->isNew)
        kinds |= entry_kind::Fresh;
    // The presence of the count decides, not its size: a count of zero days would set the bit too.
    if (reading && reading->daysWithoutMovement)
        kinds |= entry_kind::NoMovement;
    if (state == TEntryState::Failed)
        kinds |= entry_kind::Failed;
    if (attention != summary::Attention::none)
        kinds |= entry_kind::Attention;
    return kinds;
}
