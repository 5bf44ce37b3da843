#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include <QObject>
#include <QString>

#include "history/ItemStatus.h"
#include "store/ItemRecord.h"

class QSystemTrayIcon;
class QWidget;
class TTrackingList;

// Tells what a round of searches changed once the round is over: "Изменения: 2 вручено, ...: RA…, RA…",
// the changed items named (the first few). A round is
// every search of the list's own (at start, on schedule) and of "Обновить все" that has not come back
// from the store yet; rounds that overlap are told as one. The line goes to the foot of the view, and,
// while the window is not the active one, to the desktop's tray where there is one.
class TChangeNotice : public QObject {
    Q_OBJECT

public:
    TChangeNotice(const TTrackingList& list, QWidget& window, QObject* parent);

    void BeginRound(const std::vector<std::u16string>& keys);
    // Ended searches' records, as the store recorded them, before the entries show them.
    void Recorded(const std::vector<store::ItemRecord>& records);
    // Entries gone from the list are no longer waited for.
    void Forget(const std::vector<std::u16string>& keys);

    // How many of the changed items the line names; the others are counted.
    static constexpr std::size_t NamedItems = 5;

signals:
    // The line, which names the changed items, and their store keys.
    void notice(const QString& text, const std::vector<std::u16string>& changed);

private:
    // Once no search of the round is left: the line, when anything changed.
    void TellIfOver();

    const TTrackingList& List;
    QWidget& Window;
    QSystemTrayIcon* Tray = nullptr;
    std::unordered_set<std::u16string> Round;
    std::vector<history::ItemStatus> Changes;
    std::vector<std::u16string> Changed;
};
