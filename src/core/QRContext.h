#pragma once
// The base of everything that owns a tab and a scroll-back text: connections, channels, queries
// and the DCC contexts. It carries the context's identity, name, encoding and status, the
// scroll-back buffer with its line limit, the input history, the tab's statistics, a small
// per-context dictionary, the optional log file and the optional message encryption engine.
//
// Threads. A context is made, drawn and destroyed on the main thread and lives there (its timer
// and notification handlers run there). Connection threads read and set the status, the flags,
// the encoding and the statistics, which are atomics, and may use the name, the dictionary, the
// crypt engine and the log, which are guarded. The buffer, the last message, the history and the
// indent re-lay belong to the main thread only.

#include "AttributedText.h"
#include "QRObject.h"

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <array>
#include <atomic>
#include <utility>
#include <cstddef>
#include <memory>

class QFont;
class QRCryptEngine;
class QRLog;
class QRUserParser;
struct Notification;

// A four-character code as a 32-bit value whose bytes, most significant first, spell it:
// QRFourCharCode("stsC") == 0x73747343.
constexpr quint32 QRFourCharCode(const char (&code)[5])
{
    return (quint32(quint8(code[0])) << 24) | (quint32(quint8(code[1])) << 16)
        | (quint32(quint8(code[2])) << 8) | quint32(quint8(code[3]));
}

// Keys of the per-context dictionary shared with other parts of the client.
inline const QString QRCryptEngineName = QStringLiteral("QRCryptEngineName");
inline const QString QRCryptEngineEncodingKey = QStringLiteral("QRCryptEngineEncodingKey");
inline const QString QRCryptEngineDecodingKey = QStringLiteral("QRCryptEngineDecodingKey");

class QRContext : public QRObject {
    Q_OBJECT
public:
    // Status codes (only subclasses set them).
    static constexpr quint32 StatusIdle = QRFourCharCode("    "); // never connected; channel not joined
    static constexpr quint32 stsN = QRFourCharCode("stsN");       // resolving the server name
    static constexpr quint32 stsG = QRFourCharCode("stsG");       // connecting (DCC chat: listening)
    static constexpr quint32 stsC = QRFourCharCode("stsC");       // connected, not yet registered
    static constexpr quint32 stsR = QRFourCharCode("stsR");       // registered with the server
    static constexpr quint32 stsD = QRFourCharCode("stsD");       // disconnecting
    static constexpr quint32 stsO = QRFourCharCode("stsO");       // offline
    static constexpr quint32 stsJ = QRFourCharCode("stsJ");       // channel joined

    // UTF-8, the encoding of a new context until its connection gives its own.
    static constexpr quint32 DefaultTextEncoding = 4;

    // The unsigned 32-bit fields of the statistics record.
    enum class Statistic : int {
        RPublicMessages,
        RChannelNotices,
        RActionMessages,
        Joins,
        Leaves,
        HighlightMessages,
        UnreadMessages,
        UnreadHighlights,
        LastMessageType, // a QRMessage type code
        Count
    };

    // A copy of the tab's statistics.
    struct Statistics {
        struct {
            qint64 seconds = 0;
            qint32 microseconds = 0;
        } joinTime;
        quint32 rPublicMessages = 0;
        quint32 rChannelNotices = 0;
        quint32 rActionMessages = 0;
        quint32 joins = 0;
        quint32 leaves = 0;
        quint32 highlightMessages = 0;
        quint32 unreadMessages = 0;
        quint32 unreadHighlights = 0;
        quint32 lastMessageType = 0;
        qint32 lastMessageTime = 0;
    };

    explicit QRContext(QObject* parent = nullptr);
    ~QRContext() override;

    // The context named "Default", made on first use (on the main thread) and kept for the run:
    // the window code uses it where no other context applies.
    static QRContext* sharedDefaultContext();

    // Identity: a run-wide number from 1, never reused, and its decimal text.
    int contextID() const { return m_contextID; }
    QString stringContextID() const { return m_stringContextID; }
    QDateTime startTime() const { return m_startTime; }
    QRUserParser* userParser() const { return m_userParser; }

    QString contextName() const;
    void setContextName(const QString& name);
    // How many times the name was set: a look-up that remembers a context by its name tells by
    // this, without the lock, that the name is still the one it found.
    quint64 nameChanges() const { return m_nameChanges.load(std::memory_order_acquire); }

    quint32 textEncoding() const { return m_textEncoding.load(std::memory_order_relaxed); }
    void setTextEncoding(quint32 encoding) { m_textEncoding.store(encoding, std::memory_order_relaxed); }

    // Flags for subclasses (a connection keeps its close request in bit 0).
    quint8 uflags() const { return m_uflags.load(std::memory_order_acquire); }
    void setUflags(quint8 flags) { m_uflags.store(flags, std::memory_order_release); }
    // Sets (on) or clears the bits of mask, leaving the others as they are.
    void setUflag(quint8 mask, bool on);

    quint32 status() const { return m_status.load(std::memory_order_acquire); }
    void setStatus(quint32 status) { m_status.store(status, std::memory_order_release); }
    // True only in stsC: a registered connection (stsR) answers false; callers that mean either
    // test both.
    virtual bool isConnected() const { return status() == stsC; }
    virtual bool isRegistered() const { return status() == stsR; }
    // Channels and queries answer true; the highlight marks are counted only for them.
    virtual bool isChannelOrQuery() const { return false; }

    // The per-context dictionary ("ScrollerValue", the users table's sort state, the crypt keys).
    QVariantMap container() const;
    QVariant containerValue(const QString& key) const;
    // An invalid value removes the key.
    void setContainerValue(const QString& key, const QVariant& value);

    // --- Main thread only -------------------------------------------------------------
    // The scroll-back text. Lines end with "\n".
    const AttributedText& textBuffer() const { return m_textBuffer; }
    void setTextBuffer(const AttributedText& text);
    void clearTextBuffer();
    // Appends one line; a buffer beyond the preference ChannelViewLines loses its oldest line
    // first (an unread highlight on it is no longer counted). An empty line is ignored.
    void appendLine(const AttributedText& line);
    // Lines in the buffer; a last line without terminator counts.
    int numberOfLines() const;

    // The last line shown (empty: none).
    AttributedText lastMessage() const { return m_lastMessage; }
    void setLastMessage(const AttributedText& line) { m_lastMessage = line; }
    void setLastMessage(AttributedText&& line) { m_lastMessage = std::move(line); }
    // Any thread: empties the last line shown, on the context's thread (at once when called
    // there): the line's attributes are let go of on the thread that made them.
    void clearLastMessage();
    // Sets the last message and answers the one it replaces.
    AttributedText replaceLastMessage(AttributedText&& line) { return std::exchange(m_lastMessage, std::move(line)); }
    // The input history kept while another context is shown: the sent lines, styles included,
    // oldest first.
    QList<AttributedText> history() const { return m_history; }
    void setHistory(const QList<AttributedText>& history) { m_history = history; }

    // Width in pixels of the nick column. Setting it (0 stands for the preferences' nick column,
    // QuorPreferences::nickColumnWidth(), which follows the channel font) re-lays the buffer once,
    // soon after, however many changes come in a row. Any thread may set it; the re-lay runs on
    // the context's thread.
    int textIndent() const;
    virtual void setTextIndent(int indent);
    // The indent as it was set: 0 while the context follows the preferences' nick column.
    int textIndentSetting() const { return m_indent.load(std::memory_order_relaxed); }
    // Re-lays the nick prefix of every line from the full nick each line keeps (nicks are kept
    // whole: the views place them at the current indent), and swaps the result in with one
    // change (textBufferReplaced).
    void setReindentTextBuffer();
    // Gives every run of text the current channel font, bold runs its bold variant.
    static void fixFontInTextBuffer(AttributedText& text);

    // --- Any thread -------------------------------------------------------------------
    // Opens (a log named after the context, in its encoding) or closes the log file.
    virtual void setLog(bool on);
    virtual bool logIsOpen() const;
    // The open log's file path; empty without one.
    QString logPath() const;
    // Writes the line to the open log; true without writing when no log is open. The log writes
    // in blocks; a line still buffered is written once a round of the main thread's event loop
    // has brought no new line for this log (a burst is over, or the channel is quiet), within
    // LogFlushDelayMs while lines keep coming, when the log closes, and when the application is
    // about to quit.
    bool appendLogLine(QStringView text, const TextAttributeSet& attributes);
    static constexpr int LogFlushDelayMs = 1000;

    Statistics statistics() const;
    quint32 statistic(Statistic field) const;
    void setStatistic(Statistic field, quint32 value);
    // Adds by to a counter (wrapping as unsigned 32-bit); answers the new value.
    quint32 increaseStatistic(Statistic field, quint32 by = 1);
    // Lowers a counter by one unless it is 0; answers whether it did.
    bool lowerStatistic(Statistic field);
    void setJoinTime(qint64 seconds, qint32 microseconds);
    void setLastMessageTime(qint32 seconds);

    // The engine for what is sent to and received from this context (null: none). Setting it
    // stores its name and its keys, encrypted for storage, in the dictionary; removing it
    // removes them. A channel or query also has its connection keep it for its name.
    std::shared_ptr<QRCryptEngine> cryptEngine() const;
    virtual void setCryptEngine(std::shared_ptr<QRCryptEngine> engine);
    // Whether an engine is set, without the lock: every received message asks, and nearly
    // always none is.
    bool hasCryptEngine() const { return m_hasCryptEngine.load(std::memory_order_acquire); }

Q_SIGNALS:
    // The buffer was re-laid and replaced as a whole: views showing it reload it.
    void textBufferReplaced();

protected:
    // For subclasses whose log is named otherwise (a connection names it after its host):
    // opens a log named name unless one is open; closes the open log.
    void openLogNamed(const QString& name);
    void closeLog();

private:
    void channelViewFontDidChange(const Notification& notification);
    void markHighlightsAsReadNotification(const Notification& notification);
    void markAllHighlightsAsReadNotification(const Notification& notification);
    void registerNotifications();
    // Runs work now when called on the context's thread, else queues it there.
    template <class Work>
    void onContextThread(Work work);
    void trimOldestLine();
    AttributedText relaidLine(TextRange line) const;

    QRUserParser* m_userParser;
    std::atomic<quint8> m_uflags{0};
    const int m_contextID;
    const QString m_stringContextID;
    std::atomic<quint32> m_textEncoding{DefaultTextEncoding};
    std::atomic<quint32> m_status{StatusIdle};
    const QDateTime m_startTime;

    mutable QMutex m_mutex; // guards the name, the dictionary and the crypt engine
    QString m_contextName;
    std::atomic<quint64> m_nameChanges{0}; // raised under m_mutex with each setContextName
    QVariantMap m_container;
    std::shared_ptr<QRCryptEngine> m_cryptEngine;
    std::atomic<bool> m_hasCryptEngine{false}; // m_cryptEngine is set; written under m_mutex

    mutable QMutex m_logMutex;
    std::unique_ptr<QRLog> m_log;
    // Lines queued on the log so far: written under m_logMutex, read by the flush's watch.
    std::atomic<quint64> m_logLinesQueued{0};
    // A flush of the log's buffered lines is on its way to the main thread.
    std::atomic<bool> m_logFlushScheduled{false};
    class LogFlushWatch;
    void scheduleLogFlush();
    void flushLog();

    AttributedText m_lastMessage;
    AttributedText m_textBuffer;
    QList<AttributedText> m_history;
    int m_lines = 0;
    std::atomic<int> m_indent;
    QTimer m_reindentTimer;

    std::array<std::atomic<quint32>, std::size_t(Statistic::Count)> m_stats{};
    std::atomic<qint64> m_joinTimeMicroseconds{0};
    std::atomic<qint32> m_lastMessageTime{0};
};
