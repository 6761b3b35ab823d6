/*
 * Routes launch arguments, files and addresses by the launch stage, which is held by reference so
 * that every call sees its current state. handOver parks whole argument lists until the session is
 * loaded, and handOverWaiting replays them through the same method. Files are held back a second
 * time by openFiles while the launch lasts, until takeQueuedFiles empties that queue. attach must
 * come first, since opening uses its pointers.
 */
#include "QRHandedOver.h"

#include "IRCChannel.h"
#include "QRIRCURL.h"
#include "QuorConnectionController.h"
#include "QuorPreferences.h"
#include "QuorWindowController.h"
#include "SysLog.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>
#include <utility>

void QRHandedOver::attach(QuorPreferences* preferences, QuorConnectionController* connections,
                          QuorWindowController* windows, ScriptRunner runScript)
{
    m_preferences = preferences;
    m_connections = connections;
    m_windows = windows;
    m_runScript = std::move(runScript);
}

void QRHandedOver::handOver(const QStringList& arguments)
{
    // A quitting Quor takes no new work: what a second launch hands over now is not opened.
    if (m_stage.isQuitting()) {
        if (!arguments.isEmpty())
            SysLog::log(QStringLiteral("Quor: quitting; not opening what another launch handed over: %1")
                            .arg(arguments.join(u' ')));
        return;
    }
    if (!m_stage.sessionLoaded) {
        m_waitingArguments.append(arguments);
        return;
    }
    // Files are gathered and passed on as one list because openFiles replaces its queue during the
    // launch: given singly, a.qrs and b.qrs would leave just b.qrs.
    QStringList files;
    for (const QString& argument : arguments) {
        if (QRIRCURL::isIRCURL(argument))
            openURL(argument);
        else if (!argument.startsWith(QLatin1Char('-')))
            files << QFileInfo(argument).absoluteFilePath();
    }
    if (!files.isEmpty())
        openFiles(files);
    if (!m_stage.stillLaunching && m_windows)
        m_windows->showWindow();
}

void QRHandedOver::handOverWaiting()
{
    // The member is emptied before the loop, so a list that handOver parks again goes into a fresh
    // queue and not the one being walked.
    for (const QStringList& arguments : std::exchange(m_waitingArguments, {}))
        handOver(arguments);
}

void QRHandedOver::openFiles(const QStringList& paths)
{
    if (m_stage.isQuitting())
        return;
    if (m_stage.stillLaunching) {
        if (!paths.isEmpty())
            m_queuedFiles = paths;
        return;
    }
    for (const QString& path : paths) {
        // Only the last suffix counts: "a.b.QRS" runs, "a.qrs.txt" is passed over silently.
        if (QFileInfo(path).suffix().toLower() == QLatin1String("qrs"))
            m_runScript(path, currentConnectionOrChannel());
    }
}

QStringList QRHandedOver::takeQueuedFiles()
{
    return std::exchange(m_queuedFiles, {});
}

void QRHandedOver::openURL(const QString& text)
{
    if (m_stage.isQuitting())
        return;
    const QUrl url(text);
    if (!QRIRCURL::hasIRCScheme(url)) {
        // Any other address is the desktop's to open, with the user's handler for its scheme.
        if (url.isValid() && !url.scheme().isEmpty())
            QDesktopServices::openUrl(url);
        return;
    }
    const QRIRCURL::Defaults defaults{m_preferences->defaultNickname(), m_preferences->defaultUsername(),
                                      m_preferences->defaultRealname()};
    QString why;
    const QVariantMap profile = QRIRCURL::profileForURL(url, defaults, QRIRCURL::shippedServerGroups(), &why);
    // An empty profile is the refusal, with the reason in why; the address is shown without its
    // password.
    if (profile.isEmpty()) {
        m_windows->displayClientLine(QCoreApplication::translate("QRHandedOver", "Error: %1 cannot be opened: %2.")
                                         .arg(url.toDisplayString(QUrl::RemovePassword), why),
                                     nullptr);
        return;
    }
    m_connections->connectWithProfile(profile);
}

QRContext* QRHandedOver::currentConnectionOrChannel() const
{
    // The connection has precedence; the channel is used only when there is none.
    if (QRContext* connection = m_connections->currentConnection())
        return connection;
    return m_connections->currentChannel().get();
}
