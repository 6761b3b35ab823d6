/*
 * Carries requests of the script layer to the windows, sheets and DCC services, and brings the
 * answers back. Questions with a direct result run on the main thread while the caller waits, and
 * their result keeps its empty or false start value if the work is not run. Panels are queued
 * instead: the call returns true once the request is posted, and the answer arrives later through
 * a callback or by running the script code passed in. Since windows and sheets may be gone by
 * then, the queued work looks them up again. registerShared must be called before the script layer
 * can find this object through the two shared pointers.
 */
#include "QRScriptUIServices.h"

#include "DCCStatusMonitor.h"
#include "IRCConnection.h"
#include "QRScriptDCCServices.h"
#include "QRScriptHost.h"
#include "QuorConnectionController.h"
#include "QRSheetServices.h"
#include "QRUsersTable.h"

#include "IRCChannel.h"
#include "IRCUser.h"
#include "NotificationCenter.h"
#include "QRContext.h"
#include "QRSMWindowController.h"
#include "QuorThread.h"
#include "QuorWindowController.h"
#include "QRMainThreadCheck.h"

#include <QApplication>
#include <QFileInfo>
#include <QMainWindow>
#include <QThread>

QRScriptUIServices::QRScriptUIServices(QuorWindowController* windows, std::function<void()> quit, QObject* parent)
    : QObject(parent), m_windows(windows), m_quit(std::move(quit))
{
}

QRScriptUIServices::~QRScriptUIServices()
{
    // The two registrations are checked separately, since either may have been replaced by another
    // object in the meantime.
    if (QRScriptWindowServices::shared() == this)
        QRScriptWindowServices::setShared(nullptr);
    if (QRCommandServices::shared() == this)
        QRCommandServices::setShared(nullptr);
}

void QRScriptUIServices::registerShared()
{
    QRScriptWindowServices::setShared(this);
    QRCommandServices::setShared(this);
}

bool QRScriptUIServices::runOnMainThread(const std::function<void()>& work)
{
    return QRMainThreadCheck::runOnThreadOf(this, work);
}

// --- QRScriptWindowServices -------------------------------------------------------------------

std::optional<QString> QRScriptUIServices::inputText(const QString& title, const QString& initialText)
{
    // Stays without a value when the work is not run or no sheet services exist, which differs
    // from an empty text as an answer.
    std::optional<QString> typed;
    runOnMainThread([&] { typed = runInputWindow(title, initialText); });
    return typed;
}

std::optional<QString> QRScriptUIServices::runInputWindow(const QString& title, const QString& initialText)
{
    if (!QRMainThreadCheck::onMainThread("QRScriptUIServices::inputText"))
        return std::nullopt;
    QRSheetServices* sheets = QRSheetServices::shared();
    if (!sheets)
        return std::nullopt;
    // The question belongs to the window the user is working in. The main window is the fallback
    // when no window of the application is active.
    QWidget* keyWindow = QApplication::activeWindow();
    QWidget* parent = keyWindow ? keyWindow : (m_windows ? m_windows->window() : nullptr);
    return sheets->runTextQuestion(parent, title, initialText);
}

std::optional<bool> QRScriptUIServices::selectedUserIsAway()
{
    // Three results are possible: true, false, and no value when the current context is not a
    // channel, no user is selected or the nick is not found in the channel.
    std::optional<bool> away;
    runOnMainThread([&] {
        if (!m_windows || !QRMainThreadCheck::onMainThread("QRScriptUIServices::selectedUserIsAway"))
            return;
        auto* channel = qobject_cast<IRCChannel*>(m_windows->currentContext());
        const QStringList selected = m_windows->usersTable()->nickOfSelectedUsers();
        if (!channel || selected.isEmpty())
            return;
        // With several users selected, just the first one counts: for "anna" and "bob" the answer
        // is about "anna".
        const QString nick = selected.first();
        if (const std::optional<IRCUser> user = channel->userSnapshotWithName(nick))
            away = user->away();
    });
    return away;
}

bool QRScriptUIServices::openScriptWindow(QRContext* context, const std::optional<QRect>& frame, bool miniaturize)
{
    bool opened = false;
    // The context can be destroyed before the main thread gets to the work; no window is made then
    // and the result stays false.
    QPointer<QRContext> held(context);
    runOnMainThread([&] {
        if (!held || !QRMainThreadCheck::onMainThread("QRScriptUIServices::openScriptWindow"))
            return;
        auto* window = new QRSMWindowController(held, m_windows);
        // Geometry is set before the window is shown, so it appears in its place. Without a frame
        // the window keeps the size and position it was made with.
        if (frame) {
            window->resize(frame->size());
            window->move(frame->topLeft());
        }
        if (miniaturize)
            window->showMinimized();
        else
            window->show();
        opened = true;
    });
    return opened;
}

// --- QRCommandServices ------------------------------------------------------------------------

// The DCC side runs the chats: it answers for them.
bool QRScriptUIServices::isDCCChat(const QRContext* context) const
{
    // Asked directly on the caller's thread, without a hop to the main thread. While no DCC
    // services are registered, the answer is false.
    QRScriptDCCServices* dcc = QRScriptDCCServices::shared();
    return dcc && dcc->isChat(context);
}

bool QRScriptUIServices::isDCCChatConnected(const QRContext* context) const
{
    QRScriptDCCServices* dcc = QRScriptDCCServices::shared();
    return dcc && dcc->chatIsConnected(context);
}

bool QRScriptUIServices::sendDCCChatMessage(QRContext* context, const QString& text)
{
    QRScriptDCCServices* dcc = QRScriptDCCServices::shared();
    return dcc && dcc->sendChatMessage(context, text);
}

IRCConnection* QRScriptUIServices::chosenConnection(int connectionID, const QString& what) const
{
    // The user may leave a panel open for long, so the connection is looked up by its id when the
    // answer comes, not kept as a pointer. One that still exists but is no longer registered
    // counts as closed.
    QuorConnectionController* registry = QuorConnectionController::sharedConnectionController();
    IRCConnection* connection = registry ? registry->connectionWithID(QString::number(connectionID)) : nullptr;
    if (!connection || !connection->isRegistered()) {
        if (m_windows)
            m_windows->displayClientLine(tr("The connection chosen for the %1 was closed meanwhile: nothing was done.").arg(what),
                                         nullptr);
        return nullptr;
    }
    return connection;
}

bool QRScriptUIServices::dccChatPanel(const QString& nick, int connectionID, const QString& code)
{
    // False tells the caller at once that no panel can appear. True means just that it was
    // requested: the user may still cancel, and code then never runs.
    if (!QRSheetServices::shared())
        return false;
    // Queued even from the main thread, so the calling script does not wait for the panel. The
    // arguments are captured by copy because the caller's references may be gone when this runs.
    QMetaObject::invokeMethod(this, [this, nick, connectionID, code] {
        QRSheetServices* sheets = QRSheetServices::shared();
        if (!m_windows || !sheets)
            return;
        sheets->askDCCChat(m_windows->window(), nick, connectionID, this, [this, code](const QRSheetServices::DCCChatAnswer& answer) {
            IRCConnection* connection = chosenConnection(answer.connectionID, tr("DCC chat"));
            // The answer becomes the parameters of code: first the nick, then "1" or "0" for SSL.
            // The window and its script host are checked again, as time has passed since the panel
            // opened.
            if (connection && m_windows && m_windows->scriptHost())
                m_windows->scriptHost()->parseCommandBuffer(code, connection,
                                                            {answer.nick, answer.useSSL ? QStringLiteral("1") : QStringLiteral("0")});
        });
    }, Qt::QueuedConnection);
    return true;
}

bool QRScriptUIServices::dccSendPanel(const QString& nick, const QString& directory, int connectionID, const QString& code)
{
    if (!QRSheetServices::shared())
        return false;
    QMetaObject::invokeMethod(this, [this, nick, directory, connectionID, code] {
        QRSheetServices* sheets = QRSheetServices::shared();
        if (!m_windows || !sheets)
            return;
        sheets->askDCCSend(m_windows->window(), nick, directory, connectionID, this,
                           [this, code](const QRSheetServices::DCCSendAnswer& answer) {
            // A closed connection ends the send here, before the status window is opened or code
            // is run.
            IRCConnection* connection = chosenConnection(answer.connectionID, tr("DCC send"));
            if (!connection || !m_windows || !m_windows->scriptHost())
                return;
            if (answer.openVisor)
                DCCStatusMonitor::sharedDCCStatusMonitor()->open();
            const QFileInfo info(answer.file);
            // The order of these parameters is what code relies on: nick, absolute path, size in
            // bytes, buffer size, turbo, SSL. A file of 1500 bytes with buffer size 4096, turbo
            // off and SSL on gives "1500", "4096", "0", "1" after the path. The size is held at 0
            // or above before it becomes unsigned, where a negative value would turn into a huge
            // number.
            m_windows->scriptHost()->parseCommandBuffer(
                code, connection,
                {answer.nick, info.absoluteFilePath(), QString::number(quint64(qMax<qint64>(0, info.size()))),
                 QString::number(answer.bufferSize), answer.turbo ? QStringLiteral("1") : QStringLiteral("0"),
                 answer.useSSL ? QStringLiteral("1") : QStringLiteral("0")});
        });
    }, Qt::QueuedConnection);
    return true;
}

bool QRScriptUIServices::chooseDCCSendFile(const DCCSendChoice& preset,
                                           std::function<void(const DCCSendChoice& choice, IRCConnection* connection)> chosen)
{
    if (!QRSheetServices::shared())
        return false;
    // When false was returned above, chosen is dropped without being called. Here it moves into
    // the queued work and is called on the panel's answer.
    QMetaObject::invokeMethod(this, [this, preset, chosen = std::move(chosen)] {
        QRSheetServices* sheets = QRSheetServices::shared();
        if (!m_windows || !sheets)
            return;
        // The panel opens with the caller's options already set. The directory is passed empty, as
        // the preset's own values do not supply one here.
        QRSheetServices::DCCSendPreset shown;
        shown.bufferSize = preset.bufferSize;
        shown.turbo = preset.turbo;
        shown.useSSL = preset.useSSL;
        shown.connectionRequired = preset.connectionRequired;
        sheets->askDCCSend(m_windows->window(), preset.nick, QString(), preset.connectionID, this,
                           [this, preset, chosen](const QRSheetServices::DCCSendAnswer& answer) {
            // A send that offers nothing over IRC goes without a connection when none is chosen.
            IRCConnection* connection = nullptr;
            // With connectionRequired false and id 0, chosen receives a null connection and has to
            // cope with it. With id 7 that has closed meanwhile, the console says so and chosen is
            // not called, even if no connection was required.
            if (preset.connectionRequired || answer.connectionID != 0) {
                connection = chosenConnection(answer.connectionID, tr("DCC send"));
                if (!connection)
                    return;
            }
            if (answer.openVisor)
                DCCStatusMonitor::sharedDCCStatusMonitor()->open();
            // The panel's answers over the preset; whether a connection is required stays.
            DCCSendChoice choice = preset;
            // Assigning through the base reference overwrites just the shared options and leaves
            // the members that DCCSendChoice adds.
            static_cast<QRDCCSendOptions&>(choice) = answer;
            chosen(choice, connection);
        }, shown);
    }, Qt::QueuedConnection);
    return true;
}

bool QRScriptUIServices::chooseFile(FilePanel kind, const QString& title, const QString& directory,
                                    std::function<void(const QString& path)> chosen, const QString& nameFilter)
{
    if (!QRSheetServices::shared())
        return false;
    // The path goes straight to chosen, with no connection involved. If the main window or the
    // sheets are gone when this runs, chosen is not called.
    QMetaObject::invokeMethod(this, [this, kind, title, directory, nameFilter, chosen = std::move(chosen)] {
        QRSheetServices* sheets = QRSheetServices::shared();
        if (m_windows && sheets)
            sheets->askFile(m_windows->window(), kind == FilePanel::Save, title, directory, this, chosen, nameFilter);
    }, Qt::QueuedConnection);
    return true;
}

void QRScriptUIServices::manualConnection()
{
    // On the main thread this runs before the call returns; from another thread it is queued and
    // the caller does not wait.
    QMetaObject::invokeMethod(this, [this] {
        if (!m_windows || !QRMainThreadCheck::onMainThread("QRScriptUIServices::manualConnection"))
            return;
        if (QRSheetServices* sheets = QRSheetServices::shared())
            sheets->manualConnection(m_windows->window());
    }, Qt::AutoConnection);
}

void QRScriptUIServices::terminateApplication()
{
    // Queued even from the main thread: the script that asked finishes first, and the shutdown
    // (which closes every connection and waits for their threads) never runs inside a script.
    QMetaObject::invokeMethod(this, [this] {
        // An empty quit function is allowed and makes the request do nothing.
        if (m_quit && QRMainThreadCheck::onMainThread("QRScriptUIServices::terminateApplication"))
            m_quit();
    }, Qt::QueuedConnection);
}
