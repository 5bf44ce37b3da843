/*
 * Keeps a list of entries that several desks work through, each desk claiming entries for a
 * limited time. Whatever alters the list goes through Change, which joins the SQL and its
 * announcement into one statement; Entries only reads. Both call Ready first, so a connection
 * found lost is made again before the statement is sent. Claims are judged by the server's now(),
 * so the desks' clocks need not agree about when one runs out.
 */
#include "store/PgSharedList.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include "history/ItemStatus.h"
#include "store/PgSchema.h"
#include "text/TextRules.h"

namespace store {

using pg::Params;
using pg::Result;

namespace {

// The due entries that no live claim holds, but final items' (their status is among $5), oldest search first,
// locked as they are taken; entries that another desk's claim holds locked right now are passed over, not
// waited for. The left join leaves an entry that was never searched, and so has no item yet, with no last
// search.
constexpr const char* kClaimDue = R"(
WITH due AS (
    SELECT l.identifier, i.last_search_at, l.position
    FROM list_entries l LEFT JOIN items i ON i.identifier = l.identifier
    WHERE (l.lease_until IS NULL OR l.lease_until <= now())
      AND (i.last_search_at IS NULL OR i.last_search_at < $3)
      AND (i.status IS NULL OR i.status <> ALL($5::smallint[]))
    ORDER BY i.last_search_at NULLS FIRST, l.position
    LIMIT $2
    FOR UPDATE OF l SKIP LOCKED)
UPDATE list_entries e SET claimed_by = $1, lease_until = now() + $4::double precision * interval '1 millisecond'
FROM due WHERE e.identifier = due.identifier
RETURNING e.identifier, due.last_search_at, due.position)";

// Walks the numbers from 0 to lost, so lost has to stay the highest status: one placed after it
// would never be tested, and its items would go on being claimed.
std::vector<std::optional<std::int64_t>> finalStatuses() {
    std::vector<std::optional<std::int64_t>> statuses;
    for (int value = 0; value <= static_cast<int>(history::ItemStatus::lost); ++value) {
        if (history::isFinal(static_cast<history::ItemStatus>(value))) {
            statuses.emplace_back(value);
        }
    }
    return statuses;
}

} // namespace

std::unique_ptr<PgSharedList> PgSharedList::Open(const std::string& connection) {
    pg::Connection db = pg::Connection::Open(connection);
    // migrate returns the version it found, not the one it leaves. With schemaVersion() at 6, a
    // database found at 4 is at 6 by now and passes, while one found at 7 was left alone and is
    // refused here.
    if (const std::int64_t found = pg::migrate(db); found > pg::schemaVersion()) {
        throw NewerSchemaFailure("a newer program set up the shared database (schema version " +
                                 std::to_string(found) + ", this program knows up to " +
                                 std::to_string(pg::schemaVersion()) + ")");
    }
    return std::unique_ptr<PgSharedList>(new PgSharedList(std::move(db)));
}

// Only a loss noticed before the call is mended. A connection that breaks during the statement
// still throws to the caller, and nothing is sent a second time.
void PgSharedList::Ready() {
    if (db_.Lost()) {
        db_.Reconnect();
    }
}

std::vector<SharedEntry> PgSharedList::Entries() {
    Ready();
    const Result rows = db_.Query("SELECT l.identifier, coalesce(i.note, '')"
                                  " FROM list_entries l LEFT JOIN items i ON i.identifier = l.identifier"
                                  " ORDER BY l.position");
    std::vector<SharedEntry> entries;
    entries.reserve(static_cast<std::size_t>(rows.Rows()));
    for (int row = 0; row < rows.Rows(); ++row) {
        entries.push_back({rows.Text(row, 0), rows.Text(row, 1)});
    }
    return entries;
}

// sql has to be an INSERT, UPDATE or DELETE with RETURNING, since its rows are both the result and
// the sign that something changed. Its own parameters come first and the two added here follow:
// ClaimDue uses $1 to $5, so the channel becomes $6 and the payload $7.
Result PgSharedList::Change(const char* sql, const Params& params, std::string_view what) {
    Ready();
    // One statement, so one round trip: the change and, when it changed a row, its announcement commit
    // together or not at all.
    const std::string channel = "$" + std::to_string(params.Count() + 1);
    const std::string payload = "$" + std::to_string(params.Count() + 2);
    // LIMIT 1 makes one announcement however many rows changed, and none when no row did. The join
    // is needed although no column of announced is selected: PostgreSQL does not run a SELECT in
    // WITH that nothing refers to. As announced has at most one row, the join repeats no changed
    // row.
    const std::string statement = std::string("WITH changed AS (") + sql +
                                  "), announced AS (SELECT pg_notify(" + channel + ", " + payload +
                                  ") FROM (SELECT FROM changed LIMIT 1) AS one)"
                                  " SELECT changed.* FROM changed LEFT JOIN announced ON TRUE";
    Params all = params;
    all.Add(text::fromUtf8(std::string(kChannel))).Add(text::fromUtf8(std::string(what)));
    return db_.Query(statement.c_str(), all);
}

// Returns how many entries were new: for A, B, A with B already listed, 1. Skipped entries may use
// up position numbers, so positions give an order but not a count.
int PgSharedList::Add(const std::vector<std::u16string>& identifiers) {
    if (identifiers.empty()) {
        return 0;
    }
    // In the order given; one given twice is added once, as an entry already there is not added again.
    return static_cast<int>(
        Change("INSERT INTO list_entries (identifier)"
               " SELECT i FROM unnest($1::text[]) WITH ORDINALITY AS given (i, n) ORDER BY n"
               " ON CONFLICT (identifier) DO NOTHING RETURNING identifier",
               Params().AddArray(std::vector<std::u16string_view>(identifiers.begin(), identifiers.end())),
               pg::announced::added)
            .Affected());
}

// Takes an entry out even while a desk holds a claim on it; that desk's later Release then finds
// no row and returns false. The item and its note stay, as only list_entries is touched.
int PgSharedList::Remove(const std::vector<std::u16string>& identifiers) {
    if (identifiers.empty()) {
        return 0;
    }
    return static_cast<int>(
        Change("DELETE FROM list_entries WHERE identifier = ANY($1::text[]) RETURNING identifier",
               Params().AddArray(std::vector<std::u16string_view>(identifiers.begin(), identifiers.end())),
               pg::announced::removed)
            .Affected());
}

// Desks calling at the same moment get different entries, and one may get fewer than limit because
// locked rows are skipped. The bound is strict: with dueBefore 1000, an entry last searched at 999
// is due and one at 1000 is not. A desk's own live claim also keeps an entry from being taken
// again, unlike in Hold.
std::vector<std::u16string> PgSharedList::ClaimDue(std::u16string_view desk, int limit, UnixSeconds dueBefore,
                                                   std::chrono::milliseconds lease) {
    if (limit <= 0) {
        return {};
    }
    const Result rows = Change(kClaimDue,
                               Params()
                                   .Add(desk)
                                   .Add(std::int64_t{limit})
                                   .Add(dueBefore)
                                   .Add(static_cast<std::int64_t>(lease.count()))
                                   .AddArray(finalStatuses()),
                               pg::announced::claimed);

    // RETURNING keeps no order: the claim's own, again.
    struct Claimed {
        std::optional<std::int64_t> lastSearch;
        std::int64_t position;
        std::u16string identifier;
    };
    std::vector<Claimed> claimed;
    for (int row = 0; row < rows.Rows(); ++row) {
        claimed.push_back({rows.OptionalInteger(row, 1), rows.Integer(row, 2), rows.Text(row, 0)});
    }
    // Must match the ORDER BY in kClaimDue. Rows (search 200, position 4), (none, 9), (200, 1)
    // become (none, 9), (200, 1), (200, 4).
    std::sort(claimed.begin(), claimed.end(), [](const Claimed& a, const Claimed& b) {
        // std::nullopt sorts first, as never searched does.
        return std::tie(a.lastSearch, a.position) < std::tie(b.lastSearch, b.position);
    });
    std::vector<std::u16string> identifiers;
    identifiers.reserve(claimed.size());
    for (Claimed& entry : claimed) {
        identifiers.push_back(std::move(entry.identifier));
    }
    return identifiers;
}

// Clears the claim only while it still bears this desk's name. If the lease ran out and another
// desk took the entry, nothing changes, nothing is announced and the result is false; a lapsed
// claim nobody took is still released.
bool PgSharedList::Release(std::u16string_view identifier, std::u16string_view desk) {
    return Change("UPDATE list_entries SET claimed_by = NULL, lease_until = NULL"
                  " WHERE identifier = $1 AND claimed_by = $2 RETURNING identifier",
                  Params().Add(identifier).Add(desk), pg::announced::released)
               .Affected() > 0;
}

// Claims the named entries that are free, lapsed or already this desk's own, whose lease then
// starts afresh. Neither status nor last search matters here. A row locked by another desk is
// waited for and its claim checked again, not skipped. Entries another desk holds, or that are not
// listed, are absent from the result, which follows no set order.
std::vector<std::u16string> PgSharedList::Hold(std::u16string_view desk,
                                               const std::vector<std::u16string>& identifiers,
                                               std::chrono::milliseconds lease) {
    if (identifiers.empty()) {
        return {};
    }
    const Result rows =
        Change("UPDATE list_entries SET claimed_by = $1,"
               " lease_until = now() + $3::double precision * interval '1 millisecond'"
               " WHERE identifier = ANY($2::text[])"
               " AND (lease_until IS NULL OR lease_until <= now() OR claimed_by = $1) RETURNING identifier",
               Params()
                   .Add(desk)
                   .AddArray(std::vector<std::u16string_view>(identifiers.begin(), identifiers.end()))
                   .Add(static_cast<std::int64_t>(lease.count())),
               pg::announced::claimed);
    std::vector<std::u16string> held;
    for (int row = 0; row < rows.Rows(); ++row) {
        held.push_back(rows.Text(row, 0));
    }
    return held;
}

// Comparable with a Notification's sender, to tell this connection's own announcements from other
// desks'. Reconnecting gives a new server process, so a number kept from before no longer matches.
int PgSharedList::ServerProcess() const {
    return db_.ServerProcess();
}

} // namespace store
