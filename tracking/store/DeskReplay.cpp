/*
 * Carries a desk's changes to the shared database, either singly as the user makes them
 * (sendChange) or as a whole journal after a time offline (replayJournal). The replay keeps the
 * journal's order and is stricter about age, for notes and ended searches alike, because other
 * desks may have written meanwhile. It may stop halfway and be run again from the start.
 */
#include "store/DeskReplay.h"

#include <string>
#include <unordered_map>

#include "store/PgConnection.h"
#include "store/PgSharedList.h"
#include "store/PgStore.h"

namespace store {
namespace {

// The ended searches from the journal, but those older than the item's last search in the database: a
// later search made elsewhere meanwhile stands.
std::vector<SearchOutcome> notOutdated(std::vector<SearchOutcome> outcomes, PgStore& items) {
    std::vector<std::u16string> identifiers;
    for (const SearchOutcome& outcome : outcomes) {
        identifiers.push_back(outcome.identifier);
    }
    // Items without a last search get no entry here, and their outcomes are kept.
    std::unordered_map<std::u16string, UnixSeconds> lastSearch;
    for (const ItemRecord& record : items.Find(identifiers)) {
        if (record.lastSearchAt) {
            lastSearch.emplace(record.identifier, *record.lastSearchAt);
        }
    }
    std::erase_if(outcomes, [&](const SearchOutcome& outcome) {
        const auto found = lastSearch.find(outcome.identifier);
        // Only a strictly later search wins: against an outcome ended at 1000, a last search at
        // 1001 drops it, while one at 1000 lets it through.
        return found != lastSearch.end() && found->second > outcome.endedAt;
    });
    return outcomes;
}

} // namespace

void sendChange(const DeskChange& change, PgSharedList& list, PgStore& items) {
    switch (change.kind) {
    case DeskChange::Kind::add:
        list.Add(change.identifiers);
        break;
    case DeskChange::Kind::remove:
        list.Remove(change.identifiers);
        break;
    case DeskChange::Kind::note:
        // True as the last argument limits the write to older notes: so for a note of unknown
        // time, and for one from a merge.
        items.SetNote(change.identifiers.front(), change.note, change.at,
                      change.at == kUndated || change.overOlderOnly);
        break;
    case DeskChange::Kind::record:
        items.Record({change.outcome});
        break;
    }
}

void replayJournal(const std::vector<DeskChange>& journal, PgSharedList& list, PgStore& items,
                   const std::function<void(const StoreFailure&)>& refused) {
    const auto refusable = [&](const std::function<void()>& work) {
        try {
            work();
        } catch (const StoreFailure& failure) {
            // Thrown on so that the loop stops here: going on would drop the remaining changes one
            // by one as if refused.
            if (pg::connectionLost(failure)) {
                throw;
            }
            refused(failure);
        }
    };
    for (std::size_t at = 0; at < journal.size();) {
        const DeskChange& change = journal[at];
        if (change.kind != DeskChange::Kind::record) {
            refusable([&] {
                if (change.kind == DeskChange::Kind::note) {
                    // True whatever overOlderOnly says, since the journal does not keep that flag.
                    items.SetNote(change.identifiers.front(), change.note, change.at, true);
                } else {
                    sendChange(change, list, items);
                }
            });
            ++at;
            continue;
        }
        std::vector<SearchOutcome> outcomes;
        // Neighbouring searches are gathered, without passing over a change of another kind:
        // record, record, add, record becomes a batch of two, the add, then a batch of one.
        for (; at < journal.size() && journal[at].kind == DeskChange::Kind::record; ++at) {
            outcomes.push_back(journal[at].outcome);
        }
        // A refusal here is told once and drops the whole run.
        refusable([&] { items.Record(notOutdated(std::move(outcomes), items)); });
    }
}

} // namespace store
