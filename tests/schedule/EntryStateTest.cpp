/*
 * Checks which kept entries get a search at the start, given the user's list and the store's
 * records. One table drives the test: each case makes an entry with its own key and, where the
 * store knows the entry, a record. The keys that schedule::searchesAtStart returns are then
 * compared twice, case by case for a named failure and as a whole for their order.
 */
#include "schedule/EntryState.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "history/ItemStatus.h"

namespace {

using history::ItemStatus;
using store::ItemRecord;

// An item's record as the store leaves it; the identifier is the case's own.
ItemRecord record(ItemStatus status, std::optional<store::UnixSeconds> lastSuccess,
                  std::optional<store::UnixSeconds> lastSearch) {
    ItemRecord made;
    made.status = status;
    made.lastSuccessAt = lastSuccess;
    made.lastSearchAt = lastSearch;
    return made;
}

TEST(SearchesAtStart, AreEveryKeptEntryButTheFinalOnes) {
    struct Case {
        const char* name;
        std::optional<ItemRecord> record; // none: the store does not know the entry
        bool searched;
    };
    // A final status ends the searches just when a successful search stands behind it: delivered
    // at 100 with a failed search at 200 stays out, while delivered with no success time is
    // searched again.
    const std::vector<Case> cases = {
        {"never searched", std::nullopt, true},
        {"only a note kept", record(ItemStatus::noData, std::nullopt, std::nullopt), true},
        {"in transit", record(ItemStatus::inTransit, 100, 100), true},
        {"awaiting its recipient, the last search failed", record(ItemStatus::awaitingRecipient, 100, 200),
         true},
        {"not delivered", record(ItemStatus::notDelivered, 100, 100), true},
        {"returning", record(ItemStatus::returning, 100, 100), true},
        {"delivered", record(ItemStatus::delivered, 100, 100), false},
        {"delivered, a later search failed", record(ItemStatus::delivered, 100, 200), false},
        {"returned to sender", record(ItemStatus::returnedToSender, 100, 100), false},
        {"lost", record(ItemStatus::lost, 100, 100), false},
        {"only failed searches", record(ItemStatus::noData, std::nullopt, 200), true},
        {"a final status without a successful search", record(ItemStatus::delivered, std::nullopt, 200),
         true},
    };

    std::vector<std::u16string> kept;
    std::vector<std::u16string> keys;
    std::vector<ItemRecord> records;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The letter makes the key unique: case 0 gets RA00000010ARU, case 1 gets RA00000010BRU.
        keys.push_back(u"RA00000010" + std::u16string(1, static_cast<char16_t>(u'A' + i)) + u"RU");
        kept.push_back(i % 2 ? u" " + keys[i] + u"\t" : keys[i]); // as given; the store's key is trimmed
        if (cases[i].record) {
            records.insert(records.begin(), *cases[i].record); // the store's order is not the list's
            records.front().identifier = keys[i];
        }
    }

    const std::vector<std::u16string> searched = schedule::searchesAtStart(kept, records);
    std::vector<std::u16string> expected;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const bool found = std::find(searched.begin(), searched.end(), keys[i]) != searched.end();
        EXPECT_EQ(found, cases[i].searched) << cases[i].name;
        if (cases[i].searched) {
            expected.push_back(keys[i]);
        }
    }
    // Comparing the whole vector also catches an extra, repeated or untrimmed key, which the
    // lookups above can miss.
    EXPECT_EQ(searched, expected); // in the list's order
}

} // namespace
