#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/ItemStore.h"
#include "store/PgConnection.h"
#include "store/StoreOpening.h"

namespace store {

// The store in a PostgreSQL database that several desks share. Each Record is one transaction that holds
// the rows of its items, taken in the identifiers' order: two desks recording the same item take turns,
// and never wait for each other in a circle. Each call costs a few round trips whatever its size, not one
// per item. A storage failure during a call throws StoreFailure and leaves the database as it was before
// the call; the next call connects again when the server had gone.
//
// Other desks hear of what changes their items: Record and SetNote announce the identifiers they touched
// on the shared list's channel (store/PgAnnouncements.h, "recorded" and "noted") once committed.
class PgStore final : public ItemStore {
public:
    // Connects (connection: a libpq connection string) and brings the database's tables up to this
    // program's version. A database that a newer program set up is left as it is: opening says so
    // (newerReadOnly), and the store reads it and refuses every write with StoreFailure. Throws
    // StoreFailure, with libpq's or the server's words, when the server cannot be reached or refuses.
    // now: as SqliteStore::Open takes it; nothing here is dated by it.
    static OpenedStore Open(const std::string& connection, UnixSeconds now);

    ~PgStore() override;

    std::vector<ItemRecord> Record(const std::vector<SearchOutcome>& outcomes) override;
    std::vector<ItemRecord> Find(const std::vector<std::u16string>& identifiers) override;
    std::vector<history::Operation> Operations(std::u16string_view identifier) override;
    void MarkSeen(std::u16string_view identifier, std::u16string_view seen) override;
    // Dated by the server's clock.
    void SetNote(std::u16string_view identifier, std::u16string_view note) override;

    // Sets the note as SetNote does, dated changedAt (Unix milliseconds on the clock of the desk where it
    // was typed). overOlderOnly: only where the note there is was changed no later (or at an unknown time),
    // for a change that waited while the database was away and must not undo a later one. Returns whether
    // the note was written.
    bool SetNote(std::u16string_view identifier, std::u16string_view note, std::int64_t changedAt,
                 bool overOlderOnly);

    // The server process of the store's connection, as a notification names its sender.
    int ServerProcess() const { return db_.ServerProcess(); }
    // The statements sent so far, each one round trip.
    std::uint64_t Statements() const { return db_.Statements(); }

private:
    struct Stored {
        std::int64_t id;
        ItemRecord record;
    };

    PgStore(pg::Connection db, std::u16string readOnlyBecause);

    // Connects again when the server had gone since the last call.
    void Ready();
    // Throws StoreFailure when the store only reads.
    void Writing() const;
    // The items of the identifiers, keyed by identifier; locked until the transaction ends when lock.
    std::unordered_map<std::u16string, Stored> Load(const std::vector<std::u16string_view>& identifiers,
                                                    bool lock);
    // Adds the operations not known before; whether there was one.
    bool AddOperations(std::int64_t item, const history::ItemHistory& history, UnixSeconds seenAt);
    void Save(const Stored& stored);
    bool WriteNote(std::u16string_view identifier, std::u16string_view note,
                   std::optional<std::int64_t> changedAt, bool overOlderOnly);

    pg::Connection db_;
    // Why writes are refused, in words; empty when the store writes.
    std::u16string readOnlyBecause_;
};

} // namespace store
