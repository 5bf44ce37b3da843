#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "../support/TempFolder.h"
#include "history/ItemHistory.h"
#include "store/ItemRecord.h"
#include "store/ItemStore.h"

namespace store {
void PrintTo(const ItemRecord& record, std::ostream* os);
} // namespace store
namespace history {
void PrintTo(const Operation& operation, std::ostream* os);
} // namespace history

namespace storetest {

// date: "dd.MM.yyyy HH:mm" as the site writes it, or empty for an operation whose date could not be read.
history::Operation operation(std::u16string_view date, std::u16string words, std::u16string attribute = {},
                             std::u16string index = {}, std::u16string place = {});

store::SearchOutcome succeeded(std::u16string identifier, store::UnixSeconds endedAt,
                               std::vector<history::Operation> operations, history::CodState cod = {});
store::SearchOutcome failed(std::u16string identifier, store::UnixSeconds endedAt, std::u16string reason);

// The item that the tests' version-1 databases hold, written by each test's own SQL, as a store reads it
// back: awaiting its recipient after three operations (one undated), the last search failed. delivered
// is the operation a later search brings.
struct VersionOneItem {
    history::Operation accepted, undated, arrived, delivered;
    store::ItemRecord record;
};
VersionOneItem versionOneItem();
// The store, opened on such a database, reads the item as it was; a search that brings the delivery at
// 1765007200 makes it new, as only the delivery was not known; and the item takes a note.
void expectVersionOneItemKept(store::ItemStore& store);

// Items whose cash on delivery a store of the version before the amounts' numbers keeps as text alone:
// recorded with no number, which the test then takes away with its column; the store, brought up, reads
// the numbers from the texts.
void recordTextAmounts(store::ItemStore& store);
void expectTextAmountsRead(store::ItemStore& store);

// The whole file, or nothing when it cannot be read.
std::optional<std::string> fileBytes(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, std::string_view bytes);

} // namespace storetest
