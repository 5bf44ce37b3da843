#pragma once

#include <vector>

#include <QObject>
#include <QString>

class QWidget;
class TListBox;
class TListSharing;
class TListUndo;
class TSearches;
class TTrackingList;

// Entries leaving the list: at the user's word ("Удалить", "Очистить", "Убрать вручённые") or because the
// shared list no longer holds them. Their searches still waiting for a place are no longer wanted
// (running ones and the views waiting on them keep their items); the shared list hears of the user's
// removals; the kept list and the marks follow.
class TEntryRemoval : public QObject {
    Q_OBJECT

public:
    // Each removal at the user's word is kept first by wayBack, which can put it back.
    TEntryRemoval(TListBox& listBox, TTrackingList& list, TSearches& searches, TListSharing& sharing,
                  TListUndo& wayBack, QObject* parent);

    // The entry at index, at the user's word.
    void RemoveOne(int index);
    // The rows (in list order), the user's selection, at the user's word; the caller selects anew.
    void RemoveSelected(const std::vector<int>& rows);
    // Every entry, at the user's word: those the list shows, not those another desk added a moment ago.
    void RemoveAll();
    // The entries whose items were delivered or returned to their senders, once the user has confirmed
    // it in a question over the window.
    void AskToRemoveDelivered(QWidget* window);
    // Rows whose entries the shared list no longer holds, in list order.
    void RemoveUnshared(const std::vector<int>& rows);

signals:
    // The selected entry went with others: none is selected now.
    void selectionGone();
    // A line for the foot of the view.
    void notice(const QString& text);

private:
    // byUser: the shared list hears of it. told: the selection's going is told.
    void RemoveRows(const std::vector<int>& rows, bool byUser, bool told = true);

    TListBox& ListBox;
    TTrackingList& List;
    TSearches& Searches;
    TListSharing& Sharing;
    TListUndo& WayBack;
};
