/*
 * Shows the raw lines of one connection in a window, received ones marked "<--" and sent ones
 * "-->". A wire tap listener queues decoded lines under a mutex on whatever thread delivers them,
 * and a timer makes flush() sort and print them on the main thread. A log opened without a
 * connection stays unbound until belongs() ties it to the first one with traffic that no other log
 * has. Open windows are listed in openLogs(), which the constructor and destructor keep up to
 * date.
 */
#include "QRRawLogController.h"
#include "QuorConnectionController.h"
#include "QRServices.h"
#include "QRWindowOpeners.h"

#include "IRCConnection.h"
#include "QRWireTap.h"
#include "TextCodec.h"
#include "QRCloseShortcut.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Holds plain pointers and owns nothing: each log adds itself when built and removes itself when
// destroyed.
QList<QRRawLogController*>& openLogs()
{
    static QList<QRRawLogController*> logs;
    return logs;
}

// The key a log binds by: the profile, or the connection itself for a one-off one.
bool sameBinding(const QRRawLogController* log, qlonglong profileID, const QString& contextID,
                 const QString& logContextID)
{
    if (!log->isBound())
        return false;
    if (profileID != log->associatedProfileID())
        return false;
    // Two connections of profile 7 share a log whatever their context IDs. With profile 0 on both
    // sides the IDs must be equal, so one-off connections stay apart.
    return profileID != 0 || contextID == logContextID;
}

// The Window menu's Raw Log, the log of the current connection; logs find connections in the
// connection list the application registers in QRServices.
const QRRegistration registration([](const QRRegistration::Context&) -> QRRegistration::Undo {
    // The current connection is looked up at each click. If there is none, the cast gives null and
    // an unbound log opens.
    return QRWindowOpeners::add(
        QStringLiteral("rawLogWindow"), QRRawLogController::tr("&Raw Log"), QRWindowOpeners::RawLogPlace, [] {
            if (QuorConnectionController* connections = QRServices::get<QuorConnectionController>())
                QRRawLogController::openForConnection(qobject_cast<IRCConnection*>(connections->currentConnection()));
        });
});

} // namespace

QRRawLogController* QRRawLogController::rawLogForConnection(IRCConnection* connection)
{
    if (!connection)
        return nullptr;
    for (QRRawLogController* log : openLogs())
        if (sameBinding(log, connection->profileID(), connection->stringContextID(), log->m_contextID))
            return log;
    return nullptr;
}

QRRawLogController* QRRawLogController::openForConnection(IRCConnection* connection)
{
    QRRawLogController* log = rawLogForConnection(connection);
    if (!log)
        log = new QRRawLogController(connection);
    log->show();
    log->raise();
    log->activateWindow();
    return log;
}

QRRawLogController::QRRawLogController(IRCConnection* connection) : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("rawLog"));
    QRCloseShortcut::install(this);
    // Closing destroys the window, which also takes it out of openLogs() and stops its listener.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Raw log"));
    resize(640, 420);
    m_rawlogView = new QPlainTextEdit(this);
    m_rawlogView->setObjectName(QStringLiteral("rawLogText"));
    m_rawlogView->setReadOnly(true);
    m_rawlogView->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Past this count the document drops its oldest lines by itself.
    m_rawlogView->setMaximumBlockCount(MaximumLines);
    m_rawlogView->setUndoRedoEnabled(false);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_rawlogView->setFont(fixed);
    auto* buttons = new QDialogButtonBox;
    QPushButton* clear = buttons->addButton(tr("Clear"), QDialogButtonBox::ResetRole);
    clear->setObjectName(QStringLiteral("rawLogClear"));
    QPushButton* done = buttons->addButton(tr("Done"), QDialogButtonBox::AcceptRole);
    done->setObjectName(QStringLiteral("rawLogDone"));
    connect(clear, &QPushButton::clicked, this, &QRRawLogController::clearAction);
    connect(done, &QPushButton::clicked, this, &QWidget::close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_rawlogView, 1);
    layout->addWidget(buttons);

    if (connection)
        bindTo(connection);
    m_flushTimer = new QTimer(this);
    m_flushTimer->setInterval(FlushIntervalMs);
    connect(m_flushTimer, &QTimer::timeout, this, &QRRawLogController::flush);
    m_flushTimer->start();
    openLogs().append(this);
    // Connection threads only queue the line; the main thread decides where it goes.
    m_tapID = QRWireTap::addListener([this](const QRWireTap::Line& line) {
        // Decoding happens before the lock is taken, so the mutex is held just for the append.
        Pending pending{line.contextID, line.direction == QRWireTap::Direction::Received,
                        TextCodec::decodeWithFallback(line.bytes, line.encoding)};
        QMutexLocker lock(&m_pendingMutex);
        m_pending.append(std::move(pending));
    });
}

// The listener captures this, so it has to be removed before the queue and its mutex are
// destroyed.
QRRawLogController::~QRRawLogController()
{
    // Once removed, no connection thread is inside the listener any more.
    QRWireTap::removeListener(m_tapID);
    openLogs().removeAll(this);
}

// The connection must not be null. The profile and context ID are copied, so the log keeps no
// pointer to the connection.
void QRRawLogController::bindTo(IRCConnection* connection)
{
    m_bound = true;
    m_profileID = connection->profileID();
    m_contextID = connection->stringContextID();
    // A profile is known by its name; one without a name (a quick connection) by its server.
    const QString name = connection->attribute(QStringLiteral("ConnectionName")).toString();
    setWindowTitle(tr("Raw log (%1)").arg(name.isEmpty() ? connection->realIRCHostName() : name));
}

// Decides once per context ID and remembers the answer in m_belongs. An unknown connection gives
// false without an entry, which is how flush() tells "not yet" from "no".
bool QRRawLogController::belongs(const QString& contextID)
{
    auto known = m_belongs.constFind(contextID);
    if (known != m_belongs.constEnd())
        return *known;
    QuorConnectionController* connections = QRServices::get<QuorConnectionController>();
    IRCConnection* connection = connections ? connections->connectionWithID(contextID) : nullptr;
    if (!connection)
        return false; // not decided: a later flush may find it
    if (!m_bound) {
        // Binds to the first connection that has no log of its own yet.
        if (rawLogForConnection(connection))
            return m_belongs[contextID] = false;
        bindTo(connection);
    }
    return m_belongs[contextID] = sameBinding(this, connection->profileID(), contextID, m_contextID);
}

void QRRawLogController::flush()
{
    // Held lines are older than the queued ones, so they go first to keep the order of arrival.
    QList<Pending> lines = std::exchange(m_held, {});
    {
        QMutexLocker lock(&m_pendingMutex);
        lines.append(std::move(m_pending));
        m_pending.clear();
    }
    if (lines.isEmpty())
        return;
    QStringList shown;
    for (Pending& line : lines) {
        // A line of an undecided connection waits for the next flush; once MaximumHeldLines are
        // waiting, further ones are dropped.
        if (belongs(line.contextID))
            shown.append((line.received ? QStringLiteral("<-- ") : QStringLiteral("--> ")) + line.text);
        else if (!m_belongs.contains(line.contextID) && m_held.size() < MaximumHeldLines)
            m_held.append(std::move(line));
    }
    if (shown.isEmpty())
        return;
    QScrollBar* bar = m_rawlogView->verticalScrollBar();
    // Read before inserting, because new text moves the maximum.
    const bool atEnd = bar->value() == bar->maximum();
    const int kept = bar->value();
    // Only the last lines that the log keeps are worth laying out.
    if (shown.size() > MaximumLines)
        shown = shown.mid(shown.size() - MaximumLines);
    // A cursor of its own leaves the user's selection alone.
    QTextCursor end(m_rawlogView->document());
    end.movePosition(QTextCursor::End);
    end.beginEditBlock();
    for (const QString& text : shown) {
        // An empty document already has one block, so the first line needs no new one.
        if (!m_rawlogView->document()->isEmpty())
            end.insertBlock();
        end.insertText(text);
    }
    end.endEditBlock();
    if (atEnd)
        bar->setValue(bar->maximum());
    else
        bar->setValue(qMin(kept, bar->maximum()));
}

void QRRawLogController::clearAction()
{
    // Empties the view alone; lines still queued or held appear at a later flush.
    m_rawlogView->clear();
}
