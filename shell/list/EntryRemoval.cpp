/*
 * Takes entries out of the list, keeping what depends on them in step. Rows are handed to WayBack
 * while their numbers still name the right entries, then searches are cancelled and sharing is
 * told, and only then do the rows go; the list is saved and its marks updated last. RemoveOne and
 * RemoveAll do this themselves, the other ways end in RemoveRows, which leaves WayBack to its
 * callers.
 */
#include "list/EntryRemoval.h"

#include <numeric>
#include <string>

#include "list/ListBox.h"
#include "list/ListSharing.h"
#include "list/ListUndo.h"
#include "list/TrackingList.h"
#include "messages/WindowQuestion.h"
#include "search/Searches.h"

TEntryRemoval::TEntryRemoval(TListBox& listBox, TTrackingList& list, TSearches& searches,
                             TListSharing& sharing, TListUndo& wayBack, QObject* parent)
    : QObject(parent), ListBox(listBox), List(list), Searches(searches), Sharing(sharing), WayBack(wayBack) {}

// The index must be a row that exists, and it has to name the same entry in ListBox and in List.
void TEntryRemoval::RemoveOne(int index) {
    WayBack.Keep({index}, QStringLiteral("Удалено из списка: %1").arg(ListBox.item(index)->text()));
    Searches.Cancel(*List.ItemAt(index));
    Sharing.Remove({List.StoreKeyAt(index)});
    List.Remove(index);
    List.SaveKeptList();
    List.UpdateMarks();
}

void TEntryRemoval::RemoveSelected(const std::vector<int>& rows) {
    // A single row takes the other path so that the message names the identifier instead of a
    // count.
    if (rows.size() == 1) {
        RemoveOne(rows.front());
        return;
    }
    WayBack.Keep(rows, QStringLiteral("Удалено из списка: %1").arg(rows.size()));
    RemoveRows(rows, true, false);
}

void TEntryRemoval::RemoveAll() {
    // At once, as ever: the way back is "Вернуть", not a question.
    std::vector<int> rows(static_cast<std::size_t>(List.Count()));
    std::iota(rows.begin(), rows.end(), 0);
    WayBack.Keep(rows, QStringLiteral("Список очищен, записей: %1").arg(rows.size()));
    Searches.CancelAll();
    // The keys are read from the list, so this has to come before Clear.
    Sharing.Remove(List.StoreKeys());
    List.Clear();
    List.SaveKeptList();
    List.UpdateMarks();
}

void TEntryRemoval::AskToRemoveDelivered(QWidget* window) {
    const TTrackingList::TDeliveredRows delivered = List.DeliveredRows();
    // Delivered items whose sender still waits for the cash on delivery stay: the user has to see it paid.
    const QString kept = QStringLiteral("вручённые, чей наложенный платёж не перечислен отправителю: %1");
    if (delivered.Rows.empty()) {
        emit notice(delivered.KeptForCod == 0
                        ? QStringLiteral("Вручённых отправлений в списке нет")
                        : QStringLiteral("Убирать нечего: остаются ") + kept.arg(delivered.KeptForCod));
        return;
    }
    QString question = QStringLiteral("Убрать из списка вручённые и возвращённые отправителю "
                                      "отправления: %1?\nИх история останется в базе.")
                           .arg(delivered.Rows.size());
    if (delivered.KeptForCod > 0)
        question += QStringLiteral("\nОстанутся ") + kept.arg(delivered.KeptForCod) + QLatin1Char('.');
    // The answer comes later, so kept is captured by value. If 4 were counted for the question and
    // a fifth was delivered meanwhile, 5 are removed and the message says 5.
    askInWindow(window, question, QStringLiteral("Убрать"), [this, kept] {
        // The list as it is now: searches may have ended while the question was open.
        const TTrackingList::TDeliveredRows now = List.DeliveredRows();
        QString done = QStringLiteral("Убрано из списка: %1").arg(now.Rows.size());
        if (now.KeptForCod > 0)
            done += QStringLiteral("; оставлены ") + kept.arg(now.KeptForCod);
        WayBack.Keep(now.Rows, done);
        RemoveRows(now.Rows, true);
    });
}

void TEntryRemoval::RemoveUnshared(const std::vector<int>& rows) {
    // Sharing is not told of these rows, and nothing is kept for the way back.
    RemoveRows(rows, false);
}

// Rows must be in ascending order. The loop runs from the last, so a removal does not shift rows
// still to come: of 1 and 4, row 4 goes first; the other way round, 4 would by then be the former
// row 5.
void TEntryRemoval::RemoveRows(const std::vector<int>& rows, bool byUser, bool told) {
    if (byUser) {
        std::vector<std::u16string> keys;
        for (const int row : rows)
            keys.push_back(List.StoreKeyAt(row));
        Sharing.Remove(keys);
    }
    // Read before the loop, since removing rows can change which one is selected.
    const int selected = ListBox.ItemIndex();
    bool selectedGone = false;
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        Searches.Cancel(*List.ItemAt(*row));
        selectedGone = selectedGone || *row == selected;
        List.Remove(*row);
    }
    List.SaveKeptList();
    List.UpdateMarks();
    // Emitted last, so receivers find the list already shortened and saved.
    if (selectedGone && told)
        emit selectionGone();
}
