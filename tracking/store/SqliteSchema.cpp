#include "store/SqliteSchema.h"

#include <string>

#include "store/SchemaSteps.h"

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

// Version 3 to 4: where each item's history was last read (history::ItemSource) and the operator's codes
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
    createItemsAndOperations,
    addItemNotes,
    addSeenMarks,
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
