#include "TrackingList.h"

#include <filesystem>

#include <QDir>
#include <QFile>
#include <QTimer>

#include "EntryMarks.h"
#include "MessageBoxes.h"
#include "Searches.h"
#include "files/AtomicFile.h"
#include "list/FailureReason.h"
#include "list/IdentifierForm.h"
#include "list/KeptList.h"
#include "list/ListCsv.h"
#include "text/TextRules.h"

namespace {

// A failure note is a few lines; a longer file is read only this far for its reason.
constexpr qint64 MaxNoteSize = 64 * 1024;

QString trimmedIdentifier(const QString& text) {
    return QString::fromStdU16String(text::trim(text.toStdU16String()));
}

// A failed job's reason, from the note at its result path.
QString failureReasonOf(const QString& fileName) {
    QFile note(fileName);
    if (!note.open(QIODevice::ReadOnly))
        return QStringLiteral("результат не записан");
    const QByteArray bytes = note.read(MaxNoteSize);
    const std::u16string reason =
        failureReason(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    return reason.empty() ? QStringLiteral("причина не записана") : QString::fromStdU16String(reason);
}

} // namespace

TTrackingList::TTrackingList(TListBox& listBox, QTimer& markTimer, const TSearches& searches,
                             const QString& keptListFile, QObject* parent)
    : QObject(parent), List(listBox), MarkTimer(markTimer), Searches(searches), KeptListFile(keptListFile) {
    const QAbstractItemModel* model = List.model();
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { Indexed(first, last); });
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { Unindexing(first, last); });
    connect(model, &QAbstractItemModel::modelReset, this, &TTrackingList::Reindex);
    connect(model, &QAbstractItemModel::layoutChanged, this, &TTrackingList::Reindex);
    Reindex();
}

void TTrackingList::Indexed(int first, int last) {
    for (int row = first; row <= last; ++row) {
        TListEntry* entry = List.Entry(row);
        ByItem.insert(entry->Item().get(), entry);
        const QString key = trimmedIdentifier(entry->text());
        const auto found = ByIdentifier.constFind(key);
        // The first entry of an identifier wins, as a walk of the list would find it.
        if (found == ByIdentifier.cend() || List.row(found.value()) > row)
            ByIdentifier.insert(key, entry);
    }
}

void TTrackingList::Unindexing(int first, int last) {
    QStringList orphaned;
    for (int row = first; row <= last; ++row) {
        TListEntry* entry = List.Entry(row);
        ByItem.remove(entry->Item().get());
        const QString key = trimmedIdentifier(entry->text());
        if (ByIdentifier.value(key) == entry) {
            ByIdentifier.remove(key);
            orphaned << key;
        }
    }
    // Another entry of the same identifier, outside the removed rows, takes its place: rare enough for a
    // walk.
    for (const QString& key : orphaned) {
        for (int row = 0; row < List.count(); ++row) {
            if ((row < first || row > last) && trimmedIdentifier(List.item(row)->text()) == key) {
                ByIdentifier.insert(key, List.Entry(row));
                break;
            }
        }
    }
}

void TTrackingList::Reindex() {
    ByIdentifier.clear();
    ByItem.clear();
    if (List.count() > 0)
        Indexed(0, List.count() - 1);
}

int TTrackingList::Find(const QString& text) const {
    const auto found = ByIdentifier.constFind(trimmedIdentifier(text));
    return found == ByIdentifier.cend() ? -1 : List.row(found.value());
}

int TTrackingList::Add(const QString& text, std::shared_ptr<TBarcods> item) {
    auto* entry = new TListEntry(text, std::move(item));
    entry->CheckMismatch = checkDigit(text::trim(text.toStdU16String())) == CheckDigit::Mismatch;
    showEntryState(*entry, TEntryState::Waiting);
    List.addItem(entry);
    return List.count() - 1;
}

void TTrackingList::Remove(int index) {
    std::unique_ptr<QListWidgetItem>(List.takeItem(index)).reset();
}

void TTrackingList::Clear() {
    List.clear();
}

QStringList TTrackingList::Identifiers() const {
    QStringList identifiers;
    identifiers.reserve(List.count());
    for (int index = 0; index < List.count(); ++index)
        identifiers << List.item(index)->text();
    return identifiers;
}

void TTrackingList::WatchJobs() {
    if (!MarkTimer.isActive())
        MarkTimer.start();
}

void TTrackingList::UpdateMarks() {
    int done = 0;
    int failed = 0;
    for (int index = 0; index < List.count(); ++index) {
        TListEntry& entry = *List.Entry(index);
        const TBarcods& item = *entry.Item();
        TEntryState state = TEntryState::Running;
        switch (EndedStatus(item, item.LatestJob.get())) {
        case bsDone:
            state = TEntryState::Done;
            ++done;
            break;
        case bsFailed:
            state = TEntryState::Failed;
            ++failed;
            break;
        default:
            state = Searches.IsWaiting(item) ? TEntryState::Waiting : TEntryState::Running;
            break;
        }
        const bool ended = state == TEntryState::Done || state == TEntryState::Failed;
        // A job that ends as the one before it did still brings its own time and reason.
        if (entry.State == state && (!ended || entry.EndShown == item.LatestJob))
            continue;
        if (ended) {
            entry.EndShown = item.LatestJob;
            entry.CheckedAt = QDateTime::currentDateTime();
            entry.Reason = state == TEntryState::Failed
                               ? failureReasonOf(QString::fromStdU16String(item.FileName))
                               : QString();
        }
        showEntryState(entry, state);
    }
    const int count = List.count();
    if (done + failed == count)
        MarkTimer.stop();
    emit countsChanged(count == 0 ? QString()
                                  : QStringLiteral(" — %1: готово %2, ошибок %3, в работе %4")
                                        .arg(count)
                                        .arg(done)
                                        .arg(failed)
                                        .arg(count - done - failed));
}

bool TTrackingList::SaveListAs(const QString& filePath) {
    UpdateMarks();
    std::vector<ListCsvRow> rows;
    rows.reserve(static_cast<std::size_t>(List.count()));
    for (int index = 0; index < List.count(); ++index) {
        const TListEntry& entry = *List.Entry(index);
        const TEntryState state = entry.State.value_or(TEntryState::Waiting);
        rows.push_back({entry.text().toStdU16String(), entryStateWords(state).toStdU16String(),
                        entry.CheckedAt.isValid()
                            ? entry.CheckedAt.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")).toStdU16String()
                            : std::u16string(),
                        state == TEntryState::Failed ? entry.Reason.toStdU16String() : std::u16string()});
    }
    using std::filesystem::perms;
    const std::error_code error = replaceFileAtomically(
        std::filesystem::path(filePath.toStdU16String()), listCsv(rows),
        perms::owner_read | perms::owner_write | perms::group_read | perms::others_read, true);
    if (error) {
        showPlainMessage(QStringLiteral("Список не сохранён в файл:\n") + QDir::toNativeSeparators(filePath) +
                         QLatin1Char('\n') + QString::fromLocal8Bit(error.message()));
        return false;
    }
    return true;
}

void TTrackingList::SaveKeptList() {
    std::vector<std::u16string> identifiers;
    identifiers.reserve(static_cast<std::size_t>(List.count()));
    for (int index = 0; index < List.count(); ++index)
        identifiers.push_back(List.item(index)->text().toStdU16String());
    const std::error_code error =
        writeKeptList(std::filesystem::path(KeptListFile.toStdU16String()), identifiers);
    // Said once, not at every change, until it works again.
    if (error && !KeptListFailureShown)
        emit notice(QStringLiteral("Список не сохранён в ") + QDir::toNativeSeparators(KeptListFile) +
                    QStringLiteral(": ") + QString::fromLocal8Bit(error.message()));
    KeptListFailureShown = static_cast<bool>(error);
}

std::vector<std::u16string> TTrackingList::ReadKeptList() {
    KeptList kept = readKeptList(std::filesystem::path(KeptListFile.toStdU16String()));
    if (kept.unreadable) {
        // After start-up, so the window is there behind the message.
        QTimer::singleShot(0, this, [file = KeptListFile] {
            showPlainMessage(QStringLiteral("Сохранённый список не прочитан, список начат заново:\n") +
                             QDir::toNativeSeparators(file));
        });
    }
    return std::move(kept.identifiers);
}
