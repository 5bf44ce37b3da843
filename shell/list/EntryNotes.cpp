/*
 * Brings the user's notes to the store by two ways, the editor and the lines of a text. Both turn
 * identifiers into store keys, hand key and note pairs to Statuses, and then emit notesSet with
 * the same pairs.
 */
#include "list/EntryNotes.h"

#include <QInputDialog>
#include <QLineEdit>

#include "list/ItemStatuses.h"
#include "list/TrackingList.h"

namespace {

// A note names a customer or an order; a longer text is no note.
constexpr int LongestNote = 500;

} // namespace

TEntryNotes::TEntryNotes(TTrackingList& list, TItemStatuses& statuses, QWidget* window)
    : QObject(window), List(list), Statuses(statuses), Window(window) {}

void TEntryNotes::Edit(const QString& identifier) {
    const std::u16string key = TTrackingList::StoreKey(identifier);
    const TListEntry* entry = List.EntryOf(key);
    const QString note = entry && entry->Record ? QString::fromStdU16String(entry->Record->note) : QString();

    // The QPointer goes null when its dialog is deleted, here or on closing, so this never deletes
    // one twice.
    delete OpenEditor; // one editor at a time: a second F2 starts over on the entry now selected
    auto* editor = new QInputDialog(Window);
    OpenEditor = editor;
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->setWindowTitle(QStringLiteral("Заметка"));
    editor->setLabelText(
        QStringLiteral("Заметка к %1 (пустая убирает заметку):").arg(QString::fromStdU16String(key)));
    editor->setInputMode(QInputDialog::TextInput);
    editor->setTextValue(note);
    editor->setOkButtonText(QStringLiteral("Сохранить"));
    editor->setCancelButtonText(QStringLiteral("Отмена"));
    if (auto* field = editor->findChild<QLineEdit*>())
        field->setMaxLength(LongestNote);
    editor->setWindowModality(Qt::WindowModal);
    // The key is captured by value: Edit has returned long before the user answers, and the note
    // must go to the entry it was opened for. Cancelling does not emit this signal, so the old
    // note stays. Text of spaces alone simplifies to empty, which removes the note.
    connect(editor, &QInputDialog::textValueSelected, this, [this, key](const QString& text) {
        const std::vector<std::pair<std::u16string, std::u16string>> set{
            {key, text.simplified().toStdU16String()}};
        Statuses.SetNotes(set);
        emit notesSet(set);
    });
    editor->open();
}

void TEntryNotes::Take(const std::vector<LineNote>& notes) {
    std::vector<std::pair<std::u16string, std::u16string>> set;
    set.reserve(notes.size());
    for (const LineNote& note : notes) {
        QString text = QString::fromStdU16String(note.note);
        // Cuts to 500 UTF-16 units, or to 499 when the 500th is the first half of a surrogate
        // pair, so that no half character is stored.
        if (text.size() > LongestNote)
            text.truncate(text.at(LongestNote - 1).isHighSurrogate() ? LongestNote - 1 : LongestNote);
        set.emplace_back(TTrackingList::StoreKey(QString::fromStdU16String(note.identifier)),
                         text.toStdU16String());
    }
    Statuses.SetNotes(set);
    emit notesSet(set);
}
