#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "list/IdentifierBatch.h"
#include "list/LineNotes.h"

class QAction;
class QDropEvent;
class QLabel;
class QLineEdit;
class QMimeData;
class QPoint;
class QTimer;
class QToolButton;
class QWidget;
class TSearches;
class TListSharing;
class TTrackingList;

// Many identifiers at once: a pasted text, a dropped text or file, a chosen file. Each identifier goes
// the way of a typed one, in the order of the text, without showing an entry; the summary line at the
// foot of the view sums the batch up for a while. With a shared list that the database answers for, the new
// entries are left to the desks' claims, so that a long list is searched once, by whichever desks are free.
class TBatchIntake : public QObject {
    Q_OBJECT

public:
    TBatchIntake(TTrackingList& list, TSearches& searches, TListSharing& desk, QLineEdit& entryField,
                 QLabel& summaryLine, QWidget* window);

    // Adds every identifier of a text (pasted or dropped).
    void AddIdentifiers(const QString& text);
    // The same for a text, CSV or Excel (.xlsx) file.
    void AddFromFile(const QString& filePath);
    // Asks for a file and adds it.
    // folder: where the dialog opens, and where it was left.
    void ChooseFile(QString& folder);
    // The entry field's paste: false when the clipboard holds no batch (one identifier or none), which
    // the field pastes as usual.
    bool PasteIntoEntryField();
    // The list's paste: whatever identifiers the clipboard holds.
    void PasteIntoList();
    // The entry field's context menu, whose paste adds a batch.
    void ShowEntryFieldMenu(const QPoint& at);
    // Whether a drag brings something to add, and the drop's files or text added.
    static bool Accepts(const QMimeData& mime);
    void Drop(const QMimeData& mime);

    // A line at the foot of the view, for a while.
    void ShowSummary(const QString& text);
    // The same with a button at its end for action, as long as the line shows that text.
    void ShowSummaryWithAction(const QString& text, QAction* action);
    // A line that stays until the next one.
    void ShowLasting(const QString& text);

signals:
    // A text gave these identifiers notes; their entries are in the list by now.
    void notesFound(const std::vector<LineNote>& notes);

private:
    // source: the file's name; empty for a pasted or dropped text.
    void AddText(const std::u16string& text, const QString& source);
    void AddBatch(const IdentifierBatch& batch, std::size_t notes, const QString& source);

    TTrackingList& List;
    TSearches& Searches;
    TListSharing& Desk;
    QLineEdit& EntryField;
    QLabel& SummaryLine;
    QWidget* const Window;
    QTimer* SummaryTimer;
    QToolButton* SummaryButton;
};
