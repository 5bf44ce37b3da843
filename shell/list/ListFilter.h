#pragma once

#include <cstdint>

#include <QSet>
#include <QSortFilterProxyModel>
#include <QString>

#include "history/ItemStatus.h"

// The kinds an entry belongs to, as bits: its status (one bit per history::ItemStatus), new, without
// movement, its last search failed, it needs its user. A status filter is one of them.
namespace entry_kind {
constexpr std::uint32_t status(history::ItemStatus status) {
    return 1u << static_cast<unsigned>(status);
}
constexpr std::uint32_t Fresh = 1u << 8;
constexpr std::uint32_t NoMovement = 1u << 9;
constexpr std::uint32_t Failed = 1u << 10;
constexpr std::uint32_t Attention = 1u << 11;
} // namespace entry_kind

// The list as its view shows it: sorted by the column the user chose (by its sort value) or in the
// order of entry, and filtered by the words found (identifier, note, status words, place; any case, ё as
// е) and by one kind of entry. Only a view: the list's own order stays.
class TListFilter : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit TListFilter(QObject* parent = nullptr);

    void SetWords(const QString& words);
    const QString& Words() const { return Typed; }
    // The kind shown (entry_kind bits); 0 for all.
    void SetKind(std::uint32_t kind);
    std::uint32_t Kind() const { return KindShown; }
    // Only the entries of these identifiers (store keys: the changed ones a notice named); none: all.
    void SetOnly(QSet<QString> keys);
    // Whether the view leaves some entries out, or may.
    bool Active() const { return !Folded.isEmpty() || KindShown != 0 || !Only.isEmpty(); }
    void Clear();

signals:
    void filterChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString Typed;
    QString Folded;
    std::uint32_t KindShown = 0;
    QSet<QString> Only;
};

// The kinds a status filter offers, in the menu's order: the word for each and its bits.
struct TKindChoice {
    QString Words;
    std::uint32_t Kind;
};
QList<TKindChoice> kindChoices();
