#pragma once

#include <QObject>

#include "schedule/RefreshSchedule.h"

class QTimer;

// The schedule's clock: the system's, in Unix seconds.
class TWallClock : public schedule::Clock {
public:
    schedule::UnixSeconds now() const override;
    // Seconds added to the system's time: only tests move it.
    schedule::UnixSeconds Ahead = 0;
};

// The schedule's one timer on the window's thread: fired once the moment armed has come.
class TScheduleTimer : public QObject, public schedule::Timer {
    Q_OBJECT

public:
    TScheduleTimer(const schedule::Clock& clock, QObject* parent);

    void arm(schedule::UnixSeconds at) override;
    void disarm() override;
    bool armed() const;

signals:
    void fired();

private:
    const schedule::Clock& Clock;
    QTimer* Single;
};
