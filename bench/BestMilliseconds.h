#pragma once

#include <QElapsedTimer>
#include <algorithm>
#include <functional>
#include <limits>

// The least time of rounds runs of work, in milliseconds.
inline double bestMilliseconds(int rounds, const std::function<void()> &work)
{
    double best = std::numeric_limits<double>::infinity();
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}
