#pragma once

#include <string_view>

#include "history/DateTime.h"
#include "summary/SummaryPage.h"

namespace summary {

// Why an entry needs its user to act, the first that holds in this order; none when nothing does.
enum class Attention {
    none,
    notDelivered,   // a delivery failed
    storageExpired, // the post office's storage period is over
    returning,      // on its way back to the sender
    noMovement,     // moving, but nothing new for more than the allowed days
    lost,
    codNotPaid, // delivered, its cash on delivery not yet paid to the sender
    failing,    // its searches keep failing
};

// How many failed searches in a row make an entry one whose searches keep failing.
constexpr int kFailingSearchesInRow = 3;

Attention attentionOf(const SummaryEntry& entry, const history::DateTime& now, int stuckDays);

// The reason in words, as the list and the summary show it; empty for none.
std::u16string_view attentionWords(Attention attention);

} // namespace summary
