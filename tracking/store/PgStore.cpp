/*
 * Keeps items, their operations and their notes in PostgreSQL, turning search outcomes into rows
 * and rows back into records. Public calls go through Ready() first, so a lost connection is
 * replaced before any work starts, and writing calls then pass Writing(), which refuses them when
 * readOnlyBecause_ is set. Record() runs the longest path: it inserts missing items, locks and
 * loads them, folds each outcome into the loaded copy, saves the copies, and announces the
 * identifiers before committing. Notes take a separate single-statement path that never touches
 * the other columns of an existing item.
 */
#include "store/PgStore.h"

#include <algorithm>
#include <utility>

#include "store/OutcomeRules.h"
#include "store/PgAnnouncements.h"
#include "store/PgSchema.h"
#include "store/StoredOperation.h"
#include "text/TextRules.h"

namespace store {

using pg::Params;
using pg::Result;

namespace {

// Load() reads these columns by position, id being 0 and latest_attribute_code 19, so a column
// added or moved here shifts the numbers there. The five from latest_at to latest_place must stay
// together in this order, because readStoredOperation() takes them as one run.
constexpr const char* kItemColumns =
    "id, identifier, status, latest_at, latest_operation, latest_attribute, latest_postal_index,"
    " latest_place, cod_amount, cod_state, last_success_at, last_search_at, last_search_failed,"
    " failure_reason, is_new, note, cod_kopecks, source, latest_type_code, latest_attribute_code";

// Sorted like the lock that follows (ORDER BY identifier), so that desks adding the same new items wait
// for each other in one order.
constexpr const char* kAddItems = "INSERT INTO items (identifier)"
                                  " SELECT i FROM unnest($1::text[]) AS i ORDER BY i"
                                  " ON CONFLICT (identifier) DO NOTHING";

// The arrays run in parallel, one element per operation, and the ordinality n makes the rows go in
// as the history lists them; Operations() later sorts by id to return that order. Operations
// already stored conflict and are skipped, so the affected count covers only new ones.
constexpr const char* kAddOperations =
    "INSERT INTO operations (item, happened_at, operation, attribute, postal_index, place, first_seen_at)"
    " SELECT $1::bigint, o.happened_at, o.operation, o.attribute, o.postal_index, o.place, $2::bigint"
    " FROM unnest($3::bigint[], $4::text[], $5::text[], $6::text[], $7::text[]) WITH ORDINALITY"
    " AS o (happened_at, operation, attribute, postal_index, place, n)"
    " ORDER BY o.n ON CONFLICT DO NOTHING";

// The parameters are numbered in the order in which Save() adds them. The note is left out, so
// recording a search never writes it.
constexpr const char* kSave =
    "UPDATE items SET status = $2, latest_at = $3, latest_operation = $4, latest_attribute = $5,"
    " latest_postal_index = $6, latest_place = $7, cod_amount = $8, cod_state = $9, last_success_at = $10,"
    " last_search_at = $11, last_search_failed = $12, failure_reason = $13, is_new = $14,"
    " cod_kopecks = $15, source = $16, latest_type_code = $17, latest_attribute_code = $18 WHERE id = $1";

// $1 identifier, $2 note, $3 when (NULL: now on the server's clock, in note_changed_at's milliseconds), $4
// over an older note only, $5 the channel, $6 the announcement. One statement, so one round trip, and the
// announcement goes out with its commit.
constexpr const char* kSetNote =
    "WITH changed AS ("
    " INSERT INTO items (identifier, note, note_changed_at)"
    " VALUES ($1, $2, coalesce($3::bigint, (extract(epoch FROM clock_timestamp()) * 1000)::bigint))"
    " ON CONFLICT (identifier) DO UPDATE SET note = excluded.note, note_changed_at = excluded.note_changed_at"
    " WHERE NOT $4 OR items.note_changed_at IS NULL OR items.note_changed_at <= excluded.note_changed_at"
    " RETURNING 1)"
    " SELECT pg_notify($5, $6) FROM changed";

// Removing a note adds no item, and dates the removal, which a note typed earlier elsewhere must not undo.
constexpr const char* kRemoveNote =
    "WITH changed AS ("
    " UPDATE items SET note = '',"
    " note_changed_at = coalesce($3::bigint, (extract(epoch FROM clock_timestamp()) * 1000)::bigint)"
    " WHERE identifier = $1 AND $2 = ''"
    " AND (NOT $4 OR note_changed_at IS NULL OR note_changed_at <= coalesce($3::bigint, 0))"
    " RETURNING 1)"
    " SELECT pg_notify($5, $6) FROM changed";

// The upper bound is the enumerator lost, so a status added after it would be read as noData until
// this check is changed.
history::ItemStatus statusOf(std::int64_t value) {
    // A newer program's database may hold statuses this one does not know.
    if (value < 0 || value > static_cast<std::int64_t>(history::ItemStatus::lost)) {
        return history::ItemStatus::noData;
    }
    return static_cast<history::ItemStatus>(value);
}

} // namespace

OpenedStore PgStore::Open(const std::string& connection, UnixSeconds) {
    OpenedStore opened;
    pg::Connection db = pg::Connection::Open(connection);
    opened.opening.database = db.Describe();
    std::u16string readOnlyBecause;
    // Only a version above this program's makes the store read-only: with 7 known, a database
    // found at 8 is opened for reading, while one found at 7 is written as usual.
    if (const std::int64_t found = pg::migrate(db); found > pg::schemaVersion()) {
        opened.opening.state = StoreOpening::State::newerReadOnly;
        opened.opening.detail =
            text::fromUtf8("schema version " + std::to_string(found) + ", this program knows up to " +
                           std::to_string(pg::schemaVersion()));
        // A non-empty text is itself the read-only flag, which Ready(), Writing() and the
        // constructor test.
        readOnlyBecause = opened.opening.detail;
    }
    // The constructor is private, so std::make_unique could not call it.
    opened.store.reset(new PgStore(std::move(db), std::move(readOnlyBecause)));
    return opened;
}

PgStore::PgStore(pg::Connection db, std::u16string readOnlyBecause)
    : db_(std::move(db)), readOnlyBecause_(std::move(readOnlyBecause)) {
    if (!readOnlyBecause_.empty()) {
        // The server refuses writes as well, should one slip past Writing().
        db_.Execute("SET default_transaction_read_only = on");
    }
}

PgStore::~PgStore() = default;

// Must run before a transaction begins, not within one: a new connection would have neither the
// row locks nor the uncommitted changes of the old one. The helpers Load(), AddOperations() and
// Save() therefore leave it to their callers.
void PgStore::Ready() {
    if (db_.Lost()) {
        db_.Reconnect();
        // The read-only setting belongs to the server session, so a new connection starts without
        // it.
        if (!readOnlyBecause_.empty()) {
            db_.Execute("SET default_transaction_read_only = on");
        }
    }
}

void PgStore::Writing() const {
    if (!readOnlyBecause_.empty()) {
        throw StoreFailure("a newer program set up the shared database, which this one only reads (" +
                           text::toUtf8(readOnlyBecause_) + ")");
    }
}

// Returns one record per outcome, in the outcomes' order, each showing the item as it stood after
// that outcome. An identifier that occurs twice thus yields two records, the second built on the
// first.
std::vector<ItemRecord> PgStore::Record(const std::vector<SearchOutcome>& outcomes) {
    std::vector<ItemRecord> records;
    if (outcomes.empty()) {
        return records;
    }
    Ready();
    Writing();
    std::vector<std::u16string_view> identifiers;
    identifiers.reserve(outcomes.size());
    for (const SearchOutcome& outcome : outcomes) {
        identifiers.push_back(outcome.identifier);
    }
    // std::unique drops only neighbouring duplicates, hence the sort: B, A, B becomes A, B. The
    // order in which rows are locked comes from ORDER BY in the SQL, not from here.
    std::sort(identifiers.begin(), identifiers.end());
    identifiers.erase(std::unique(identifiers.begin(), identifiers.end()), identifiers.end());

    records.reserve(outcomes.size());
    pg::Transaction transaction(db_);
    // FOR UPDATE can lock only rows that exist, so new items are inserted before Load() locks the
    // whole set.
    db_.Query(kAddItems, Params().AddArray(identifiers));
    std::unordered_map<std::u16string, Stored> items = Load(identifiers, true);
    for (const SearchOutcome& outcome : outcomes) {
        const auto item = items.find(outcome.identifier);
        if (item == items.end()) {
            throw StoreFailure("the database keeps the identifier " + text::toUtf8(outcome.identifier) +
                               " otherwise");
        }
        // A reference, so a later outcome for the same item continues from this one's result and
        // the save below sees both.
        Stored& stored = item->second;
        // A failed search stores no operations and counts as having brought nothing new. This has
        // to be settled before applyOutcome(), which takes the answer.
        const bool broughtNew =
            outcome.succeeded && AddOperations(stored.id, outcome.history, outcome.endedAt);
        applyOutcome(stored.record, outcome, broughtNew);
        records.push_back(stored.record);
    }
    // The map's order is arbitrary, which cannot cause a deadlock here because Load() already
    // holds every one of these row locks.
    for (const auto& [identifier, stored] : items) {
        Save(stored); // once, as the batch leaves it
    }
    // Sent inside the transaction, so listeners are told only if it commits, and by then can read
    // the new rows.
    pg::announce(db_, pg::announced::recorded, identifiers);
    transaction.Commit();
    return records;
}

// Follows the order of the request and repeats an identifier asked for twice. Unknown ones are
// left out, so the result can be shorter than the request and must be matched by identifier, not
// by position.
std::vector<ItemRecord> PgStore::Find(const std::vector<std::u16string>& identifiers) {
    std::vector<ItemRecord> records;
    if (identifiers.empty()) {
        return records;
    }
    Ready();
    // No lock is asked for, so this read does not wait for a desk that is recording the same
    // items.
    const std::unordered_map<std::u16string, Stored> items =
        Load(std::vector<std::u16string_view>(identifiers.begin(), identifiers.end()), false);
    records.reserve(identifiers.size());
    for (const std::u16string& identifier : identifiers) {
        if (const auto item = items.find(identifier); item != items.end()) {
            records.push_back(item->second.record);
        }
    }
    return records;
}

// An unknown identifier gives an empty list, just as an item without operations does.
std::vector<history::Operation> PgStore::Operations(std::u16string_view identifier) {
    Ready();
    const Result rows =
        db_.Query("SELECT o.happened_at, o.operation, o.attribute, o.postal_index, o.place"
                  " FROM operations o JOIN items i ON o.item = i.id WHERE i.identifier = $1 ORDER BY o.id",
                  Params().Add(identifier));
    std::vector<history::Operation> operations;
    operations.reserve(static_cast<std::size_t>(rows.Rows()));
    for (int row = 0; row < rows.Rows(); ++row) {
        operations.push_back(readStoredOperation(rows.At(row), 0));
    }
    return operations;
}

// The database's mark is every desk's: a desk keeps what its user saw in its own store instead.
void PgStore::MarkSeen(std::u16string_view identifier, std::u16string_view) {
    Ready();
    Writing();
    // The condition on is_new spares an item already seen a needless row version. No announcement
    // goes out for this change.
    db_.Query("UPDATE items SET is_new = FALSE WHERE identifier = $1 AND is_new", Params().Add(identifier));
}

// Without a date the statement uses the server's clock, and false lets the note replace any other,
// whatever its date.
void PgStore::SetNote(std::u16string_view identifier, std::u16string_view note) {
    WriteNote(identifier, note, std::nullopt, false);
}

bool PgStore::SetNote(std::u16string_view identifier, std::u16string_view note, std::int64_t changedAt,
                      bool overOlderOnly) {
    return WriteNote(identifier, note, changedAt, overOlderOnly);
}

// Both statements take the same six parameters, so the note's emptiness alone picks between them.
// Each returns a row only if it changed the item, which gives the result. With overOlderOnly and a
// stored change at 2000, a note dated 1500 is dropped and returns false, while one dated 2000 or
// later is written. Removing the note of an unknown item also returns false.
bool PgStore::WriteNote(std::u16string_view identifier, std::u16string_view note,
                        std::optional<std::int64_t> changedAt, bool overOlderOnly) {
    Ready();
    Writing();
    const std::vector<std::string> payloads = pg::announcementPayloads(pg::announced::noted, {identifier});
    return db_.Query(note.empty() ? kRemoveNote : kSetNote,
                     Params()
                         .Add(identifier)
                         .Add(note)
                         .Add(changedAt)
                         .Add(overOlderOnly)
                         .Add(text::fromUtf8(std::string(pg::kAnnouncementChannel)))
                         .Add(text::fromUtf8(payloads.front())))
               .Rows() > 0;
}

// Identifiers without a row are missing from the map, and callers have to check for that. With
// lock, rows are locked in identifier order, and the call must be inside a transaction, or the
// locks would end with the statement.
std::unordered_map<std::u16string, PgStore::Stored>
PgStore::Load(const std::vector<std::u16string_view>& identifiers, bool lock) {
    const std::string sql = std::string("SELECT ") + kItemColumns +
                            " FROM items WHERE identifier = ANY($1::text[])" +
                            (lock ? " ORDER BY identifier FOR UPDATE" : "");
    const Result rows = db_.Query(sql.c_str(), Params().AddArray(identifiers));
    std::unordered_map<std::u16string, Stored> items;
    items.reserve(static_cast<std::size_t>(rows.Rows()));
    for (int index = 0; index < rows.Rows(); ++index) {
        const Result::Row row = rows.At(index);
        Stored stored{row.Integer(0), {}};
        ItemRecord& record = stored.record;
        record.identifier = row.Text(1);
        record.status = statusOf(row.Integer(2));
        // The operation's text, not its date in column 3, tells whether there is a latest
        // operation, since the date is optional. Save() writes NULL to all of these columns when
        // there is none.
        if (!row.IsNull(4)) {
            record.latest = readStoredOperation(row, 3);
            // The two codes stand at the end of the column list, outside the run that
            // readStoredOperation() reads, so they are filled in separately.
            record.latest->typeCode = storedCode(row.OptionalInteger(18));
            record.latest->attributeCode = storedCode(row.OptionalInteger(19));
        }
        record.cod = {row.Text(8), row.Text(9), row.OptionalInteger(16)};
        record.lastSuccessAt = row.OptionalInteger(10);
        record.lastSearchAt = row.OptionalInteger(11);
        record.lastSearchFailed = row.Boolean(12);
        record.failureReason = row.Text(13);
        record.isNew = row.Boolean(14);
        record.note = row.Text(15);
        // Any number other than api's is read as site.
        record.source = row.Integer(17) == static_cast<std::int64_t>(history::ItemSource::api)
                            ? history::ItemSource::api
                            : history::ItemSource::site;
        // The key is a copy, because the record keeps its own identifier when it moves into the
        // map.
        std::u16string key = record.identifier;
        items.emplace(std::move(key), std::move(stored));
    }
    return items;
}

bool PgStore::AddOperations(std::int64_t item, const history::ItemHistory& history, UnixSeconds seenAt) {
    if (history.operations.empty()) {
        return false;
    }
    // Every operation adds one element to each of the five arrays, a missing date included; unnest
    // pairs them by position, so a skipped element would shift the later ones onto the wrong
    // operation. The text arrays only view the history's strings, which must outlive the query.
    std::vector<std::optional<std::int64_t>> dates;
    std::vector<std::u16string_view> words, attributes, indexes, places;
    for (const history::Operation& operation : history.operations) {
        dates.push_back(storedDate(operation));
        words.push_back(operation.operation);
        attributes.push_back(operation.attribute);
        indexes.push_back(operation.index);
        places.push_back(operation.place);
    }
    const Result added = db_.Query(kAddOperations, Params()
                                                       .Add(item)
                                                       .Add(seenAt)
                                                       .AddArray(dates)
                                                       .AddArray(words)
                                                       .AddArray(attributes)
                                                       .AddArray(indexes)
                                                       .AddArray(places));
    // Conflicting rows are not counted: five operations sent with four already stored give 1,
    // hence true, and five known ones give 0.
    return added.Affected() > 0;
}

void PgStore::Save(const Stored& stored) {
    const ItemRecord& record = stored.record;
    Params params;
    params.Add(stored.id).Add(static_cast<std::int64_t>(record.status));
    if (const auto& latest = record.latest) {
        params.Add(storedDate(*latest))
            .Add(latest->operation)
            .Add(latest->attribute)
            .Add(latest->index)
            .Add(latest->place);
    } else {
        // Five NULLs stand in for $3 to $7, so that the amount added next still lands on $8.
        params.AddNull().AddNull().AddNull().AddNull().AddNull();
    }
    params.Add(record.cod.amount)
        .Add(record.cod.state)
        .Add(record.lastSuccessAt)
        .Add(record.lastSearchAt)
        .Add(record.lastSearchFailed)
        .Add(record.failureReason)
        .Add(record.isNew)
        .Add(record.cod.kopecks)
        .Add(static_cast<std::int64_t>(record.source));
    // The codes are $17 and $18, after the source, and so cannot be added together with the rest
    // of the latest operation above.
    if (const auto& latest = record.latest) {
        params.Add(columnOfCode(latest->typeCode)).Add(columnOfCode(latest->attributeCode));
    } else {
        params.AddNull().AddNull();
    }
    db_.Query(kSave, params);
}

} // namespace store
