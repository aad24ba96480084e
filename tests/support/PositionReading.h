#pragma once

#include "playback/MediaPlayer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <algorithm>

// Reading an engine's position as the window does, and what a restart looks
// like to such a reader: shared by the tests of every engine.

// Generous: the engine and the machines that run this can both be slow to start.
constexpr int Slow = 20000;

// Reads the position every 10 ms, as the window's elapsed-time display does,
// and keeps every value it saw.
class PositionSampler
{
public:
    explicit PositionSampler(const MediaPlayer &player)
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer,
                         [this, &player] { values << player.GetCurrentPosition(); });
        m_timer.start();
    }

    QList<double> values;

private:
    QTimer m_timer;
};

// Reads the position after every pass of the event loop, so after every batch
// of engine reports, until it passes `until` seconds; returns every value read.
inline QList<double> readEveryPassUntil(const MediaPlayer &player, double until)
{
    QList<double> seen;
    QTimer keepAwake;
    keepAwake.start(10);
    const QDeadlineTimer deadline(Slow);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        seen << player.GetCurrentPosition();
        if (seen.last() > until)
            break;
    }
    return seen;
}

// What a restart looks like to a reader of the position: nothing (-1) at first,
// then a value near zero and below the old position, then steady growth.
inline QString describeRestartFault(const QList<double> &values, double before)
{
    qsizetype i = 0;
    while (i < values.size() && values[i] == -1)
        ++i;
    if (i == values.size())
        return QStringLiteral("no position was reported in time");
    if (values[i] < 0)
        return QStringLiteral("position %1 read before the new file reported one").arg(values[i]);
    if (values[i] >= 1.0 || values[i] >= before)
        return QStringLiteral("first position %1 is not a restart (was %2)")
            .arg(values[i])
            .arg(before);
    for (qsizetype j = i + 1; j < values.size(); ++j) {
        if (values[j] < values[j - 1])
            return QStringLiteral("position went back from %1 to %2")
                .arg(values[j - 1])
                .arg(values[j]);
    }
    return {};
}

inline bool allAtLeast(const QList<double> &values, double floor)
{
    return std::all_of(values.cbegin(), values.cend(), [floor](double v) { return v >= floor; });
}

inline bool allEqual(const QList<double> &values, double expected)
{
    return std::all_of(values.cbegin(), values.cend(),
                       [expected](double v) { return v == expected; });
}
