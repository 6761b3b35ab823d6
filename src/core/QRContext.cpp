#include "QRContext.h"

#include "NotificationCenter.h"
#include "QRAppServices.h"
#include "QRCryptEngine.h"
#include "QRCryptManager.h"
#include "QRLog.h"
#include "QRTextAttributes.h"
#include "QuorPreferences.h"
#include "QuorThread.h"
#include "TextAttributes.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimerEvent>
#include <QPointer>
#include <QTimer>
#include <QFont>
#include <QThread>
#include <algorithm>
#include <mutex>
#include <optional>

namespace {

std::atomic<int> g_lastContextID{0};

const QString ChannelViewFontDidChange = QStringLiteral("ChannelViewFontDidChange");
const QString MarkHighlightsAsReadNotification = QStringLiteral("MarkHighlightsAsReadNotification");
const QString MarkAllHighlightsAsReadNotification =
    QStringLiteral("MarkAllHighlightsAsReadNotification");

// Before the application object exists (or after it is gone) there is only one thread to speak of.
[[maybe_unused]] bool onMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

} // namespace

QRContext::QRContext(QObject* parent)
    : QRObject(parent)
    , m_userParser(quor() ? quor()->userParser() : nullptr)
    , m_contextID(++g_lastContextID)
    , m_stringContextID(QString::number(m_contextID))
    , m_startTime(QDateTime::currentDateTime())
    , m_contextName(QStringLiteral("Frame"))
    , m_indent(0)
{
    // A child, so it follows the context to its thread.
    m_reindentTimer.setParent(this);
    m_reindentTimer.setSingleShot(true);
    m_reindentTimer.setInterval(0);
    connect(&m_reindentTimer, &QTimer::timeout, this, &QRContext::setReindentTextBuffer);
    registerNotifications();
}

QRContext::~QRContext()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
    closeLog();
}

QRContext* QRContext::sharedDefaultContext()
{
    static std::once_flag once;
    static QRContext* shared = nullptr;
    std::call_once(once, [] {
        shared = new QRContext;
        shared->setContextName(QStringLiteral("Default"));
    });
    return shared;
}

void QRContext::registerNotifications()
{
    NotificationCenter* center = NotificationCenter::defaultCenter();
    center->addObserver(this, ChannelViewFontDidChange, nullptr,
                        [this](const Notification& n) { channelViewFontDidChange(n); });
    center->addObserver(this, MarkHighlightsAsReadNotification, nullptr,
                        [this](const Notification& n) { markHighlightsAsReadNotification(n); });
    center->addObserver(this, MarkAllHighlightsAsReadNotification, nullptr,
                        [this](const Notification& n) { markAllHighlightsAsReadNotification(n); });
}

template <class Work>
void QRContext::onContextThread(Work work)
{
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, QuorThread::handedOver(std::move(work)), Qt::QueuedConnection);
}

// --- Name, flags, dictionary ---------------------------------------------------------------

QString QRContext::contextName() const
{
    QMutexLocker lock(&m_mutex);
    return m_contextName;
}

void QRContext::setContextName(const QString& name)
{
    QMutexLocker lock(&m_mutex);
    m_contextName = name;
    m_nameChanges.fetch_add(1, std::memory_order_acq_rel);
}

void QRContext::setUflag(quint8 mask, bool on)
{
    if (on)
        m_uflags.fetch_or(mask, std::memory_order_acq_rel);
    else
        m_uflags.fetch_and(quint8(~mask), std::memory_order_acq_rel);
}

QVariantMap QRContext::container() const
{
    QMutexLocker lock(&m_mutex);
    return m_container;
}

QVariant QRContext::containerValue(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    return m_container.value(key);
}

void QRContext::setContainerValue(const QString& key, const QVariant& value)
{
    QMutexLocker lock(&m_mutex);
    if (value.isValid())
        m_container.insert(key, value);
    else
        m_container.remove(key);
}

// --- Buffer ----------------------------------------------------------------------------------

void QRContext::setTextBuffer(const AttributedText& text)
{
    Q_ASSERT_X(onMainThread(), "QRContext::setTextBuffer", "the buffer belongs to the main thread");
    m_textBuffer = text;
    m_lines = int(m_textBuffer.lineCount());
}

void QRContext::clearTextBuffer()
{
    Q_ASSERT_X(onMainThread(), "QRContext::clearTextBuffer", "the buffer belongs to the main thread");
    m_textBuffer.clear();
    m_lines = 0;
}

void QRContext::appendLine(const AttributedText& line)
{
    Q_ASSERT_X(onMainThread(), "QRContext::appendLine", "the buffer belongs to the main thread");
    // An empty line would count as a line without being one, and the count would drift from the
    // buffer.
    if (line.isEmpty())
        return;
    if (m_lines > QuorPreferences::sharedPreferences()->channelViewLines())
        trimOldestLine();
    m_textBuffer.append(line);
    ++m_lines;
}

void QRContext::trimOldestLine()
{
    // The mark never reaches past its line, and the whole line goes next, so there is no need to
    // take the mark off first.
    // With no unread highlight counted there is nothing to count off: the mark is not looked for.
    if (statistic(Statistic::UnreadHighlights) > 0
        && m_textBuffer.attribute(QRHighlightMessageActionMarkAsUnRead, 0).isValid())
        lowerStatistic(Statistic::UnreadHighlights);
    if (m_textBuffer.removeFirstLine() > 0)
        --m_lines;
}

int QRContext::numberOfLines() const
{
    return int(m_textBuffer.lineCount());
}

// --- Indent ------------------------------------------------------------------------------------

int QRContext::textIndent() const
{
    const int indent = m_indent.load(std::memory_order_relaxed);
    return indent != 0 ? indent : QuorPreferences::sharedPreferences()->nickColumnWidth();
}

void QRContext::setTextIndent(int indent)
{
    const int before = textIndent();
    m_indent.store(indent, std::memory_order_relaxed);
    if (textIndent() == before)
        return;
    // Restarting the pending single shot cancels it, so a run of changes re-lays once.
    onContextThread([this] { m_reindentTimer.start(); });
}

void QRContext::setReindentTextBuffer()
{
    Q_ASSERT_X(onMainThread(), "QRContext::setReindentTextBuffer",
               "the buffer belongs to the main thread");
    m_reindentTimer.stop();
    AttributedText relaid;
    const qsizetype length = m_textBuffer.length();
    for (qsizetype start = 0; start < length;) {
        const TextRange line = m_textBuffer.lineRange(start);
        relaid.append(relaidLine(line));
        start = line.end();
    }
    m_textBuffer = std::move(relaid);
    m_lines = int(m_textBuffer.lineCount());
    Q_EMIT textBufferReplaced();
}

AttributedText QRContext::relaidLine(TextRange line) const
{
    const AttributedText::Attributes head = m_textBuffer.attributesAt(line.location);
    const auto nickName = head.constFind(QRNickName);
    const auto nickLength = head.constFind(QRNickLength);
    if (nickName == head.cend() || nickLength == head.cend())
        return m_textBuffer.mid(line);

    // The nick prefix is made again from the full nick: a nick is never cut to its column (two
    // nicks cut alike could not be told apart); the views place it, and what follows it, at the
    // current indent.
    const qsizetype oldLength = std::clamp<qsizetype>(nickLength->toLongLong(), 0, line.length);
    const QString nick = nickName->toString();

    AttributedText::Attributes attributes = head;
    attributes.insert(QRNickLength, int(nick.size()));
    AttributedText result;
    result.append(nick, attributes);
    result.append(m_textBuffer.mid(TextRange{line.location + oldLength, line.length - oldLength}));
    return result;
}

// --- Fonts and highlight marks -----------------------------------------------------------------

void QRContext::clearLastMessage()
{
    onContextThread([this] { m_lastMessage = AttributedText(); });
}

void QRContext::fixFontInTextBuffer(AttributedText& text)
{
    const QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    const QVariant regular = QVariant::fromValue(preferences->channelViewFont());
    const QVariant bold = QVariant::fromValue(preferences->channelViewBoldFont());
    // Built anew by appending: setting attributes run by run in place would move the rest of the
    // text for every run.
    AttributedText fixed;
    const QString string = text.string();
    const QStringView characters = string;
    for (const AttributedText::Run& run : text.runs()) {
        AttributedText::Attributes attributes = run.attributes;
        const auto font = attributes.constFind(TextAttributes::Font);
        const bool isBold = font != attributes.cend() && font->value<QFont>().bold();
        const QVariant& wanted = isBold ? bold : regular;
        if (font == attributes.cend() || *font != wanted)
            attributes.insert(TextAttributes::Font, wanted);
        fixed.append(characters.mid(run.range.location, run.range.length), attributes);
    }
    text = std::move(fixed);
}

void QRContext::channelViewFontDidChange(const Notification&)
{
    // The font may be changed from any thread; the buffer is only touched on the context's.
    onContextThread([this] {
        fixFontInTextBuffer(m_textBuffer);
        setReindentTextBuffer();
    });
}

void QRContext::markHighlightsAsReadNotification(const Notification& notification)
{
    if (notification.object != this)
        return;
    const QVariant value = notification.userInfo.value(QStringLiteral("Range"));
    if (!value.canConvert<TextRange>())
        return;
    const TextRange range = value.value<TextRange>();
    onContextThread([this, range] {
        const qsizetype from = std::clamp<qsizetype>(range.location, 0, m_textBuffer.length());
        const qsizetype to = std::clamp<qsizetype>(range.end(), from, m_textBuffer.length());
        // Only a mark that is really there is counted off: a repeated or stray request must not
        // take the count below what the buffer holds.
        bool marked = false;
        for (qsizetype index = from; index < to && !marked;) {
            TextRange found;
            marked = m_textBuffer.attribute(QRHighlightMessageActionMarkAsUnRead, index, &found).isValid();
            index = std::max(found.end(), index + 1);
        }
        if (marked && isChannelOrQuery())
            lowerStatistic(Statistic::UnreadHighlights);
        m_textBuffer.removeAttribute(QRHighlightMessageActionMarkAsUnRead, TextRange{from, to - from});
    });
}

void QRContext::markAllHighlightsAsReadNotification(const Notification& notification)
{
    if (notification.object != this || !isChannelOrQuery())
        return;
    onContextThread([this] {
        setStatistic(Statistic::UnreadHighlights, 0);
        m_textBuffer.removeAttribute(QRHighlightMessageActionMarkAsUnRead,
                                     TextRange{0, m_textBuffer.length()});
    });
}

// --- Log -------------------------------------------------------------------------------------

void QRContext::setLog(bool on)
{
    if (on)
        openLogNamed(contextName());
    else
        closeLog();
}

void QRContext::openLogNamed(const QString& name)
{
    QMutexLocker lock(&m_logMutex);
    if (m_log)
        return;
    m_log = QRLog::openLogWithName(name);
}

void QRContext::closeLog()
{
    std::unique_ptr<QRLog> log;
    {
        QMutexLocker lock(&m_logMutex);
        log = std::move(m_log);
    }
    // Closing writes what is buffered; done outside the lock.
    log.reset();
}

bool QRContext::logIsOpen() const
{
    QMutexLocker lock(&m_logMutex);
    return m_log && m_log->isOpen();
}

QString QRContext::logPath() const
{
    QMutexLocker lock(&m_logMutex);
    return m_log ? m_log->logPath() : QString();
}

bool QRContext::appendLogLine(QStringView text, const TextAttributeSet& attributes)
{
    {
        QMutexLocker lock(&m_logMutex);
        if (!m_log || !m_log->isOpen())
            return true;
        // Formatted and written in blocks on the log writer's thread: the main thread, which
        // logs every line it shows, never waits on the disk.
        m_log->queueLogLine(text, attributes);
        m_logLinesQueued.store(m_logLinesQueued.load(std::memory_order_relaxed) + 1,
                               std::memory_order_relaxed);
    }
    // Lines wait for a block to fill; a quiet channel's last ones must not wait for a crash.
    scheduleLogFlush();
    return true;
}

// On the main thread, while a context's log holds lines that wait for their block: hands them to
// the writer once a round of the event loop has queued no new line on the log, or at the latest
// LogFlushDelayMs after the first of them. Each round it posts itself a check of low priority,
// which runs after the round's other posted events (the lines a connection handed over): a burst
// keeps its lines in blocks, and its last part block goes out as soon as the burst is over
// instead of a second later. At quit it writes the lines on the spot.
class QRContext::LogFlushWatch : public QObject {
public:
    LogFlushWatch(QRContext* context, QCoreApplication* app)
        : QObject(app)
        , m_context(context)
        , m_seen(context->m_logLinesQueued.load(std::memory_order_relaxed))
    {
        m_timer = startTimer(LogFlushDelayMs);
        QObject::connect(app, &QCoreApplication::aboutToQuit, this, [this] { flushAtQuit(); });
        postCheck();
    }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != CheckEvent)
            return QObject::event(event);
        if (m_done)
            return true;
        const quint64 queued =
            m_context ? m_context->m_logLinesQueued.load(std::memory_order_relaxed) : m_seen;
        if (queued != m_seen) {
            m_seen = queued;
            postCheck();
        } else {
            flush();
        }
        return true;
    }

    void timerEvent(QTimerEvent* event) override
    {
        if (event->timerId() == m_timer)
            flush();
    }

private:
    static constexpr QEvent::Type CheckEvent = QEvent::Type(QEvent::User + 0x51f);

    void postCheck()
    {
        QCoreApplication::postEvent(this, new QEvent(CheckEvent), Qt::LowEventPriority);
    }

    void finish()
    {
        m_done = true;
        killTimer(m_timer);
        deleteLater();
    }

    void flush()
    {
        if (m_done)
            return;
        finish();
        if (m_context)
            m_context->flushLog();
    }

    void flushAtQuit()
    {
        if (m_done)
            return;
        finish();
        // The lines are written before the application goes on: nothing is lost.
        if (!m_context)
            return;
        m_context->m_logFlushScheduled.store(false, std::memory_order_release);
        QMutexLocker lock(&m_context->m_logMutex);
        if (m_context->m_log && m_context->m_log->isOpen())
            m_context->m_log->flushBuffer();
    }

    QPointer<QRContext> m_context; // contexts are destroyed on the main thread, where this runs
    quint64 m_seen;
    int m_timer = 0;
    bool m_done = false;
};

void QRContext::scheduleLogFlush()
{
    if (m_logFlushScheduled.exchange(true, std::memory_order_acq_rel))
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        flushLog();
        return;
    }
    QPointer<QRContext> self(this);
    QMetaObject::invokeMethod(app, QuorThread::handedOver([self, app] {
        if (self)
            new LogFlushWatch(self, app);
    }), Qt::QueuedConnection);
}

void QRContext::flushLog()
{
    // Cleared first: a line added while this flush runs schedules the next one.
    m_logFlushScheduled.store(false, std::memory_order_release);
    QMutexLocker lock(&m_logMutex);
    if (m_log && m_log->isOpen())
        m_log->writeQueuedLines();
}

// --- Statistics ------------------------------------------------------------------------------

QRContext::Statistics QRContext::statistics() const
{
    Statistics s;
    const qint64 joined = m_joinTimeMicroseconds.load(std::memory_order_relaxed);
    s.joinTime.seconds = joined / 1000000;
    s.joinTime.microseconds = qint32(joined % 1000000);
    s.rPublicMessages = statistic(Statistic::RPublicMessages);
    s.rChannelNotices = statistic(Statistic::RChannelNotices);
    s.rActionMessages = statistic(Statistic::RActionMessages);
    s.joins = statistic(Statistic::Joins);
    s.leaves = statistic(Statistic::Leaves);
    s.highlightMessages = statistic(Statistic::HighlightMessages);
    s.unreadMessages = statistic(Statistic::UnreadMessages);
    s.unreadHighlights = statistic(Statistic::UnreadHighlights);
    s.lastMessageType = statistic(Statistic::LastMessageType);
    s.lastMessageTime = m_lastMessageTime.load(std::memory_order_relaxed);
    return s;
}

quint32 QRContext::statistic(Statistic field) const
{
    return m_stats[std::size_t(field)].load(std::memory_order_relaxed);
}

void QRContext::setStatistic(Statistic field, quint32 value)
{
    m_stats[std::size_t(field)].store(value, std::memory_order_relaxed);
}

quint32 QRContext::increaseStatistic(Statistic field, quint32 by)
{
    return m_stats[std::size_t(field)].fetch_add(by, std::memory_order_relaxed) + by;
}

bool QRContext::lowerStatistic(Statistic field)
{
    std::atomic<quint32>& counter = m_stats[std::size_t(field)];
    quint32 value = counter.load(std::memory_order_relaxed);
    while (value > 0) {
        if (counter.compare_exchange_weak(value, value - 1, std::memory_order_relaxed))
            return true;
    }
    return false;
}

void QRContext::setJoinTime(qint64 seconds, qint32 microseconds)
{
    m_joinTimeMicroseconds.store(seconds * 1000000 + microseconds, std::memory_order_relaxed);
}

void QRContext::setLastMessageTime(qint32 seconds)
{
    m_lastMessageTime.store(seconds, std::memory_order_relaxed);
}

// --- Crypt engine ----------------------------------------------------------------------------

std::shared_ptr<QRCryptEngine> QRContext::cryptEngine() const
{
    QMutexLocker lock(&m_mutex);
    return m_cryptEngine;
}

void QRContext::setCryptEngine(std::shared_ptr<QRCryptEngine> engine)
{
    // Keys are encrypted for storage before the lock is taken: the first use derives the
    // storage key, which takes a while.
    std::optional<QString> encodingKey;
    std::optional<QString> decodingKey;
    if (engine) {
        const QRCryptManager& manager = QRCryptManager::sharedCryptManager();
        encodingKey = manager.cryptString(engine->encodingKey(), true);
        if (encodingKey && engine->decodingKey() != engine->encodingKey())
            decodingKey = manager.cryptString(engine->decodingKey(), true);
    }
    std::shared_ptr<QRCryptEngine> previous;
    QMutexLocker lock(&m_mutex);
    previous = std::exchange(m_cryptEngine, std::move(engine));
    m_hasCryptEngine.store(m_cryptEngine != nullptr, std::memory_order_release);
    // All three go first, so nothing of a previous engine (its decoding key above all) survives
    // next to the new one.
    m_container.remove(QRCryptEngineName);
    m_container.remove(QRCryptEngineEncodingKey);
    m_container.remove(QRCryptEngineDecodingKey);
    if (!m_cryptEngine || !encodingKey)
        return;
    m_container.insert(QRCryptEngineName, m_cryptEngine->engineName());
    m_container.insert(QRCryptEngineEncodingKey, *encodingKey);
    if (decodingKey)
        m_container.insert(QRCryptEngineDecodingKey, *decodingKey);
}
