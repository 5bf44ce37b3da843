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

// The whole file, or nothing when it cannot be read.
std::optional<std::string> fileBytes(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, std::string_view bytes);

} // namespace storetest
