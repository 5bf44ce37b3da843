#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include <QDateTime>
#include <QString>

#include "history/ItemStatus.h"
#include "list/ListEntry.h"
#include "summary/Attention.h"

QString qText(std::u16string_view text);
// The parts that are there, joined.
QString joined(std::initializer_list<QString> parts, const QString& separator);
// "dd.MM.yyyy HH:mm", as the site writes its dates.
QString siteTime(const history::DateTime& when);

// Why the entry needs its user (summary::attentionOf over what the entry knows, with its searches failed
// in a row as the list counted them).
summary::Attention attentionOf(const TListEntry& entry, TEntryState state, const history::DateTime& now,
                               int stuckDays);

// The columns' words and sort values, and the folded words a find matches. reading: where the item stands,
// once a search of it has succeeded.
void fillColumns(TEntryShown& shown, const TListEntry& entry, TEntryState state,
                 const std::optional<history::StatusReading>& reading, const QDateTime& checkedAt);

// The kinds of entry it is (entry_kind bits).
std::uint32_t kindsOf(const TListEntry& entry, TEntryState state,
                      const std::optional<history::StatusReading>& reading, summary::Attention attention);
