#pragma once

#include <string>
#include <vector>

#include "history/ItemStatus.h"

namespace summary {

// What a round of searches changed, in one line: "Изменения: 2 вручено, 1 ждёт получателя, 1 не вручено".
// changedTo: the new status of each item whose status changed, in any order. Counted by status, in the
// order a user acts on them (delivered first, then what needs a call or a visit); empty when none changed.
std::u16string changeNotice(const std::vector<history::ItemStatus>& changedTo);

} // namespace summary
