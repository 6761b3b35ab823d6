#pragma once
// The log file of one context. Lines are kept in memory and written in blocks, in UTF-8 whatever
// the connection's encoding (a log is read later with other programs), to
// LogsPath/name_day-month-year.txt, or with DailyLog on to LogsPath/day-month-year/name.txt. The name part comes from channel and nick names, which the
// network chooses, so it is reduced to a plain file name and the file must lie inside LogsPath.
// Two open logs never write one file: a log whose file another open log writes takes the name
// "name-2" (then "-3", ...). Failures go to the system log; a log that cannot be opened is not made.
// Logs hold private conversations and the clear text of encrypted channels: the files and folders
// a log creates are the user's alone (0600 and 0700); those that exist keep their modes.
//
// Its context serialises the calls, except queueLogLine and writeQueuedLines, which any thread may
// make: the queued lines are formatted and written on the log writer's thread (QRLogWriter), so
// the thread that shows a busy channel never waits on the disk.

#include "QRObject.h"
#include "TextAttributeSet.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QVariantMap>
#include <memory>

class QFile;

class QRLog : public QRObject {
    Q_OBJECT
public:
    // Lines are written once this many characters are buffered.
    static constexpr qsizetype FlushThreshold = 512;
    // A block of this many queued lines goes to the writer's thread at once.
    static constexpr qsizetype QueueBlockLines = 256;
    // The writer's thread writes queued lines in writes of up to about this many characters,
    // encoded line by line straight into UTF-8 bytes (room for three bytes a character) that the
    // writing thread keeps from one write to the next: larger writes save few calls and cost the
    // writer's thread a quarter of a megabyte more held while the lines come.
    static constexpr qsizetype WriteCharacters = 16 * 1024;
    // While the file cannot be written, the oldest unwritten lines are dropped beyond this many
    // characters so memory does not grow without bound.
    static constexpr qsizetype MaxBufferedCharacters = 256 * 1024;

    // The log for a context called name, open for writing, or null when its folder or file
    // cannot be made or opened. With the preference AppendLog on, writing continues at the end
    // of an existing file; with it off, the file starts empty.
    static std::unique_ptr<QRLog> openLogWithName(const QString& name);
    // Closes the log.
    ~QRLog() override;

    // The preference LogsPath, as stored.
    static QString defaultLogPath();

    // Adds "[time] nick:text" (the time from QRDate in the preference TimeFormat, the nick from
    // QRNickName, no colon with QRNoColon) to the buffer and writes the buffer once it holds
    // FlushThreshold characters, answering whether that write succeeded. An empty text is
    // ignored (true); a closed log answers false.
    bool appendLogLine(QStringView text, const TextAttributeSet& attributes);
    // Writes the queued and buffered lines on the calling thread. On failure they stay buffered
    // for the next flush (within MaxBufferedCharacters) and the answer is false.
    bool flushBuffer();
    // Any thread: queues the line as appendLogLine would add it (its characters and its nick
    // copied into the block's one text, its date and colon mark kept as plain values: the
    // attributes themselves never go to the writer's thread). Every QueueBlockLines lines the
    // block goes to the writer's thread, which adds the lines and writes them; the rest wait for
    // writeQueuedLines, flushBuffer or close. An empty text is ignored.
    void queueLogLine(QStringView text, const TextAttributeSet& attributes);
    // Any thread: hands the queued lines to the writer's thread, which adds them and writes the
    // buffer, and returns at once.
    void writeQueuedLines();
    // Flushes and closes the file; nothing happens when already closed.
    void close();
    bool isOpen() const;
    QString logPath() const { return m_logPath; }

private:
    struct Queue;
    QRLog(std::unique_ptr<QFile> file, const QString& path);
    // On the writer's thread: adds and writes what queue holds, unless its log closed.
    static void writeQueue(const std::shared_ptr<Queue>& queue);
    // Adds the queued lines to the buffer (the caller holds the queue's write lock).
    void takeQueuedLines();
    bool appendLogLineUnlocked(QStringView text, const TextAttributeSet& attributes);
    // What a line's attributes give its log line: its date (when it has one), its nick (empty
    // without one) and whether a colon follows the nick. Read on the thread that logs the line;
    // the nick points into the attributes or at untypedNick.
    struct LineMarks {
        bool dated = false;
        qint64 seconds = 0;
        QStringView nick;
        QString untypedNick;
        bool colon = true;
    };
    static void readMarks(const TextAttributeSet& attributes, LineMarks& marks);
    // The parts of a line around its text: its time (empty without a date), its nick and whether
    // a colon follows the nick.
    struct LineParts {
        QStringView time;
        QStringView nick;
        bool colon = true;
    };
    // The time of a line dated at seconds (empty when not dated), in timeFormat (the preference's
    // time format, read once by the caller for all its lines); valid until the next call.
    QStringView lineTime(bool dated, qint64 seconds, const QString& timeFormat);
    // Adds the line to the buffer as appendLogLine would, without writing.
    void bufferLogLine(QStringView text, const LineParts& parts);
    // Adds the line to bytes in UTF-8, as appendLogLine would add it and a flush encode it;
    // answers the characters it stands for.
    qsizetype encodeLogLine(QStringView text, const LineParts& parts, QByteArray& bytes);
    // Writes bytes as far as the file takes them; what it does not take becomes m_unwritten
    // (which is empty when this is called).
    bool writeBytes(QByteArrayView bytes);
    bool flushBufferUnlocked();
    // The file of the name's log; number 2 and up gives the name "name-number".
    static QString pathForName(const QString& name, int number);
    // Writes m_unwritten as far as the file takes it.
    bool writeUnwritten();
    void noteWriteFailure();
    void dropOldestBufferedLines();
    void reportDroppedLines();

    std::unique_ptr<QFile> m_logHandle;
    QString m_logPath;
    QString m_buffer;          // lines not yet converted
    // The last time written and its text: a busy channel's lines share their second.
    qint64 m_lastSeconds = -1;
    QString m_lastFormat;
    QString m_lastTime;
    QByteArray m_unwritten;    // converted bytes the file has not taken yet
    bool m_failing = false;    // in a streak of failed writes (reported once)
    qint64 m_droppedLines = 0; // dropped in the current streak
    // The queued lines, shared with the writer's jobs, which may outlive the log.
    std::shared_ptr<Queue> m_queue;
};
