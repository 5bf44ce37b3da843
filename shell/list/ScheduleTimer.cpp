#include "list/ScheduleTimer.h"

#include <algorithm>

#include <QDateTime>
#include <QTimer>

schedule::UnixSeconds TWallClock::now() const {
    return QDateTime::currentSecsSinceEpoch() + Ahead;
}

TScheduleTimer::TScheduleTimer(const schedule::Clock& clock, QObject* parent)
    : QObject(parent), Clock(clock), Single(new QTimer(this)) {
    Single->setSingleShot(true);
    // A minute's schedule needs no precision, and a coarse timer lets the system bundle wake-ups.
    Single->setTimerType(Qt::CoarseTimer);
    connect(Single, &QTimer::timeout, this, &TScheduleTimer::fired);
}

void TScheduleTimer::arm(schedule::UnixSeconds at) {
    // A second past a moment to come, as the clock counts whole seconds. A timer that fires early anyway
    // finds nothing due, and the schedule arms it again. The longest wait is a week, well inside a
    // timer's range.
    const schedule::UnixSeconds ahead = at - Clock.now();
    const schedule::UnixSeconds wait =
        ahead > 0 ? std::min<schedule::UnixSeconds>(ahead + 1, 8 * 24 * 3600) : 0;
    Single->start(static_cast<int>(wait * 1000));
}

void TScheduleTimer::disarm() {
    Single->stop();
}

bool TScheduleTimer::armed() const {
    return Single->isActive();
}
