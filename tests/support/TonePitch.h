#pragma once
// The pitch of a tone in a mono recording at rate (16 kHz unless given), in Hz: the rate over the
// median distance between upward zero crossings while the signal is louder than threshold (a gap
// a late player left, or a stretch of silence, is one long distance the median passes over); 0
// when fewer than minimum periods were heard.
#include <QtGlobal>
#include <algorithm>
#include <cstdlib>
#include <vector>

inline double tonePitch(const qint16* samples, qsizetype count, int threshold = 300, std::size_t minimum = 20,
                        int rate = 16000)
{
    // The longest period of a low tone, 25 ms.
    const qsizetype lowPeriod = rate / 40;
    std::vector<qsizetype> periods;
    qsizetype lastCrossing = -1, lastLoud = -1;
    for (qsizetype i = 1; i < count; ++i) {
        if (std::abs(int(samples[i])) > threshold)
            lastLoud = i;
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            // A crossing counts when the signal was loud within the last period of a low tone.
            if (lastLoud >= 0 && i - lastLoud < lowPeriod) {
                if (lastCrossing >= 0)
                    periods.push_back(i - lastCrossing);
                lastCrossing = i;
            } else {
                lastCrossing = -1;
            }
        }
    }
    if (periods.size() < minimum)
        return 0.0;
    std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
    return double(rate) / double(periods[periods.size() / 2]);
}
