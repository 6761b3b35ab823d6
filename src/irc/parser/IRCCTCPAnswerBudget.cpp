#include "IRCCTCPAnswerBudget.h"

#include <algorithm>
#include <chrono>

IRCCTCPAnswerBudget::IRCCTCPAnswerBudget()
{
    setClock({});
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
    m_connection = Bucket{Burst, now()};
    m_senders.clear();
    m_warned = false;
}

bool IRCCTCPAnswerBudget::Bucket::refill(qint64 current, int burst, qint64 periodMs)
{
    const qint64 elapsed = current - lastRefill;
    // A clock that went back starts the period again rather than stalling the bucket.
    if (elapsed < 0) {
        lastRefill = current;
        return tokens == burst;
    }
    const qint64 gained = elapsed / periodMs;
    if (gained > 0) {
        tokens = int(std::min<qint64>(burst, tokens + gained));
        // Whole periods only: the part of a period already waited for still counts.
        lastRefill += gained * periodMs;
    }
    if (tokens == burst) {
        // A full bucket saves nothing up beyond itself.
        lastRefill = current;
        return true;
    }
    return false;
}

void IRCCTCPAnswerBudget::Bucket::take(qint64 current, int burst)
{
    // The first answer after a full bucket starts its refill period now.
    if (tokens == burst)
        lastRefill = current;
    --tokens;
}

void IRCCTCPAnswerBudget::forgetFullSenders(qint64 current)
{
    for (auto it = m_senders.begin(); it != m_senders.end();) {
        if (it->refill(current, SenderBurst, SenderRefillMs))
            it = m_senders.erase(it);
        else
            ++it;
    }
}

int IRCCTCPAnswerBudget::available()
{
    m_connection.refill(now(), Burst, RefillMs);
    return m_connection.tokens;
}

IRCCTCPAnswerBudget::Verdict IRCCTCPAnswerBudget::take(const QString& sender)
{
    const qint64 current = now();
    const bool connectionFull = m_connection.refill(current, Burst, RefillMs);
    // Only senders that were answered are kept, so there are never more of them than the
    // connection answers while a sender's bucket refills.
    forgetFullSenders(current);
    // The flood that ends with every bucket full has been reported.
    if (connectionFull && m_senders.isEmpty())
        m_warned = false;
    const QString key = sender.toCaseFolded();
    auto found = m_senders.find(key);
    Bucket own = found != m_senders.end() ? *found : Bucket{SenderBurst, current};
    own.refill(current, SenderBurst, SenderRefillMs);
    if (own.tokens > 0 && m_connection.tokens > 0) {
        own.take(current, SenderBurst);
        m_connection.take(current, Burst);
        m_senders.insert(key, own);
        return Verdict::Answer;
    }
    if (m_warned)
        return Verdict::Drop;
    m_warned = true;
    return Verdict::DropAndWarn;
}
