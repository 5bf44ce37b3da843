#include "list/ChangeNotice.h"

#include <utility>

#include <QStringList>
#include <QSystemTrayIcon>
#include <QWidget>

#include "list/TrackingList.h"
#include "summary/ChangeNotice.h"

namespace {

// As long as the line at the foot of the view stays.
constexpr int TrayMessageTime = 20000;

} // namespace

TChangeNotice::TChangeNotice(const TTrackingList& list, QWidget& window, QObject* parent)
    : QObject(parent), List(list), Window(window) {}

void TChangeNotice::BeginRound(const std::vector<std::u16string>& keys) {
    Round.insert(keys.begin(), keys.end());
}

void TChangeNotice::Recorded(const std::vector<store::ItemRecord>& records) {
    if (Round.empty())
        return;
    for (const store::ItemRecord& record : records) {
        if (Round.erase(record.identifier) == 0 || record.lastSearchFailed || !record.lastSuccessAt)
            continue;
        // The entry still shows the record from before this search: recordsChanged comes after.
        const TListEntry* entry = List.EntryOf(record.identifier);
        if (entry && entry->Record && entry->Record->lastSuccessAt &&
            entry->Record->status != record.status) {
            Changes.push_back(record.status);
            Changed.push_back(record.identifier);
        }
    }
    TellIfOver();
}

void TChangeNotice::Forget(const std::vector<std::u16string>& keys) {
    for (const std::u16string& key : keys)
        Round.erase(key);
    // The round may be over now: what it changed among the entries left is still news.
    TellIfOver();
}

void TChangeNotice::TellIfOver() {
    if (!Round.empty() || Changes.empty())
        return;
    const std::vector<std::u16string> changed = std::exchange(Changed, {});
    QStringList named;
    for (std::size_t at = 0; at < changed.size() && at < NamedItems; ++at)
        named << QString::fromStdU16String(changed[at]);
    QString text = QString::fromStdU16String(summary::changeNotice(std::exchange(Changes, {}))) +
                   QStringLiteral(": ") + named.join(QStringLiteral(", "));
    if (changed.size() > NamedItems)
        text += QStringLiteral(" и ещё %1").arg(changed.size() - NamedItems);
    emit notice(text, changed);
    if (Window.isActiveWindow() || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    if (!Tray) {
        Tray = new QSystemTrayIcon(Window.windowIcon(), this);
        const auto bringForward = [this] {
            Window.showNormal();
            Window.raise();
            Window.activateWindow();
        };
        connect(Tray, &QSystemTrayIcon::messageClicked, &Window, bringForward);
        connect(Tray, &QSystemTrayIcon::activated, &Window, bringForward);
    }
    Tray->setToolTip(Window.windowTitle());
    Tray->show();
    Tray->showMessage(QStringLiteral("Отслеживание отправлений"), text, QSystemTrayIcon::Information,
                      TrayMessageTime);
}
