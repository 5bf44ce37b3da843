/*
 * Turns calls on the window's object into jobs for the store's worker and carries the answers back
 * as queued calls, so signals and callbacks run on the thread that owns the object. Records of
 * ended searches arrive through a listener handed to the worker at construction, while lookups
 * return through the function given with each one. Lookups that need work on the store's thread
 * before the answer go through Query, on which SeenHere and, through it, MarkSeen are built.
 * Changes are queued ahead of the lookup that reports them, and that order is what makes the
 * reported records current.
 */
#include "list/ItemStatuses.h"

#include <filesystem>
#include <unordered_map>
#include <utility>

#include <QDir>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include "messages/MessageBoxes.h"
#include "store/ApiBook.h"
#include "store/OutcomeRules.h"
#include "store/SqliteStore.h"
#include "store/StoreWorker.h"

namespace {

QString nativePath(const std::filesystem::path& path) {
    return QDir::toNativeSeparators(QString::fromStdString(path.string()));
}

// What the user is told, once, when the store is not the file as it was.
QString openingMessage(const store::StoreOpening& opening) {
    using State = store::StoreOpening::State;
    // The detail brings its own line break, so a message without one does not end in an empty
    // line.
    const QString detail =
        opening.detail.empty() ? QString() : QStringLiteral("\n") + QString::fromStdU16String(opening.detail);
    switch (opening.state) {
    case State::opened:
        break;
    // The path is filled in before the detail is joined on, so a percent sign followed by a digit
    // in the detail is never taken for a place to fill.
    case State::movedAside:
        return QStringLiteral("База статусов отправлений повреждена и отложена под именем\n%1\n"
                              "Начата новая база, статусы появятся после поиска.")
                   .arg(nativePath(opening.movedTo)) +
               detail;
    case State::newerVersion:
        return QStringLiteral("База статусов отправлений %1 записана более новой версией программы и "
                              "оставлена как есть. Статусы этого сеанса не сохранятся.")
            .arg(nativePath(opening.file));
    // Unlike the case above, the records can still be read here, and the database is named by the
    // opening's own text instead of a file path.
    case State::newerReadOnly:
        return QStringLiteral("Общая база статусов отправлений %1 устроена более новой версией программы и "
                              "оставлена как есть: статусы читаются из неё, но этот сеанс их не сохраняет.")
            .arg(QString::fromStdU16String(opening.database));
    case State::notWritable:
        return QStringLiteral("Нет доступа на запись к базе статусов отправлений\n%1\n"
                              "Статусы этого сеанса не сохранятся.")
                   .arg(nativePath(opening.file)) +
               detail;
    }
    // Only a store opened as usual gets here, and the empty text tells Opened to show nothing.
    return QString();
}

} // namespace

TItemStatuses::TItemStatuses(const QString& databaseFile, QObject* parent) : QObject(parent) {
    const std::filesystem::path file(databaseFile.toStdU16String());
    // The listeners run on the store's thread; each posts to this object, whose queued calls go with it.
    store::StoreWorker::Listeners listeners;
    // The opening is copied into the posted call, which runs after this listener has returned and
    // its reference may be gone.
    listeners.opened = [this](const store::StoreOpening& opening) {
        QMetaObject::invokeMethod(
            this, [this, opening] { Opened(opening); }, Qt::QueuedConnection);
    };
    listeners.recorded = [this](std::vector<store::ItemRecord> records) {
        QMetaObject::invokeMethod(
            this,
            [this, records = std::move(records)] {
                emit searchesRecorded(records);
                emit recordsChanged(records);
            },
            Qt::QueuedConnection);
    };
    listeners.failed = [this](std::u16string words) {
        QMetaObject::invokeMethod(
            this, [this, words = QString::fromStdU16String(words)] { Failed(words); }, Qt::QueuedConnection);
    };
    // Opening is handed over as a function, so the time given to the store is read when that
    // function runs, not when this object is built.
    Worker = std::make_unique<store::StoreWorker>(
        [file] { return store::SqliteStore::Open(file, QDateTime::currentSecsSinceEpoch()); },
        std::move(listeners));
}

// Defined here because destroying the worker needs its full type, which the header only declares.
TItemStatuses::~TItemStatuses() = default;

// No callback goes with the outcome: its answer is the recorded listener's, which raises
// searchesRecorded and then recordsChanged.
void TItemStatuses::Record(store::SearchOutcome outcome) {
    Worker->Record(std::move(outcome));
}

void TItemStatuses::Load(std::vector<std::u16string> identifiers,
                         std::function<void(const std::vector<store::ItemRecord>&)> then) {
    if (identifiers.empty() && !then)
        return;
    // An empty list with a callback is still queued, so that then runs in its turn after the
    // answers asked for earlier.
    Worker->Find(std::move(identifiers),
                 [this, then = std::move(then)](std::vector<store::ItemRecord> records) {
                     QMetaObject::invokeMethod(
                         this,
                         [this, then, records = std::move(records)] {
                             // Listeners of recordsChanged are told first, so then finds them
                             // already up to date; with no records found only then is called.
                             if (!records.empty())
                                 emit recordsChanged(records);
                             if (then)
                                 then(records);
                         },
                         Qt::QueuedConnection);
                 });
}

void TItemStatuses::SetNotes(const std::vector<std::pair<std::u16string, std::u16string>>& notes) {
    std::vector<std::u16string> identifiers;
    identifiers.reserve(notes.size());
    for (const auto& [identifier, note] : notes) {
        Worker->SetNote(identifier, note);
        identifiers.push_back(identifier);
    }
    // Queued after the notes, so the records read back already carry them. With no notes given,
    // this asks nothing.
    Load(std::move(identifiers));
}

// The mark is made from the record as it was shown, not from what the store holds by now, so an
// operation that arrived in between is not marked as seen with it.
void TItemStatuses::MarkSeen(const store::ItemRecord& shown) {
    Worker->MarkSeen(shown.identifier, store::seenMark(shown));
    // The record comes back after every record queued before: an older answer cannot make it new again.
    store::ItemRecord seen = shown;
    seen.isNew = false;
    SeenHere({std::move(seen)},
             [this](const std::vector<store::ItemRecord>& records) { emit recordsChanged(records); });
}

// What the store holds is matched to the given records by identifier on the store's thread. Given
// A and B when the store knows only A, A is adjusted by its stored record and B goes to then as it
// came.
void TItemStatuses::SeenHere(std::vector<store::ItemRecord> records,
                             std::function<void(const std::vector<store::ItemRecord>&)> then) {
    std::vector<std::u16string> identifiers;
    identifiers.reserve(records.size());
    for (const store::ItemRecord& record : records)
        identifiers.push_back(record.identifier);
    Query(std::move(identifiers),
          [records = std::move(records),
           then = std::move(then)](std::vector<store::ItemRecord> here) mutable -> std::function<void()> {
              // The map points into here, which must stay unchanged until the loop below is done.
              std::unordered_map<std::u16string, const store::ItemRecord*> mine;
              for (const store::ItemRecord& record : here)
                  mine.emplace(record.identifier, &record);
              for (store::ItemRecord& record : records)
                  if (const auto found = mine.find(record.identifier); found != mine.end())
                      store::applySeenHere(record, *found->second);
              // Moving the records out leaves this function fit for a single call, which is all
              // Query makes.
              return [records = std::move(records), then = std::move(then)] { then(records); };
          });
}

// work must not touch the window's objects, since it runs on the store's thread; what it returns
// is called without a check, so it has to be a callable function.
void TItemStatuses::Query(std::vector<std::u16string> identifiers,
                          std::function<std::function<void()>(std::vector<store::ItemRecord>)> work) {
    Worker->Find(std::move(identifiers),
                 [this, work = std::move(work)](std::vector<store::ItemRecord> records) {
                     std::function<void()> done = work(std::move(records));
                     QMetaObject::invokeMethod(this, std::move(done), Qt::QueuedConnection);
                 });
}

// The book is reached by a cast from the open store, and a store that is not one gives null, so
// task has to check its argument.
void TItemStatuses::UseBook(std::function<void(store::ApiBook*)> task) {
    // A store that could not be opened runs no task; a task dropped so must still be answered, which its
    // own destruction does (a promise it holds is broken).
    Worker->Run(
        [task = std::move(task)](store::ItemStore& items) { task(dynamic_cast<store::ApiBook*>(&items)); });
}

// Waits for the worker only: answers it has posted to this object still need the event loop to run
// before they are seen.
void TItemStatuses::Flush() {
    Worker->Flush();
}

void TItemStatuses::Opened(const store::StoreOpening& opening) {
    const QString message = openingMessage(opening);
    if (!message.isEmpty())
        showPlainMessage(message);
}

void TItemStatuses::Failed(const QString& words) {
    // Said once a run: the list goes on with what it shows.
    if (FailureShown)
        return;
    // Set before the signal, so a failure reported while the notice is being handled stays silent;
    // nothing sets it back.
    FailureShown = true;
    emit notice(QStringLiteral("Статусы не сохранены в базу: ") + words);
}
