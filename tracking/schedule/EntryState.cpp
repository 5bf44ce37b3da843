#include "schedule/EntryState.h"

#include <unordered_set>

#include "history/ItemStatus.h"
#include "text/TextRules.h"

namespace schedule {

EntryState entryState(const store::ItemRecord& record) {
    return {record.lastSuccessAt.has_value() && history::isFinal(record.status), record.lastSearchAt};
}

std::vector<std::u16string> searchesAtStart(const std::vector<std::u16string>& kept,
                                            const std::vector<store::ItemRecord>& records) {
    std::unordered_set<std::u16string> final;
    for (const store::ItemRecord& record : records) {
        if (entryState(record).final) {
            final.insert(record.identifier);
        }
    }
    std::vector<std::u16string> keys;
    keys.reserve(kept.size());
    for (const std::u16string& entry : kept) {
        std::u16string key = text::trim(entry);
        if (!final.contains(key)) {
            keys.push_back(std::move(key));
        }
    }
    return keys;
}

} // namespace schedule
