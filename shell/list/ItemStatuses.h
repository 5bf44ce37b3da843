#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QObject>
#include <QString>

#include "store/ItemRecord.h"

namespace store {
class ApiBook;
class StoreWorker;
struct StoreOpening;
} // namespace store

// The window's side of the store of item statuses beside the executable: what ended searches brought is
// recorded, and what the store knows comes back, all on the store's own thread; the window never waits
// for the database. Answers arrive on the window's thread through recordsChanged and the callbacks.
class TItemStatuses : public QObject {
    Q_OBJECT

public:
    explicit TItemStatuses(const QString& databaseFile, QObject* parent);
    // Records what is queued, then lets the store go.
    ~TItemStatuses() override;

    // Keeps an ended search; the item's record comes back through recordsChanged.
    void Record(store::SearchOutcome outcome);
    // Asks for the records of these identifiers; known ones come back through recordsChanged, and then
    // to then, when given, also when the store cannot answer (with none).
    void Load(std::vector<std::u16string> identifiers,
              std::function<void(const std::vector<store::ItemRecord>&)> then = nullptr);
    // Sets each item's note (empty: none); the records come back through recordsChanged.
    void SetNotes(const std::vector<std::pair<std::u16string, std::u16string>>& notes);
    // The user has shown the item's page, as this record has it: it is no longer new here, and a shared
    // record with the same latest operation is not new here again (store::applySeenHere).
    void MarkSeen(const store::ItemRecord& shown);
    // Records from elsewhere (the shared database), given to then as this desk shows them: what its user
    // saw is not new here, whatever the database says for other desks. In order with every other answer.
    void SeenHere(std::vector<store::ItemRecord> records,
                  std::function<void(const std::vector<store::ItemRecord>&)> then);
    // Runs work on the store's thread (a summary from the records, say), then done on the window's.
    void Query(std::vector<std::u16string> identifiers,
               std::function<std::function<void()>(std::vector<store::ItemRecord>)> work);
    // Runs task on the store's thread with what this desk keeps of its use of the tracking service (none
    // when the store could not be had), in order with everything else asked. Callable from any thread:
    // the searches' own threads count their requests through it.
    void UseBook(std::function<void(store::ApiBook*)> task);
    // Waits until everything asked so far is done: for tests, and nowhere on a user's path.
    void Flush();

signals:
    // Ended searches were recorded: the records as they stand after them, told just before
    // recordsChanged tells the same records.
    void searchesRecorded(const std::vector<store::ItemRecord>& records);
    void recordsChanged(const std::vector<store::ItemRecord>& records);
    // A line for the foot of the view.
    void notice(const QString& text);

private:
    void Opened(const store::StoreOpening& opening);
    void Failed(const QString& words);

    bool FailureShown = false;
    // Last: it goes first, and with it every call into this object from the store's thread.
    std::unique_ptr<store::StoreWorker> Worker;
};
