#pragma once
// How many CTCP answers one connection may send. Every answer to a CTCP request is a line we send
// on behalf of someone else; a channel-wide CTCP flood from many nicks (each under its own flood
// limit) would otherwise fill the paced send queue, delay the user's own lines by minutes, and on
// strict servers get the session killed for excess flood.
//
// A bucket of Burst answers, refilled by one answer every RefillMs: a person asking a handful of
// things at once is answered at once, a flood gets Burst answers and then one every RefillMs
// (a quarter of what the send queue passes at its default pace). The first request dropped in a
// flood is reported once; the report comes again only after the bucket has filled up completely
// (RefillMs * Burst of quiet).
//
// Connection thread only (the parser owns it), so it takes no lock.

#include <QtGlobal>
#include <functional>

class IRCCTCPAnswerBudget {
public:
    static constexpr int Burst = 8;
    static constexpr qint64 RefillMs = 2000;

    enum class Verdict {
        Answer,     // send the answer
        DropAndWarn, // no answer; the first of a flood: tell the user once
        Drop,       // no answer, and nothing more to say
    };

    IRCCTCPAnswerBudget();

    // Takes one answer from the bucket when there is one.
    Verdict take();
    // Answers left right now (after refilling).
    int available();

    // Tests measure with a clock of their own (milliseconds, monotonic); an empty function
    // restores the steady clock. The bucket starts full again.
    void setClock(std::function<qint64()> clock);

private:
    qint64 now() const;
    void refill();

    std::function<qint64()> m_clock;
    int m_tokens = Burst;
    qint64 m_lastRefill = 0;
    bool m_warned = false;
};
