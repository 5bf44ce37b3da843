#include "store/SqliteStore.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include <sqlite3.h>

#include "files/FilePrivacy.h"
#include "store/DamagedFile.h"
#include "store/OutcomeRules.h"
#include "store/SqliteSchema.h"
#include "store/StoredOperation.h"
#include "text/TextRules.h"

namespace store {

using sqlite::Connection;
using sqlite::SqliteFailure;
using sqlite::Statement;

namespace {

// Another program reading the file (a backup, the sqlite3 shell) holds the writer back this long at most.
constexpr int kBusyTimeoutMilliseconds = 5000;

// One thread uses the connection at a time (the store's worker), so SQLite need not lock it for each call.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;

std::string utf8Name(const std::filesystem::path& file) {
    const std::u8string name = file.u8string();
    return std::string(name.begin(), name.end());
}

// SQLite's words for the first problem PRAGMA quick_check finds; empty when it finds none.
std::string damageFound(Connection& db) {
    std::string found = db.QueryText("PRAGMA quick_check(1)");
    return found == "ok" ? std::string() : found;
}

// Operations inserted by one statement: a statement's run costs about as much as the rows it inserts.
constexpr std::size_t kOperationsAtOnce = 8;
constexpr int kOperationColumns = 8;

// The insert of count operations at once, each row's parameters in the order of addOperation's.
std::string addOperationsSql(std::size_t count) {
    std::string sql = "INSERT INTO operations (item, happened_at, operation, attribute, postal_index, place,"
                      " first_seen_at, identity) VALUES ";
    for (std::size_t row = 0; row < count; ++row) {
        sql += row == 0 ? "(?, ?, ?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?, ?, ?)";
    }
    return sql + " ON CONFLICT DO NOTHING";
}

} // namespace

struct SqliteStore::Statements {
    explicit Statements(Connection& db)
        : load(db, "SELECT id, status, latest_at, latest_operation, latest_attribute, latest_postal_index,"
                   " latest_place, cod_amount, cod_state, last_success_at, last_search_at,"
                   " last_search_failed, failure_reason, is_new, note, seen, cod_kopecks, note_changed_at,"
                   " source, latest_type_code, latest_attribute_code FROM items WHERE identifier = ?1"),
          add(db, "INSERT INTO items (identifier) VALUES (?1)"),
          save(db,
               "UPDATE items SET status = ?2, latest_at = ?3, latest_operation = ?4, latest_attribute = ?5,"
               " latest_postal_index = ?6, latest_place = ?7, cod_amount = ?8, cod_state = ?9,"
               " last_success_at = ?10, last_search_at = ?11, last_search_failed = ?12,"
               " failure_reason = ?13, is_new = ?14, cod_kopecks = ?15, source = ?16,"
               " latest_type_code = ?17, latest_attribute_code = ?18 WHERE id = ?1"),
          addOperation(db,
                       "INSERT INTO operations (item, happened_at, operation, attribute, postal_index, place,"
                       " first_seen_at, identity) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"
                       " ON CONFLICT DO NOTHING"),
          addOperations(db, addOperationsSql(kOperationsAtOnce)),
          operations(db, "SELECT o.happened_at, o.operation, o.attribute, o.postal_index, o.place"
                         " FROM operations o JOIN items i ON o.item = i.id WHERE i.identifier = ?1"
                         " ORDER BY o.id"),
          markSeen(db, "UPDATE items SET is_new = 0 WHERE identifier = ?1"),
          keepSeen(db, "INSERT INTO items (identifier, seen) VALUES (?1, ?2)"
                       " ON CONFLICT (identifier) DO UPDATE SET is_new = 0, seen = excluded.seen"),
          setNote(db, "INSERT INTO items (identifier, note, note_changed_at) VALUES (?1, ?2, ?3)"
                      " ON CONFLICT (identifier) DO UPDATE SET note = excluded.note,"
                      " note_changed_at = excluded.note_changed_at"),
          removeNote(db, "UPDATE items SET note = '', note_changed_at = ?2 WHERE identifier = ?1"),
          requestsOn(db, "SELECT requests FROM api_requests WHERE login = ?1 AND day = ?2"),
          countRequests(db,
                        "INSERT INTO api_requests (login, day, requests) VALUES (?1, ?2, ?3)"
                        " ON CONFLICT (login, day) DO UPDATE SET requests = requests + excluded.requests"),
          dropTicket(db, "DELETE FROM api_tickets WHERE id = ?1"),
          addTicket(db, "INSERT INTO api_tickets (id, login, asked_at, next_at) VALUES (?1, ?2, ?3, ?4)"),
          addTicketItem(db,
                        "INSERT INTO api_ticket_items (ticket, position, identifier) VALUES (?1, ?2, ?3)"),
          tickets(db,
                  "SELECT id, asked_at, next_at FROM api_tickets WHERE login = ?1 ORDER BY asked_at, rowid"),
          ticketItems(db, "SELECT identifier FROM api_ticket_items WHERE ticket = ?1 ORDER BY position"),
          putTicketOff(db, "UPDATE api_tickets SET next_at = ?2 WHERE id = ?1") {}

    Statement load, add, save, addOperation, addOperations, operations, markSeen, keepSeen, setNote,
        removeNote;
    Statement requestsOn, countRequests, dropTicket, addTicket, addTicketItem, tickets, ticketItems,
        putTicketOff;
};

OpenedStore SqliteStore::Open(const std::filesystem::path& file, UnixSeconds now) {
    OpenedStore opened;
    StoreOpening& opening = opened.opening;
    opening.file = file;
    opened.store = OpenChecked(file, opening);
    if (!opened.store && opening.state == StoreOpening::State::movedAside) {
        std::error_code error;
        opening.movedTo = moveDamagedAside(file, now, error);
        StoreOpening again;
        if (!error) {
            opened.store = OpenChecked(file, again);
        }
        if (!opened.store) {
            opening.state = StoreOpening::State::notWritable;
            opening.detail += u"; " + (error ? text::fromUtf8(error.message()) : again.detail);
        }
    }
    if (!opened.store) {
        opened.store = OpenInMemory();
    }
    return opened;
}

std::unique_ptr<SqliteStore> SqliteStore::OpenChecked(const std::filesystem::path& file,
                                                      StoreOpening& trouble) {
    const auto stop = [&trouble](StoreOpening::State state, const std::string& detail) {
        trouble.state = state;
        trouble.detail = text::fromUtf8(detail);
        return nullptr;
    };
    // The user's notes are in the file: the user's alone from its first byte, and SQLite gives the journals
    // it makes the file's mode. Where this fails, SQLite's own opening says what is wrong with the place.
    keepFilePrivate(file, true);
    for (const char* journal : {"-wal", "-shm", "-journal"}) {
        keepFilePrivate(besideFile(file, journal), false);
    }
    try {
        Connection db = Connection::Open(utf8Name(file), kOpenFlags);
        // Until the file has passed its checks, closing it must not fold a journal found beside it into it.
        sqlite3_db_config(db.Handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        if (db.ReadOnly()) {
            return stop(StoreOpening::State::notWritable, sqlite3_errstr(SQLITE_READONLY));
        }
        sqlite3_busy_timeout(db.Handle(), kBusyTimeoutMilliseconds);
        const std::int64_t version = db.QueryInteger("PRAGMA user_version");
        if (version > sqlite::schemaVersion()) {
            return stop(StoreOpening::State::newerVersion, "schema version " + std::to_string(version) +
                                                               ", this program knows up to " +
                                                               std::to_string(sqlite::schemaVersion()));
        }
        // At version 0 a file of this program's is empty: tables there are another program's, and adding
        // this program's beside them would alter a file that is not its own.
        if (version == 0 && db.QueryInteger("SELECT count(*) FROM sqlite_master") > 0) {
            return stop(StoreOpening::State::movedAside, "tables of another program at schema version 0");
        }
        if (const std::string damage = damageFound(db); !damage.empty()) {
            return stop(StoreOpening::State::movedAside, damage);
        }
        // A step that fails leaves the file as it was; statements that cannot be prepared are tables that
        // are not as this program made them. Only then does the file change to WAL.
        db.Execute("PRAGMA foreign_keys = ON");
        sqlite::migrate(db, version);
        std::unique_ptr<SqliteStore> store(new SqliteStore(std::move(db)));
        // WAL with synchronous=NORMAL: a commit costs no flush to disk and a killed program loses nothing
        // committed. A cache of 16 MiB holds the items' table and index of a long list, so finding every
        // item reads each page once.
        store->db_.Execute(
            "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA cache_size = -16384");
        sqlite3_db_config(store->db_.Handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
        return store;
    } catch (const SqliteFailure& failure) {
        // Not a database, damaged pages, or tables that are not this program's (SQLITE_ERROR: a table
        // that should exist does not, or one is in the way): all damage to this program.
        const bool damaged = failure.code() == SQLITE_CORRUPT || failure.code() == SQLITE_NOTADB ||
                             failure.code() == SQLITE_ERROR;
        return stop(damaged ? StoreOpening::State::movedAside : StoreOpening::State::notWritable,
                    failure.what());
    }
}

std::unique_ptr<SqliteStore> SqliteStore::OpenInMemory() {
    Connection db = Connection::Open(":memory:", kOpenFlags);
    db.Execute("PRAGMA foreign_keys = ON");
    sqlite::migrate(db, 0);
    return std::unique_ptr<SqliteStore>(new SqliteStore(std::move(db)));
}

SqliteStore::SqliteStore(Connection db)
    : db_(std::move(db)), statements_(std::make_unique<Statements>(db_)) {}

SqliteStore::~SqliteStore() = default;

std::vector<ItemRecord> SqliteStore::Record(const std::vector<SearchOutcome>& outcomes) {
    std::vector<ItemRecord> records;
    if (outcomes.empty()) {
        return records;
    }
    records.reserve(outcomes.size());
    sqlite::Transaction transaction(db_);
    for (const SearchOutcome& outcome : outcomes) {
        Stored stored = LoadOrAdd(outcome.identifier);
        const bool broughtNew =
            outcome.succeeded && AddOperations(stored.id, outcome.history, outcome.endedAt);
        applyOutcome(stored.record, outcome, broughtNew);
        Save(stored);
        records.push_back(std::move(stored.record));
    }
    transaction.Commit();
    return records;
}

std::vector<ItemRecord> SqliteStore::Find(const std::vector<std::u16string>& identifiers) {
    std::vector<ItemRecord> records;
    records.reserve(identifiers.size());
    sqlite::Transaction reading(db_, sqlite::Transaction::Kind::read);
    for (const std::u16string& identifier : identifiers) {
        if (std::optional<Stored> stored = Load(identifier)) {
            records.push_back(std::move(stored->record));
        }
    }
    reading.Commit();
    return records;
}

std::vector<history::Operation> SqliteStore::Operations(std::u16string_view identifier) {
    std::vector<history::Operation> operations;
    auto use = statements_->operations.Start();
    use.Bind(1, identifier);
    while (use.Step()) {
        operations.push_back(readStoredOperation(use, 0));
    }
    return operations;
}

void SqliteStore::MarkSeen(std::u16string_view identifier, std::u16string_view seen) {
    if (seen.empty()) {
        statements_->markSeen.Start().Bind(1, identifier).Run();
    } else {
        // An item searched only at other desks is added for its mark: a restart keeps it.
        statements_->keepSeen.Start().Bind(1, identifier).Bind(2, seen).Run();
    }
}

void SqliteStore::SetNote(std::u16string_view identifier, std::u16string_view note) {
    // Dated by the desk's clock, as the shared database dates the notes the desks send it.
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    if (note.empty()) {
        // Removing a note adds no item; its time keeps an older note elsewhere from coming back.
        statements_->removeNote.Start().Bind(1, identifier).Bind(2, now).Run();
    } else {
        statements_->setNote.Start().Bind(1, identifier).Bind(2, note).Bind(3, now).Run();
    }
}

std::optional<SqliteStore::Stored> SqliteStore::Load(std::u16string_view identifier) {
    auto row = statements_->load.Start();
    row.Bind(1, identifier);
    if (!row.Step()) {
        return std::nullopt;
    }
    Stored stored{row.Integer(0), {}};
    ItemRecord& record = stored.record;
    record.identifier = identifier;
    record.status = static_cast<history::ItemStatus>(row.Integer(1));
    if (!row.IsNull(3)) {
        record.latest = readStoredOperation(row, 2);
        record.latest->typeCode = storedCode(row.OptionalInteger(19));
        record.latest->attributeCode = storedCode(row.OptionalInteger(20));
    }
    record.cod = {row.Text(7), row.Text(8), row.OptionalInteger(16)};
    record.lastSuccessAt = row.OptionalInteger(9);
    record.lastSearchAt = row.OptionalInteger(10);
    record.lastSearchFailed = row.Integer(11) != 0;
    record.failureReason = row.Text(12);
    record.isNew = row.Integer(13) != 0;
    record.note = row.Text(14);
    record.seen = row.Text(15);
    record.noteChangedAt = row.OptionalInteger(17);
    record.source = static_cast<history::ItemSource>(row.Integer(18));
    return stored;
}

SqliteStore::Stored SqliteStore::LoadOrAdd(const std::u16string& identifier) {
    if (std::optional<Stored> stored = Load(identifier)) {
        return std::move(*stored);
    }
    statements_->add.Start().Bind(1, identifier).Run();
    Stored stored{db_.LastInsertId(), {}};
    stored.record.identifier = identifier;
    return stored;
}

bool SqliteStore::AddOperations(std::int64_t item, const history::ItemHistory& history, UnixSeconds seenAt) {
    const auto bind = [&](Statement::Use& use, int row, const history::Operation& operation) {
        const int first = row * kOperationColumns;
        use.Bind(first + 1, item)
            .Bind(first + 2, storedDate(operation))
            .Bind(first + 3, operation.operation)
            .Bind(first + 4, operation.attribute)
            .Bind(first + 5, operation.index)
            .Bind(first + 6, operation.place)
            .Bind(first + 7, seenAt)
            .Bind(first + 8, operationIdentity(operation));
    };
    const std::vector<history::Operation>& operations = history.operations;
    bool added = false;
    std::size_t next = 0;
    // In the history's order, so the rows' ids keep the order first seen.
    for (; next + kOperationsAtOnce <= operations.size(); next += kOperationsAtOnce) {
        auto use = statements_->addOperations.Start();
        for (std::size_t row = 0; row < kOperationsAtOnce; ++row) {
            bind(use, static_cast<int>(row), operations[next + row]);
        }
        use.Run();
        added = added || db_.Changes() > 0;
    }
    for (; next < operations.size(); ++next) {
        auto use = statements_->addOperation.Start();
        bind(use, 0, operations[next]);
        use.Run();
        added = added || db_.Changes() > 0;
    }
    return added;
}

void SqliteStore::Save(const Stored& stored) {
    const ItemRecord& record = stored.record;
    auto save = statements_->save.Start();
    save.Bind(1, stored.id)
        .Bind(2, static_cast<std::int64_t>(record.status))
        .Bind(8, record.cod.amount)
        .Bind(9, record.cod.state)
        .Bind(10, record.lastSuccessAt)
        .Bind(11, record.lastSearchAt)
        .Bind(12, std::int64_t{record.lastSearchFailed})
        .Bind(13, record.failureReason)
        .Bind(14, std::int64_t{record.isNew})
        .Bind(15, record.cod.kopecks)
        .Bind(16, static_cast<std::int64_t>(record.source));
    if (const auto& latest = record.latest) { // without one, its columns stay NULL
        save.Bind(3, storedDate(*latest))
            .Bind(4, latest->operation)
            .Bind(5, latest->attribute)
            .Bind(6, latest->index)
            .Bind(7, latest->place)
            .Bind(17, columnOfCode(latest->typeCode))
            .Bind(18, columnOfCode(latest->attributeCode));
    }
    save.Run();
}

int SqliteStore::TakeRequests(std::u16string_view login, std::int64_t day, int wanted, int limit) {
    sqlite::Transaction transaction(db_);
    const int counted = RequestsOn(login, day);
    const int granted =
        limit == 0 ? std::max(wanted, 0) : std::clamp(limit - counted, 0, std::max(wanted, 0));
    if (granted > 0) {
        statements_->countRequests.Start().Bind(1, login).Bind(2, day).Bind(3, std::int64_t{granted}).Run();
    }
    transaction.Commit();
    return granted;
}

int SqliteStore::RequestsOn(std::u16string_view login, std::int64_t day) {
    auto row = statements_->requestsOn.Start();
    row.Bind(1, login).Bind(2, day);
    return row.Step() ? static_cast<int>(row.Integer(0)) : 0;
}

void SqliteStore::KeepTicket(const ApiTicket& ticket) {
    sqlite::Transaction transaction(db_);
    statements_->dropTicket.Start().Bind(1, ticket.id).Run();
    statements_->addTicket.Start()
        .Bind(1, ticket.id)
        .Bind(2, ticket.login)
        .Bind(3, ticket.askedAt)
        .Bind(4, ticket.nextAt)
        .Run();
    std::int64_t position = 0;
    for (const std::u16string& identifier : ticket.identifiers) {
        statements_->addTicketItem.Start().Bind(1, ticket.id).Bind(2, position++).Bind(3, identifier).Run();
    }
    transaction.Commit();
}

std::vector<ApiTicket> SqliteStore::Tickets(std::u16string_view login) {
    std::vector<ApiTicket> found;
    sqlite::Transaction reading(db_, sqlite::Transaction::Kind::read);
    {
        auto row = statements_->tickets.Start();
        row.Bind(1, login);
        while (row.Step()) {
            found.push_back({row.Text(0), std::u16string(login), {}, row.Integer(1), row.Integer(2)});
        }
    }
    for (ApiTicket& ticket : found) {
        auto row = statements_->ticketItems.Start();
        row.Bind(1, ticket.id);
        while (row.Step()) {
            ticket.identifiers.push_back(row.Text(0));
        }
    }
    reading.Commit();
    return found;
}

void SqliteStore::PutTicketOff(std::u16string_view id, UnixSeconds nextAt) {
    statements_->putTicketOff.Start().Bind(1, id).Bind(2, nextAt).Run();
}

void SqliteStore::DropTicket(std::u16string_view id) {
    statements_->dropTicket.Start().Bind(1, id).Run();
}

} // namespace store
