#pragma once

#include <chrono>
#include <optional>

#include <QObject>
#include <QRect>

class QWidget;

// When a web view first shows its first screen whole: something dark (text) on its white both in the
// corner of the heading and in the band at the foot of the view, as the screen would show it. Looked at
// after each paint of the widgets the web engine draws into, also while the window waits in a loop of
// its own for the page's load.
class FirstScreenWatch : public QObject {
public:
    explicit FirstScreenWatch(QWidget& view);

    std::optional<std::chrono::steady_clock::time_point> Painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Dark(const QRect& area);
    // Two small areas only, so that looking costs the window little.
    void Look();

    QWidget& View;
    bool Looking = false;
};
