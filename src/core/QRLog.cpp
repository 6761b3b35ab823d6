#include "QRLog.h"

#include "Paths.h"
#include "QRLogWriter.h"
#include "QRTextAttributes.h"
#include "QuorExtension.h"
#include "QuorPreferences.h"
#include "SysLog.h"
#include "TextCodec.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace {

const QString CannotCreateFolder = QStringLiteral("ERROR: i cannot create log folder!!");
const QString FoundFileInstead =
    QStringLiteral("ERROR: i cannot create log folder (found file instead)!!");
const QString CannotCreateFile = QStringLiteral("ERROR: i cannot create the log file");

// The logs folder, with "~" expanded; an empty preference means the default folder.
QString logsFolder()
{
    QString folder = QRLog::defaultLogPath();
    if (folder.trimmed().isEmpty())
        folder = QStringLiteral("~/Documents/");
    return QDir::cleanPath(Paths::expandFolder(folder));
}

// A channel or nick name as one file name: never a path of its own, and ":" (which the file
// names have always avoided) as ".". A "/" becomes "_" rather than starting a new path part:
// keeping only the last part would give "#a/x" and "#b/x" one file, mixing (or, without
// AppendLog, wiping) each other's lines. Leading dots go, so no name is hidden or "..". It is
// cut so that the whole file name, suffix included, stays within the 255 bytes a file system
// takes; otherwise a long channel name gets no log.
QString fileNamePart(const QString& name, const QString& suffix)
{
    constexpr qsizetype kMaxFileNameBytes = 255;
    QString flat = name;
    flat.replace(QLatin1Char('/'), QLatin1Char('_'));
    QString part = Paths::safeFileName(flat, kMaxFileNameBytes - suffix.toUtf8().size());
    part.replace(QLatin1Char(':'), QLatin1Char('.'));
    return part;
}

// Creates path and its missing parents as folders only the user may enter (0700); true when it is
// a folder afterwards. Folders that exist are left as they are: the user chose them.
bool ensurePrivateDir(const QString& path)
{
    if (path.isEmpty())
        return false;
    if (QFileInfo(path).isDir())
        return true;
    QStringList missing;
    QString at = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (!QFileInfo::exists(at) && !QFileInfo(at).isSymLink()) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).path();
        if (parent == at)
            break;
        at = parent;
    }
    for (const QString& folder : std::as_const(missing)) {
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return QFileInfo(path).isDir();
}

// The files the open logs write, so that no two logs ever write one file.
QMutex s_openPathsMutex;
QSet<QString> s_openPaths;

} // namespace

QString QRLog::defaultLogPath()
{
    return QuorPreferences::sharedPreferences()->logsPath();
}

QString QRLog::pathForName(const QString& name, int number)
{
    // After the cut of a long name, so the number always stays.
    const QString tag = number > 1 ? QLatin1Char('-') + QString::number(number) : QString();
    const QString folder = logsFolder();
    const QString date = QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy"));
    if (QuorPreferences::sharedPreferences()->dailyLog()) {
        const QString dayFolder = folder + QLatin1Char('/') + date;
        const QString suffix = tag + QStringLiteral(".txt");
        const QString inDayFolder = dayFolder + QLatin1Char('/') + fileNamePart(name, suffix) + suffix;
        const QFileInfo info(dayFolder);
        if (!info.exists()) {
            if (ensurePrivateDir(dayFolder))
                return inDayFolder;
            SysLog::log(CannotCreateFolder);
        } else if (!info.isDir()) {
            SysLog::log(FoundFileInstead);
        } else {
            return inDayFolder;
        }
    }
    const QString suffix = tag + QLatin1Char('_') + date + QStringLiteral(".txt");
    return folder + QLatin1Char('/') + fileNamePart(name, suffix) + suffix;
}

std::unique_ptr<QRLog> QRLog::openLogWithName(const QString& name)
{
    const QString folder = logsFolder();
    if (!ensurePrivateDir(folder)) {
        SysLog::log(CannotCreateFile);
        return nullptr;
    }
    // A file another open log writes (two connections to one host, one channel name on two
    // networks) is never shared: their lines would mix, and without AppendLog overwrite each
    // other. This log takes the first free name of "name", "name-2", "name-3", ...
    QString path;
    {
        QMutexLocker lock(&s_openPathsMutex);
        for (int number = 1; path.isEmpty() || s_openPaths.contains(path); ++number)
            path = pathForName(name, number);
        s_openPaths.insert(path);
    }
    const auto release = [&path] {
        QMutexLocker lock(&s_openPathsMutex);
        s_openPaths.remove(path);
    };
    // The name cannot climb out of the folder any more; this also refuses a file that is a link
    // to somewhere else.
    if (!Paths::isInside(folder, path)) {
        release();
        SysLog::log(CannotCreateFile);
        return nullptr;
    }
    auto file = std::make_unique<QFile>(path);
    // Unbuffered: a short write must be seen here, where the unwritten rest is kept. A new log is
    // readable by the user only: it holds private conversations and the clear text of encrypted
    // channels. A file that is there already keeps the mode it has.
    if (!file->open(QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        release();
        SysLog::log(CannotCreateFile);
        return nullptr;
    }
    if (QuorPreferences::sharedPreferences()->appendLog())
        file->seek(file->size());
    else
        file->resize(0);
    return std::unique_ptr<QRLog>(new QRLog(std::move(file), path));
}

// What the log and the writer's jobs share. The write lock serialises everything that touches
// the log's buffer and file, on whichever thread; the line lock only the queue itself, so queueing
// never waits for a write.
struct QRLog::Queue {
    std::recursive_mutex writeMutex;
    QRLog* log = nullptr; // null once the log closed; under writeMutex

    // The queued lines: the characters of each line's nick and then of its text one after the
    // other in text, each line's end, nick length and marks in lines. Queueing a line copies its
    // characters and allocates nothing while the block has room. No attribute set is kept: a set
    // and its copies stay on the thread that made them.
    struct Line {
        qsizetype end;
        qint64 seconds;
        qint32 nickLength;
        bool dated;
        bool colon;
    };
    struct Block {
        QString text;
        std::vector<Line> lines;
    };
    std::mutex linesMutex;
    Block block;
    // The characters a new block is given room for: those of the last full block and an eighth,
    // so that a block fills without its text being moved to a larger allocation line after line
    // (a burst's lines are alike in length from one block to the next).
    qsizetype blockCharacters = QueueBlockLines * 64;
};

QRLog::QRLog(std::unique_ptr<QFile> file, const QString& path)
    : m_logHandle(std::move(file))
    , m_logPath(path)
    , m_queue(std::make_shared<Queue>())
{
    m_queue->log = this;
}

void QRLog::queueLogLine(QStringView text, const TextAttributeSet& attributes)
{
    if (text.isEmpty())
        return;
    LineMarks marks;
    readMarks(attributes, marks);
    bool blockFull = false;
    {
        std::lock_guard<std::mutex> lock(m_queue->linesMutex);
        Queue::Block& block = m_queue->block;
        if (block.lines.empty()) {
            // A block handed to the writer took its storage along: the next one is sized at once.
            block.lines.reserve(std::size_t(QueueBlockLines));
            block.text.reserve(m_queue->blockCharacters);
        }
        // Copied straight into the block's room: QString::append goes through its general path.
        const qsizetype at = block.text.size();
        const qsizetype nickLength = marks.nick.size();
        block.text.resize(at + nickLength + text.size());
        QChar* out = block.text.data() + at;
        if (nickLength > 0)
            std::memcpy(static_cast<void*>(out), marks.nick.data(), std::size_t(nickLength) * sizeof(QChar));
        std::memcpy(static_cast<void*>(out + nickLength), text.data(), std::size_t(text.size()) * sizeof(QChar));
        block.lines.push_back({block.text.size(), marks.seconds, qint32(nickLength), marks.dated, marks.colon});
        // Handed over once, when it fills: the writer takes the lines queued until it runs, and
        // a busy thread queueing on meanwhile does not schedule it again with every line.
        blockFull = qsizetype(block.lines.size()) == QueueBlockLines;
        if (blockFull)
            m_queue->blockCharacters = block.text.size() + block.text.size() / 8;
    }
    if (blockFull)
        writeQueuedLines();
}

void QRLog::writeQueuedLines()
{
    QRLogWriter::shared().schedule([queue = m_queue] { writeQueue(queue); });
}

void QRLog::writeQueue(const std::shared_ptr<Queue>& queue)
{
    std::lock_guard<std::recursive_mutex> lock(queue->writeMutex);
    if (!queue->log)
        return;
    queue->log->takeQueuedLines();
    if (!queue->log->flushBufferUnlocked())
        queue->log->dropOldestBufferedLines();
}

void QRLog::takeQueuedLines()
{
    Queue::Block block;
    {
        std::lock_guard<std::mutex> lock(m_queue->linesMutex);
        std::swap(block, m_queue->block);
    }
    if (block.lines.empty())
        return;
    // Written in writes of WriteCharacters: a block is one write, not one every FlushThreshold
    // characters, and a block that grew while the writer was behind is not held whole a second
    // time.
    const QStringView text = block.text;
    const QString timeFormat = QuorPreferences::sharedPreferences()->timeFormat();
    qsizetype start = 0;
    auto line = block.lines.cbegin();
    // The parts of a queued line; answers its text after its nick.
    const auto partsOf = [&](const Queue::Line& queued, LineParts& parts) {
        parts.time = lineTime(queued.dated, queued.seconds, timeFormat);
        parts.nick = text.sliced(start, queued.nickLength);
        parts.colon = queued.colon;
        return text.sliced(start + queued.nickLength, queued.end - start - queued.nickLength);
    };
    if (isOpen() && !m_failing && m_unwritten.isEmpty()) {
        // While the file takes what it is given, the lines go straight into UTF-8 bytes and are
        // written from there, the buffer's lines first. The bytes are the writing thread's, kept
        // from one write to the next.
        thread_local QByteArray bytes;
        bytes.resize(0);
        qsizetype characters = m_buffer.size();
        if (!m_buffer.isEmpty()) {
            TextCodec::appendUtf8Lossy(m_buffer, bytes);
            m_buffer.clear();
        }
        bool written = true;
        while (written && line != block.lines.cend()) {
            LineParts parts;
            const QStringView lineText = partsOf(*line, parts);
            characters += encodeLogLine(lineText, parts, bytes);
            start = line->end;
            ++line;
            if (characters >= WriteCharacters || line == block.lines.cend()) {
                written = writeBytes(bytes);
                bytes.resize(0);
                characters = 0;
            }
        }
        // A block of very long lines does not keep its room.
        if (bytes.capacity() > 4 * WriteCharacters)
            bytes = QByteArray();
        if (line == block.lines.cend())
            return;
        // The file refused a write: the rest waits in the buffer like the lines after it.
    }
    // The rest goes to the buffer, for the caller's flush. Room for the block at once (its text,
    // and a time and a nick a line), not grown by doubling;
    // at most what one write takes, for a block that grew long while the writer was behind.
    m_buffer.reserve(std::min(m_buffer.size() + block.text.size() + qsizetype(block.lines.size()) * 32,
                              WriteCharacters + 4096));
    for (; line != block.lines.cend(); ++line) {
        LineParts parts;
        const QStringView lineText = partsOf(*line, parts);
        bufferLogLine(lineText, parts);
        start = line->end;
        if (m_buffer.size() >= WriteCharacters && !flushBufferUnlocked())
            dropOldestBufferedLines();
    }
}

QRLog::~QRLog()
{
    close();
}

bool QRLog::isOpen() const
{
    return m_logHandle != nullptr;
}

bool QRLog::appendLogLine(QStringView text, const TextAttributeSet& attributes)
{
    std::lock_guard<std::recursive_mutex> lock(m_queue->writeMutex);
    takeQueuedLines();
    return appendLogLineUnlocked(text, attributes);
}

bool QRLog::appendLogLineUnlocked(QStringView text, const TextAttributeSet& attributes)
{
    if (text.isEmpty())
        return true;
    if (!isOpen())
        return false;
    LineMarks marks;
    readMarks(attributes, marks);
    const LineParts parts{lineTime(marks.dated, marks.seconds, QuorPreferences::sharedPreferences()->timeFormat()),
                          marks.nick, marks.colon};
    bufferLogLine(text, parts);
    if (m_buffer.size() < FlushThreshold)
        return true;
    const bool written = flushBufferUnlocked();
    if (!written)
        dropOldestBufferedLines();
    return written;
}

void QRLog::readMarks(const TextAttributeSet& attributes, LineMarks& marks)
{
    // "[time] nick:text\n". The formatter's lines hold the date and the nick typed; a line that
    // holds them in another form is read through its values.
    marks.dated = attributes.typedDate(&marks.seconds);
    if (!marks.dated) {
        const auto date = attributes.constFind(QRDate);
        marks.dated = date != attributes.cend();
        if (marks.dated)
            marks.seconds = date->toLongLong();
    }
    if (const QString* nick = attributes.typedNick()) {
        marks.nick = *nick;
    } else {
        const auto found = attributes.constFind(QRNickName);
        if (found != attributes.cend())
            marks.untypedNick = found->toString();
        marks.nick = marks.untypedNick;
    }
    marks.colon = !attributes.contains(QRNoColon);
}

QStringView QRLog::lineTime(bool dated, qint64 seconds, const QString& timeFormat)
{
    if (!dated)
        return {};
    if (seconds != m_lastSeconds || timeFormat != m_lastFormat) {
        m_lastTime = QuorExtension::stringWithTime(seconds, timeFormat);
        m_lastSeconds = seconds;
        m_lastFormat = timeFormat;
    }
    return m_lastTime;
}

void QRLog::bufferLogLine(QStringView text, const LineParts& parts)
{
    const QStringView time = parts.time;
    const QStringView nick = parts.nick;
    const bool colon = parts.colon;

    // Copied straight into room made once: appending piece by piece goes through QString's
    // general path each time.
    const qsizetype at = m_buffer.size();
    m_buffer.resize(at + 1 + time.size() + 2 + nick.size() + (colon ? 1 : 0) + text.size() + 1);
    QChar* out = m_buffer.data() + at;
    const auto put = [&out](QStringView piece) {
        if (piece.isEmpty())
            return; // its data may be null, which memcpy is not given
        std::memcpy(static_cast<void*>(out), piece.data(), std::size_t(piece.size()) * sizeof(QChar));
        out += piece.size();
    };
    *out++ = QLatin1Char('[');
    put(time);
    *out++ = QLatin1Char(']');
    *out++ = QLatin1Char(' ');
    put(nick);
    if (colon)
        *out++ = QLatin1Char(':');
    put(text);
    *out++ = QLatin1Char('\n');
}

qsizetype QRLog::encodeLogLine(QStringView text, const LineParts& parts, QByteArray& bytes)
{
    QStringView nick = parts.nick;
    const qsizetype characters = 1 + parts.time.size() + 2 + nick.size() + (parts.colon ? 1 : 0) + text.size() + 1;
    const qsizetype at = bytes.size();
    bytes.resize(at + 3 * characters);
    char* const begin = bytes.data();
    char* out = begin + at;
    *out++ = '[';
    out = TextCodec::writeUtf8Lossy(parts.time, out);
    *out++ = ']';
    *out++ = ' ';
    // Without a colon the nick and the text meet, and a nick that ends in the first half of a
    // pair whose second half starts the text gives one character, as in the line's whole text.
    if (!parts.colon && !nick.isEmpty() && !text.isEmpty() && nick.back().isHighSurrogate()
        && text.front().isLowSurrogate()) {
        const char16_t pair[2] = {nick.back().unicode(), text.front().unicode()};
        out = TextCodec::writeUtf8Lossy(nick.chopped(1), out);
        out = TextCodec::writeUtf8Lossy(QStringView(pair, 2), out);
        text = text.sliced(1);
        nick = QStringView();
    }
    out = TextCodec::writeUtf8Lossy(nick, out);
    if (parts.colon)
        *out++ = ':';
    out = TextCodec::writeUtf8Lossy(text, out);
    *out++ = '\n';
    bytes.truncate(out - begin);
    return characters;
}

bool QRLog::flushBuffer()
{
    std::lock_guard<std::recursive_mutex> lock(m_queue->writeMutex);
    takeQueuedLines();
    return flushBufferUnlocked();
}

bool QRLog::flushBufferUnlocked()
{
    if (!isOpen())
        return false;
    // Bytes left from a block the file took only in part go first, so nothing is written twice
    // and nothing out of order.
    if (!writeUnwritten())
        return false;
    if (!m_buffer.isEmpty()) {
        TextCodec::appendUtf8Lossy(m_buffer, m_unwritten);
        m_buffer.clear();
        if (!writeUnwritten())
            return false;
    }
    if (m_failing) {
        m_failing = false;
        reportDroppedLines();
        SysLog::log(QStringLiteral("Log file %1 is written again").arg(m_logPath));
    }
    return true;
}

bool QRLog::writeUnwritten()
{
    while (!m_unwritten.isEmpty()) {
        const qint64 written = m_logHandle->write(m_unwritten);
        if (written <= 0) {
            noteWriteFailure();
            return false;
        }
        if (written >= m_unwritten.size())
            m_unwritten.clear(); // its room goes back too, not kept until the next write
        else
            m_unwritten.remove(0, qsizetype(written));
    }
    return true;
}

bool QRLog::writeBytes(QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const qint64 written = m_logHandle->write(bytes.data() + done, bytes.size() - done);
        if (written <= 0) {
            m_unwritten = bytes.sliced(done).toByteArray();
            noteWriteFailure();
            return false;
        }
        done += qsizetype(written);
    }
    return true;
}

void QRLog::noteWriteFailure()
{
    // Once per streak: a full disk would otherwise fill the system log a line at a time.
    if (m_failing)
        return;
    m_failing = true;
    SysLog::log(QStringLiteral("ERROR: i cannot write the log file %1 (%2); keeping the lines for "
                               "the next try")
                    .arg(m_logPath, m_logHandle->errorString()));
}

void QRLog::dropOldestBufferedLines()
{
    if (m_buffer.size() <= MaxBufferedCharacters)
        return;
    // Cut after a line feed so the lines that stay are whole.
    const qsizetype excess = m_buffer.size() - MaxBufferedCharacters;
    qsizetype cut = m_buffer.indexOf(QLatin1Char('\n'), excess - 1);
    cut = cut < 0 ? m_buffer.size() : cut + 1;
    const qint64 lines = QStringView(m_buffer).left(cut).count(QLatin1Char('\n'));
    if (m_droppedLines == 0)
        SysLog::log(QStringLiteral("ERROR: the log file %1 cannot be written and its buffer is "
                                   "full; dropping the oldest unwritten lines")
                        .arg(m_logPath));
    m_droppedLines += lines;
    m_buffer.remove(0, cut);
}

void QRLog::reportDroppedLines()
{
    if (m_droppedLines == 0)
        return;
    SysLog::log(QStringLiteral("ERROR: %1 lines of the log file %2 were dropped while it could not "
                               "be written")
                    .arg(m_droppedLines)
                    .arg(m_logPath));
    m_droppedLines = 0;
}

void QRLog::close()
{
    std::lock_guard<std::recursive_mutex> lock(m_queue->writeMutex);
    // The writer's jobs still on their way find the log gone.
    m_queue->log = nullptr;
    if (!isOpen())
        return;
    takeQueuedLines();
    if (!flushBufferUnlocked()) {
        const qint64 lost = QStringView(m_buffer).count(QLatin1Char('\n'));
        SysLog::log(QStringLiteral("ERROR: the log file %1 was closed with %2 bytes and %3 lines "
                                   "that could not be written")
                        .arg(m_logPath)
                        .arg(m_unwritten.size())
                        .arg(lost));
        reportDroppedLines();
    }
    m_logHandle->close();
    m_logHandle.reset();
    {
        QMutexLocker lock(&s_openPathsMutex);
        s_openPaths.remove(m_logPath);
    }
    m_buffer.clear();
    m_unwritten.clear();
}
