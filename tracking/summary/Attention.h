#pragma once

#include <string_view>

#include "history/DateTime.h"
#include "summary/SummaryPage.h"

namespace summary {

// Why an entry needs its user to act, the first that holds in this order; none when nothing does.
enum class Attention {
    none,
    notDelivered, // a delivery failed (status Не вручено)
    storageExpired, // waiting at its post office, whose storage period is over ("Истёк срок хранения")
    returning,  // on its way back to the sender (also when its storage ran out)
    noMovement, // in transit or waiting, its latest operation more than stuckDays old
    lost,
    codNotPaid, // delivered, its cash on delivery not yet paid to the sender (history::owedToSender)
    failing,    // its last kFailingSearchesInRow searches or more failed
};

// How many failed searches in a row make an entry one whose searches keep failing.
constexpr int kFailingSearchesInRow = 3;

Attention attentionOf(const SummaryEntry& entry, const history::DateTime& now, int stuckDays);

// The reason in words, as the list and the summary show it; empty for none.
std::u16string_view attentionWords(Attention attention);

} // namespace summary
