/*
 * Decides which entries the list's view shows and in what order, leaving the source model
 * untouched. Three conditions (words, kind and a set of keys) are kept side by side, and an entry
 * has to meet each one that is set. The setters store a condition, refilter and then raise
 * filterChanged, so its listeners already see the new rows.
 */
#include "list/ListFilter.h"

#include <utility>

#include "history/Folding.h"
#include "list/ListModel.h"

TListFilter::TListFilter(QObject* parent) : QSortFilterProxyModel(parent) {
    setSortRole(TListModel::SortRole);
    setDynamicSortFilter(true);
}

// Each change filters anew in one pass that the views follow as one change of layout, not row by row:
// a find that leaves every fifth entry would otherwise tell thousands of removals.
void TListFilter::SetWords(const QString& words) {
    // Folded the same way as the entries' own text, so that a plain substring test is enough:
    // "Ёлка " becomes "елка".
    const QString folded =
        QString::fromStdU16String(history::foldForMatching(words.trimmed().toStdU16String()));
    // Kept as typed even when the folded words are unchanged, as with an added trailing space, so
    // Words() gives back the user's own text without a new pass.
    Typed = words;
    if (folded == Folded)
        return;
    Folded = folded;
    invalidate();
    emit filterChanged();
}

void TListFilter::SetKind(std::uint32_t kind) {
    if (kind == KindShown)
        return;
    KindShown = kind;
    invalidate();
    emit filterChanged();
}

void TListFilter::SetOnly(QSet<QString> keys) {
    Only = std::move(keys);
    invalidate();
    emit filterChanged();
}

// Blank words leave the filter inactive yet still typed, hence the second test. The conditions go
// together in one pass.
void TListFilter::Clear() {
    if (!Active() && Typed.isEmpty())
        return;
    Typed.clear();
    Folded.clear();
    KindShown = 0;
    Only.clear();
    invalidate();
    emit filterChanged();
}

bool TListFilter::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    if (!Active())
        return true;
    // The cast is unchecked: the source must be a TListModel, as TListBox sets it.
    const auto* model = static_cast<const TListModel*>(sourceModel());
    const TListEntry* entry = model->Entry(sourceRow);
    if (!entry)
        return false;
    const TEntryShown& shown = entry->Showing();
    // One shared bit is enough: a new entry whose search failed has 256 + 1024 = 1280, and the
    // filter for new ones, 256, accepts it.
    if (KindShown != 0 && (shown.Kinds & KindShown) == 0)
        return false;
    if (!Only.isEmpty() && !Only.contains(shown.Key))
        return false;
    return Folded.isEmpty() || shown.Folded.contains(Folded);
}

QList<TKindChoice> kindChoices() {
    using history::ItemStatus;
    QList<TKindChoice> choices{{QStringLiteral("Требуют внимания"), entry_kind::Attention},
                               {QStringLiteral("Новые"), entry_kind::Fresh},
                               {QStringLiteral("Нет движения"), entry_kind::NoMovement},
                               {QStringLiteral("С ошибкой"), entry_kind::Failed}};
    // The menu's order is this list's, not the enum's. Each status takes the bit of its own
    // number, so a number of 8 would collide with Fresh.
    for (const ItemStatus status : {ItemStatus::notDelivered, ItemStatus::awaitingRecipient,
                                    ItemStatus::returning, ItemStatus::inTransit, ItemStatus::noData,
                                    ItemStatus::delivered, ItemStatus::returnedToSender, ItemStatus::lost})
        choices.push_back({QString::fromStdU16String(std::u16string(history::statusWords(status))),
                           entry_kind::status(status)});
    return choices;
}
