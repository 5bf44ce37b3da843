#pragma once

#include <string>
#include <utility>
#include <vector>

#include <QInputDialog>
#include <QObject>
#include <QPointer>

#include "list/LineNotes.h"

class QWidget;
class TItemStatuses;
class TTrackingList;

// The user's notes on entries (a customer, an order): edited one at a time in a one-line editor, or
// taken from the lines of a pasted or imported text. The store keeps them; the entry shows its note once
// the store's record comes back.
class TEntryNotes : public QObject {
    Q_OBJECT

public:
    TEntryNotes(TTrackingList& list, TItemStatuses& statuses, QWidget* window);

    // Opens the editor for the entry of the identifier, over the window and without a nested event loop.
    void Edit(const QString& identifier);
    // The open editor, if any: for tests.
    QInputDialog* Editor() const {
        return OpenEditor && OpenEditor->isVisible() ? OpenEditor.data() : nullptr;
    }
    // Notes found beside identifiers in a text; each replaces the one its item had.
    void Take(const std::vector<LineNote>& notes);

signals:
    // The user set these notes (item, note; empty: none).
    void notesSet(const std::vector<std::pair<std::u16string, std::u16string>>& notes);

private:
    TTrackingList& List;
    TItemStatuses& Statuses;
    QWidget* const Window;
    QPointer<QInputDialog> OpenEditor;
};
