#include "store/SqliteSchema.h"

#include <string>
#include <utility>
#include <vector>

#include "history/CodAmount.h"
#include "store/SchemaSteps.h"
#include "store/StoredOperation.h"

namespace store::sqlite {
namespace {

// Version 0 to 1: items, and every operation seen of each.
void createItemsAndOperations(Connection& db) {
    db.Execute(R"(
CREATE TABLE items (
    id INTEGER PRIMARY KEY,
    identifier TEXT NOT NULL UNIQUE,
    status INTEGER NOT NULL DEFAULT 0,
    -- The latest operation of the latest successful search; latest_operation is NULL when there is none,
    -- latest_at when its date could not be read (dates are wall-clock seconds, as the site gives them).
    latest_at INTEGER,
    latest_operation TEXT,
    latest_attribute TEXT,
    latest_postal_index TEXT,
    latest_place TEXT,
    cod_amount TEXT NOT NULL DEFAULT '',
    cod_state TEXT NOT NULL DEFAULT '',
    -- Unix seconds of the program's own clock.
    last_success_at INTEGER,
    last_search_at INTEGER,
    last_search_failed INTEGER NOT NULL DEFAULT 0,
    failure_reason TEXT NOT NULL DEFAULT '',
    is_new INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE operations (
    id INTEGER PRIMARY KEY, -- rows are never deleted, so this is the order first seen
    item INTEGER NOT NULL REFERENCES items (id),
    happened_at INTEGER,
    operation TEXT NOT NULL,
    attribute TEXT NOT NULL,
    postal_index TEXT NOT NULL,
    place TEXT NOT NULL,
    first_seen_at INTEGER NOT NULL
);

-- An operation is known by its date, words and place. NULLs never equal each other in a UNIQUE index,
-- so an undated operation is keyed by '' (dates are integers).
CREATE UNIQUE INDEX operations_identity
    ON operations (item, ifnull(happened_at, ''), operation, attribute, place);
)");
}

// Version 1 to 2: the user's note on each item.
void addItemNotes(Connection& db) {
    db.Execute("ALTER TABLE items ADD COLUMN note TEXT NOT NULL DEFAULT ''");
}

// Version 2 to 3: what this desk's user last saw of each item (store::seenMark), so that a shared list's
// record that another desk's search made new is not new here again for it.
void addSeenMarks(Connection& db) {
    db.Execute("ALTER TABLE items ADD COLUMN seen TEXT NOT NULL DEFAULT ''");
}

// Version 3 to 4: an operation is known by one integer (store::operationIdentity) instead of four texts,
// which made every recorded operation a long key in a second tree.
void keyOperationsByOneInteger(Connection& db) {
    db.Execute("ALTER TABLE operations ADD COLUMN identity INTEGER NOT NULL DEFAULT 0");
    std::vector<std::pair<std::int64_t, std::int64_t>> identities;
    {
        Statement read(db,
                       "SELECT id, happened_at, operation, attribute, postal_index, place FROM operations");
        auto row = read.Start();
        while (row.Step()) {
            identities.emplace_back(row.Integer(0), operationIdentity(readStoredOperation(row, 1)));
        }
    }
    Statement write(db, "UPDATE operations SET identity = ?2 WHERE id = ?1");
    for (const auto& [id, identity] : identities) {
        write.Start().Bind(1, id).Bind(2, identity).Run();
    }
    db.Execute("DROP INDEX operations_identity;"
               " CREATE UNIQUE INDEX operations_identity ON operations (item, identity)");
}

// Version 4 to 5: the cash on delivery's amount in kopecks (NULL where its text holds none), read from
// the text the items already keep, so that an older file's amounts count at once.
void addCodKopecks(Connection& db) {
    db.Execute("ALTER TABLE items ADD COLUMN cod_kopecks INTEGER");
    std::vector<std::pair<std::int64_t, std::int64_t>> amounts;
    {
        Statement texts(db, "SELECT id, cod_amount FROM items WHERE cod_amount <> ''");
        auto row = texts.Start();
        while (row.Step()) {
            if (const auto kopecks = history::readKopecks(row.Text(1))) {
                amounts.emplace_back(row.Integer(0), *kopecks);
            }
        }
    }
    Statement set(db, "UPDATE items SET cod_kopecks = ?2 WHERE id = ?1");
    for (const auto& [id, kopecks] : amounts) {
        set.Start().Bind(1, id).Bind(2, kopecks).Run();
    }
}

// Version 5 to 6: when the user last changed each item's note (Unix milliseconds of the desk's clock;
// NULL for a note kept before), so that a merge into a shared list tells the newer of two notes.
void addNoteTimes(Connection& db) {
    db.Execute("ALTER TABLE items ADD COLUMN note_changed_at INTEGER");
}

// Version 6 to 7: where each item's history was last read (history::ItemSource) and the operator's codes
// of its latest operation, which say its status where the tracking service gave them; and this desk's use of
// the operator's tracking service: single access's requests per login and day, and batch access's tickets
// not yet answered with the identifiers each holds.
void addSourcesAndApiBook(Connection& db) {
    db.Execute(R"(
ALTER TABLE items ADD COLUMN source INTEGER NOT NULL DEFAULT 0;
ALTER TABLE items ADD COLUMN latest_type_code INTEGER;
ALTER TABLE items ADD COLUMN latest_attribute_code INTEGER;

CREATE TABLE api_requests (
    login TEXT NOT NULL,
    day INTEGER NOT NULL, -- store::apiDayOf
    requests INTEGER NOT NULL,
    PRIMARY KEY (login, day)
);

CREATE TABLE api_tickets (
    id TEXT PRIMARY KEY,
    login TEXT NOT NULL,
    asked_at INTEGER NOT NULL, -- Unix seconds of the program's own clock
    next_at INTEGER NOT NULL
);

CREATE TABLE api_ticket_items (
    ticket TEXT NOT NULL REFERENCES api_tickets (id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    identifier TEXT NOT NULL,
    PRIMARY KEY (ticket, position)
);
)");
}

constexpr SchemaStep<Connection> kSteps[] = {
    createItemsAndOperations,  addItemNotes,  addSeenMarks,
    keyOperationsByOneInteger, addCodKopecks, addNoteTimes,
    addSourcesAndApiBook,
};

} // namespace

std::int64_t schemaVersion() {
    return lastVersion(kSteps);
}

void migrate(Connection& db, std::int64_t from) {
    runSchemaSteps(kSteps, from, [&](SchemaStep<Connection> step, std::int64_t reached) {
        Transaction transaction(db);
        step(db);
        db.Execute(("PRAGMA user_version = " + std::to_string(reached)).c_str());
        transaction.Commit();
    });
}

} // namespace store::sqlite
