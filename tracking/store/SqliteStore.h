#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/ApiBook.h"
#include "store/ItemStore.h"
#include "store/SqliteConnection.h"
#include "store/StoreOpening.h"

namespace store {

// The store in one SQLite file on the user's computer, for one writer: WAL, synchronous=NORMAL (a
// crash of the program loses nothing committed; a power cut at most the last batches), every statement
// prepared once, and each Record in one transaction. A storage failure during a call throws StoreFailure
// and leaves the file as it was before the call.
class SqliteStore final : public ItemStore, public ApiBook {
public:
    // Opens the file, creating it and its tables as needed, and says how it went. The file is checked
    // before anything is written to it: a damaged one is moved aside (see moveDamagedAside) and a new one
    // started; one that a newer program wrote, or one that cannot be created or written, leaves this run
    // with a store in memory. Throws StoreFailure only when not even that can be had.
    static OpenedStore Open(const std::filesystem::path& file, UnixSeconds now);
    // A store that keeps its records in memory until it is destroyed.
    static std::unique_ptr<SqliteStore> OpenInMemory();

    ~SqliteStore() override;

    std::vector<ItemRecord> Record(const std::vector<SearchOutcome>& outcomes) override;
    std::vector<ItemRecord> Find(const std::vector<std::u16string>& identifiers) override;
    std::vector<history::Operation> Operations(std::u16string_view identifier) override;
    void MarkSeen(std::u16string_view identifier, std::u16string_view seen) override;
    void SetNote(std::u16string_view identifier, std::u16string_view note) override;

    int TakeRequests(std::u16string_view login, std::int64_t day, int wanted, int limit) override;
    int RequestsOn(std::u16string_view login, std::int64_t day) override;
    void KeepTicket(const ApiTicket& ticket) override;
    std::vector<ApiTicket> Tickets(std::u16string_view login) override;
    void PutTicketOff(std::u16string_view id, UnixSeconds nextAt) override;
    void DropTicket(std::u16string_view id) override;

private:
    struct Statements;
    struct Stored {
        std::int64_t id;
        ItemRecord record;
    };

    explicit SqliteStore(sqlite::Connection db);

    // The store on the file; nullptr when something stands in its way, which trouble then says (its state
    // movedAside for damage, before anything is moved).
    static std::unique_ptr<SqliteStore> OpenChecked(const std::filesystem::path& file, StoreOpening& trouble);

    std::optional<Stored> Load(std::u16string_view identifier);
    Stored LoadOrAdd(const std::u16string& identifier);
    // Adds the operations not known before; whether there was one.
    bool AddOperations(std::int64_t item, const history::ItemHistory& history, UnixSeconds seenAt);
    void Save(const Stored& stored);

    sqlite::Connection db_;
    std::unique_ptr<Statements> statements_; // finalized before db_ closes
};

} // namespace store
