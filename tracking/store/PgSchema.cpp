#include "store/PgSchema.h"

#include <optional>
#include <vector>

#include "history/CodAmount.h"
#include "store/SchemaSteps.h"

namespace store::pg {
namespace {

// The advisory lock's key: "rpo_sche" in ASCII, unlikely to be another program's.
constexpr std::int64_t kMigrationLockKey = 0x72706f5f73636865;

// Version 0 to 1: the version's own table, items, and every operation seen of each.
void createItemsAndOperations(Connection& db) {
    db.Execute(R"(
CREATE TABLE schema_version (
    single BOOLEAN PRIMARY KEY DEFAULT TRUE CHECK (single), -- one row only
    version INTEGER NOT NULL
);

CREATE TABLE items (
    id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    identifier TEXT NOT NULL UNIQUE,
    status SMALLINT NOT NULL DEFAULT 0,
    -- The latest operation of the latest successful search; latest_operation is NULL when there is none,
    -- latest_at when its date could not be read (dates are wall-clock seconds, as the site gives them).
    latest_at BIGINT,
    latest_operation TEXT,
    latest_attribute TEXT,
    latest_postal_index TEXT,
    latest_place TEXT,
    cod_amount TEXT NOT NULL DEFAULT '',
    cod_state TEXT NOT NULL DEFAULT '',
    -- Unix seconds of the program's own clock.
    last_success_at BIGINT,
    last_search_at BIGINT,
    last_search_failed BOOLEAN NOT NULL DEFAULT FALSE,
    failure_reason TEXT NOT NULL DEFAULT '',
    is_new BOOLEAN NOT NULL DEFAULT FALSE
);

CREATE TABLE operations (
    -- Rows are never deleted, and an item's operations are added by one transaction at a time (Record
    -- holds the item's row), so this is the order first seen.
    id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    item BIGINT NOT NULL REFERENCES items (id),
    happened_at BIGINT,
    operation TEXT NOT NULL,
    attribute TEXT NOT NULL,
    postal_index TEXT NOT NULL,
    place TEXT NOT NULL,
    first_seen_at BIGINT NOT NULL
);

-- An operation is known by its date, words and place. NULLs never equal each other in a unique index,
-- so an undated operation is keyed apart from every date (servers before 15 have no NULLS NOT DISTINCT).
CREATE UNIQUE INDEX operations_identity
    ON operations (item, (happened_at IS NULL), coalesce(happened_at, 0), operation, attribute, place);
)");
}

// Version 1 to 2: the user's note on each item.
void addItemNotes(Connection& db) {
    db.Execute("ALTER TABLE items ADD COLUMN note TEXT NOT NULL DEFAULT ''");
}

// Version 2 to 3: the list that desks share, each entry claimed by the desk that searches it. Its notes
// live with the items. Only a shared database has it; the SQLite file stops at version 2.
void addSharedList(Connection& db) {
    db.Execute(R"(
CREATE TABLE list_entries (
    identifier TEXT PRIMARY KEY,
    -- The list's order: an entry added later comes after, whichever desk added it.
    position BIGINT GENERATED ALWAYS AS IDENTITY UNIQUE,
    -- The desk searching the entry and until when its claim holds, on the server's clock: a desk that
    -- stopped in the middle of a search leaves a claim that runs out.
    claimed_by TEXT,
    lease_until TIMESTAMPTZ
);
)");
}

// Version 3 to 4: when each note last changed, in Unix milliseconds on the clock of the desk that wrote it
// (NULL for a note from before), so that a desk coming back after a while away with an older note leaves a
// later one in place.
void addNoteTimes(Connection& db) {
    db.Execute("ALTER TABLE items ADD COLUMN note_changed_at BIGINT");
}

// Version 4 to 5: the cash on delivery's amount in kopecks (NULL where its text holds none), read from
// the text the items already keep, so that a shared database's amounts count at once for every desk.
void addCodKopecks(Connection& db) {
    db.Execute("ALTER TABLE items ADD COLUMN cod_kopecks BIGINT");
    const Result texts = db.Query("SELECT id, cod_amount FROM items WHERE cod_amount <> ''");
    std::vector<std::optional<std::int64_t>> ids, amounts;
    for (int index = 0; index < texts.Rows(); ++index) {
        if (const auto kopecks = history::readKopecks(texts.Text(index, 1))) {
            ids.push_back(texts.Integer(index, 0));
            amounts.push_back(kopecks);
        }
    }
    if (!ids.empty()) {
        db.Query("UPDATE items SET cod_kopecks = v.kopecks"
                 " FROM unnest($1::bigint[], $2::bigint[]) AS v (id, kopecks) WHERE items.id = v.id",
                 Params().AddArray(ids).AddArray(amounts));
    }
}

// Version 5 to 6: where each item's history was last read (history::ItemSource) and the codes of its
// latest operation, as the SQLite file's version 7 has them. What a desk keeps of its use of the operator's
// tracking service stays in its own file.
void addSources(Connection& db) {
    db.Execute("ALTER TABLE items ADD COLUMN source SMALLINT NOT NULL DEFAULT 0,"
               " ADD COLUMN latest_type_code INTEGER, ADD COLUMN latest_attribute_code INTEGER");
}

constexpr SchemaStep<Connection> kSteps[] = {
    createItemsAndOperations, addItemNotes, addSharedList, addNoteTimes, addCodKopecks, addSources,
};

} // namespace

std::int64_t schemaVersion() {
    return lastVersion(kSteps);
}

std::int64_t migrate(Connection& db) {
    Transaction transaction(db);
    db.Query("SELECT pg_advisory_xact_lock($1)", Params().Add(kMigrationLockKey));
    // Read under the lock: a desk that waited finds what the one before it did.
    const bool versioned = db.Query("SELECT to_regclass('schema_version') IS NOT NULL").Boolean(0, 0);
    std::int64_t found = 0;
    if (versioned) {
        const Result row = db.Query("SELECT version FROM schema_version");
        found = row.Rows() > 0 ? row.Integer(0, 0) : 0;
    }
    if (found >= schemaVersion()) {
        return found; // the lock goes with the transaction, rolled back: nothing changed
    }
    // All in the one transaction, under the lock.
    runSchemaSteps(kSteps, found, [&](SchemaStep<Connection> step, std::int64_t) { step(db); });
    db.Query("INSERT INTO schema_version (version) VALUES ($1)"
             " ON CONFLICT (single) DO UPDATE SET version = excluded.version",
             Params().Add(schemaVersion()));
    transaction.Commit();
    return found;
}

} // namespace store::pg
