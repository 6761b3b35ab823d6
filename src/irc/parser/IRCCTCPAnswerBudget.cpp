#include "IRCCTCPAnswerBudget.h"

#include <algorithm>
#include <chrono>

IRCCTCPAnswerBudget::IRCCTCPAnswerBudget()
{
    m_lastRefill = now();
}

qint64 IRCCTCPAnswerBudget::now() const
{
    if (m_clock)
        return m_clock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void IRCCTCPAnswerBudget::setClock(std::function<qint64()> clock)
{
    m_clock = std::move(clock);
    m_tokens = Burst;
    m_warned = false;
    m_lastRefill = now();
}

void IRCCTCPAnswerBudget::refill()
{
    const qint64 current = now();
    const qint64 elapsed = current - m_lastRefill;
    // A clock that went back starts the period again rather than stalling the bucket.
    if (elapsed < 0) {
        m_lastRefill = current;
        return;
    }
    const qint64 gained = elapsed / RefillMs;
    if (gained == 0)
        return;
    m_tokens = int(std::min<qint64>(Burst, m_tokens + gained));
    // Whole periods only: the part of a period already waited for still counts.
    m_lastRefill += gained * RefillMs;
    if (m_tokens == Burst) {
        // A full bucket saves nothing up beyond itself, and the flood it ends has been reported.
        m_lastRefill = current;
        m_warned = false;
    }
}

int IRCCTCPAnswerBudget::available()
{
    refill();
    return m_tokens;
}

IRCCTCPAnswerBudget::Verdict IRCCTCPAnswerBudget::take()
{
    refill();
    if (m_tokens > 0) {
        // The first answer after a full bucket starts its refill period now.
        if (m_tokens == Burst)
            m_lastRefill = now();
        --m_tokens;
        return Verdict::Answer;
    }
    if (m_warned)
        return Verdict::Drop;
    m_warned = true;
    return Verdict::DropAndWarn;
}
