#pragma once
// The wall clock in whole seconds, cheap enough to read for every received line.

#include <QtGlobal>
#include <ctime>

namespace WallClock {

// Seconds since 1970 (UTC) from the kernel's coarse clock. It reads no hardware counter (under a
// hypervisor the precise clock costs several times as much, once a line), and it is at most one
// clock tick (a few milliseconds) behind the precise clock, which whole seconds do not show.
inline qint64 currentSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return qint64(now.tv_sec);
}

} // namespace WallClock
