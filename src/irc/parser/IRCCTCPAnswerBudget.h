#pragma once
// How many CTCP answers one connection may send. Every answer to a CTCP request is a line we send
// on behalf of someone else; a channel-wide CTCP flood from many nicks (each under its own flood
// limit) would otherwise fill the paced send queue and, on strict servers, get the session killed
// for excess flood. (The user's own lines never wait behind the answers: those are sent paced
// behind them, IRCConnection::sendAnswer.)
//
// A bucket of Burst answers for the connection, refilled by one answer every RefillMs: a person
// asking a handful of things at once is answered at once, a flood gets Burst answers and then one
// every RefillMs (a quarter of what the send queue passes at its default pace). Each sender also
// has a bucket of its own, of SenderBurst answers refilled at half the connection's pace, and an
// answer takes from both: one sender, however much it asks, leaves at least Burst - SenderBurst
// answers to the others, and the connection's bucket refills faster than it can take from it.
// The first request dropped in a flood is reported once; the report comes again only after every
// bucket has filled up completely.
//
// Connection thread only (the parser owns it), so it takes no lock.

#include <QHash>
#include <QString>
#include <QtGlobal>
#include <functional>

class IRCCTCPAnswerBudget {
public:
    static constexpr int Burst = 8;
    static constexpr qint64 RefillMs = 2000;
    static constexpr int SenderBurst = 4;
    static constexpr qint64 SenderRefillMs = 2 * RefillMs;

    enum class Verdict {
        Answer,     // send the answer
        DropAndWarn, // no answer; the first of a flood: tell the user once
        Drop,       // no answer, and nothing more to say
    };

    IRCCTCPAnswerBudget();

    // Takes one answer for sender (a nick, compared without case) when both its bucket and the
    // connection's have one.
    Verdict take(const QString& sender);
    // Answers left right now for the connection (after refilling).
    int available();

    // Tests measure with a clock of their own (milliseconds, monotonic); an empty function
    // restores the steady clock. Every bucket starts full again.
    void setClock(std::function<qint64()> clock);

private:
    struct Bucket {
        int tokens = 0;
        qint64 lastRefill = 0;
        // Refills by whole periods up to burst; true when full.
        bool refill(qint64 current, int burst, qint64 periodMs);
        void take(qint64 current, int burst);
    };

    qint64 now() const;
    // Forgets the senders whose buckets are full again (they are as good as new).
    void forgetFullSenders(qint64 current);

    std::function<qint64()> m_clock;
    Bucket m_connection;
    QHash<QString, Bucket> m_senders;
    bool m_warned = false;
};
