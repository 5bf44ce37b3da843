#include "list/BatchIntake.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "list/IdentifierForm.h"
#include "list/ImportedFile.h"
#include "list/ListSharing.h"
#include "list/TrackingList.h"
#include "search/Searches.h"

namespace {

// How long a batch's summary stays.
constexpr int SummaryTime = 20000;
// A text or CSV file larger than this is no list of identifiers.
constexpr qint64 MaxListFileSize = 32 * 1024 * 1024;
// Skipped tokens shown in a summary, and how much of each.
constexpr std::size_t SkippedShown = 3;
constexpr int SkippedTokenShown = 20;

QString skippedList(const IdentifierBatch& batch) {
    QStringList shown;
    for (const auto& token : batch.firstSkipped) {
        const QString text = QString::fromStdU16String(token);
        shown << (text.size() > SkippedTokenShown ? text.left(SkippedTokenShown) + QStringLiteral("…")
                                                  : text);
    }
    if (batch.skipped > batch.firstSkipped.size())
        shown << QStringLiteral("…");
    return shown.join(QStringLiteral(", "));
}

} // namespace

TBatchIntake::TBatchIntake(TTrackingList& list, TSearches& searches, TListSharing& desk,
                           QLineEdit& entryField, QLabel& summaryLine, QWidget* window)
    : QObject(window), List(list), Searches(searches), Desk(desk), EntryField(entryField),
      SummaryLine(summaryLine), Window(window), SummaryTimer(new QTimer(this)),
      SummaryButton(new QToolButton(&summaryLine)) {
    SummaryTimer->setSingleShot(true);
    SummaryTimer->setInterval(SummaryTime);
    connect(SummaryTimer, &QTimer::timeout, &SummaryLine, &QWidget::hide);
    // The button keeps to the line's right end, however the window is resized.
    auto* row = new QHBoxLayout(&SummaryLine);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    row->addWidget(SummaryButton);
    SummaryButton->setAutoRaise(true);
    SummaryButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    SummaryButton->setFocusPolicy(Qt::NoFocus);
    SummaryButton->hide();
}

void TBatchIntake::AddIdentifiers(const QString& text) {
    AddText(text.toStdU16String(), QString());
}

void TBatchIntake::AddText(const std::u16string& text, const QString& source) {
    // The words beside a line's one identifier are its note, not skipped tokens.
    const std::vector<LineNote> notes = notesFromLines(text);
    AddBatch(splitIdentifierBatch(notes.empty() ? text : withoutNotes(text), SkippedShown), notes.size(),
             source);
    if (!notes.empty())
        emit notesFound(notes);
}

void TBatchIntake::AddBatch(const IdentifierBatch& batch, std::size_t notes, const QString& source) {
    int added = 0;
    int present = 0;
    int mismatched = 0;
    if (!batch.identifiers.empty()) {
        std::vector<TSearches::Wanted> searches;
        searches.reserve(batch.identifiers.size());
        std::vector<std::u16string> addedKeys;
        std::vector<std::u16string> searchedKeys;
        const bool claimed = Desk.Online();
        for (const std::u16string& identifier : batch.identifiers) {
            const QString text = QString::fromStdU16String(identifier);
            if (checkDigit(identifier) == CheckDigit::Mismatch)
                ++mismatched;
            std::shared_ptr<TBarcods> item;
            if (const int found = List.Find(text); found >= 0) {
                item = List.ItemAt(found);
                ++present;
            } else {
                item = std::make_shared<TBarcods>();
                item->Barcode = identifier;
                List.Add(text, item);
                ++added;
                addedKeys.push_back(TTrackingList::StoreKey(text));
                if (claimed)
                    continue;
            }
            searches.push_back({item, text});
            searchedKeys.push_back(TTrackingList::StoreKey(text));
        }
        if (added > 0)
            List.SaveKeptList();
        Desk.Add(addedKeys);
        Desk.Hold(searchedKeys);
        Searches.SearchAll(searches);
    }
    QString summary = source.isEmpty() ? QString() : source + QStringLiteral(": ");
    summary += QStringLiteral("добавлено %1, уже в списке %2").arg(added).arg(present);
    if (notes > 0)
        summary += QStringLiteral(", заметок %1").arg(notes);
    if (batch.repeats > 0)
        summary += QStringLiteral(", повторов %1").arg(batch.repeats);
    summary += QStringLiteral(", пропущено %1").arg(batch.skipped);
    if (batch.skipped > 0)
        summary += QStringLiteral(" (%1)").arg(skippedList(batch));
    summary += QStringLiteral(", контрольная цифра не сходится у %1").arg(mismatched);
    if (batch.typedInCyrillic > 0)
        summary +=
            QStringLiteral(", кириллические буквы искались как латинские у %1").arg(batch.typedInCyrillic);
    if (source.isEmpty())
        summary[0] = summary[0].toUpper();
    ShowSummary(summary);
}

void TBatchIntake::ShowSummaryWithAction(const QString& text, QAction* action) {
    ShowSummary(text);
    SummaryButton->setDefaultAction(action);
    SummaryButton->show();
}

void TBatchIntake::ShowSummary(const QString& text) {
    SummaryButton->hide();
    SummaryLine.setText(text);
    SummaryLine.setToolTip(text);
    SummaryLine.show();
    SummaryLine.raise();
    SummaryTimer->start();
}

void TBatchIntake::ShowLasting(const QString& text) {
    ShowSummary(text);
    SummaryTimer->stop();
}

void TBatchIntake::AddFromFile(const QString& filePath) {
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxListFileSize) {
        ShowSummary(QStringLiteral("Файл не прочитан: ") + QDir::toNativeSeparators(filePath));
        return;
    }
    const QByteArray bytes = file.read(MaxListFileSize);
    const ImportedFile imported =
        readImportedFile(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    const QString name = QFileInfo(filePath).fileName();
    if (!imported.problem.empty()) {
        ShowSummary(name + QStringLiteral(": ничего не добавлено, ") +
                    QString::fromStdU16String(imported.problem));
        return;
    }
    AddText(imported.text, name);
}

void TBatchIntake::ChooseFile(QString& folder) {
    QFileDialog dialog(Window, QStringLiteral("Добавить из файла"),
                       folder.isEmpty() ? QDir::homePath() : folder,
                       QStringLiteral("Списки (*.txt *.csv *.xlsx);;Все файлы (*)"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        folder = dialog.directory().absolutePath();
        AddFromFile(dialog.selectedFiles().constFirst());
    }
}

bool TBatchIntake::PasteIntoEntryField() {
    const std::u16string text = QGuiApplication::clipboard()->text().toStdU16String();
    // One identifier or none is an ordinary paste into the field.
    if (splitIdentifierBatch(text, 0).identifiers.size() < 2)
        return false;
    AddText(text, QString());
    return true;
}

void TBatchIntake::PasteIntoList() {
    AddIdentifiers(QGuiApplication::clipboard()->text());
}

void TBatchIntake::ShowEntryFieldMenu(const QPoint& at) {
    QMenu* menu = EntryField.createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The field's own paste command, known by its key.
    const QString pasteKey =
        QLatin1Char('\t') + QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
    for (QAction* action : menu->actions()) {
        if (action->objectName() != QLatin1String("edit-paste") && !action->text().endsWith(pasteKey))
            continue;
        disconnect(action, &QAction::triggered, nullptr, nullptr);
        connect(action, &QAction::triggered, this, [this] {
            if (!PasteIntoEntryField())
                EntryField.paste();
        });
    }
    menu->popup(EntryField.mapToGlobal(at));
}

bool TBatchIntake::Accepts(const QMimeData& mime) {
    return mime.hasUrls() || mime.hasText();
}

void TBatchIntake::Drop(const QMimeData& mime) {
    QStringList files;
    for (const QUrl& url : mime.urls()) {
        if (url.isLocalFile())
            files << url.toLocalFile();
    }
    if (!files.isEmpty()) {
        for (const QString& file : files)
            AddFromFile(file);
    } else if (mime.hasText()) {
        AddIdentifiers(mime.text());
    }
}
