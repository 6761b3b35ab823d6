/*
 * Routes typed lines, clicked links and popup requests from the widgets to the scripts, the
 * connection or the desktop. The context is looked up through m_parts when a line or click
 * arrives, so it is the one current at that moment. Links of the topic and of the messages meet in
 * messageViewClickedOnLink, whose nick branch goes on to openNewQuery. The widgets must exist
 * before connectWidgets runs. Beyond m_parts, the only state kept is a guarded pointer to the last
 * warning.
 */
#include "QRMainTypedLines.h"

#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCControlCodes.h"
#include "IRCQuery.h"
#include "QRChannelBarController.h"
#include "QRChannelView.h"
#include "QRContext.h"
#include "QRDisplayRoad.h"
#include "QRMainContext.h"
#include "QRMainWindowParts.h"
#include "QRMessage.h"
#include "QRPopupMenuPresenter.h"
#include "QRScriptHost.h"
#include "QRTopicField.h"
#include "QRWindowInput.h"
#include "QuorConnectionController.h"
#include "QuorStylesColorsView.h"
#include "QuorTextView.h"
#include "QuorWindowController.h"

#include <QDesktopServices>
#include <QMainWindow>
#include <QMessageBox>
#include <QUrl>

QRMainTypedLines::QRMainTypedLines(QRMainWindowParts& parts) : m_parts(parts) {}

void QRMainTypedLines::connectWidgets()
{
    const QRMainWindowWidgets& widgets = m_parts.widgets;
    connect(widgets.channelBar, &QRChannelBarController::clientLine, this,
            [this](const QString& text) { displayClientLine(text, nullptr); });
    // A link in the topic opens as one in the messages does.
    connect(widgets.topic, &QRTopicField::linkClicked, this,
            [this](const QString& url) { messageViewClickedOnLink(url, true); });
    connect(widgets.channelView, &QRChannelView::linkClicked, this, &QRMainTypedLines::messageViewClickedOnLink);
    QRChannelView* view = widgets.channelView;
    connect(view, &QRChannelView::popupRequested, this,
            [this, view](const QString& event, const QStringList& params, const QPoint& at) {
                // The inner lambda holds event and params by reference, so it must run before
                // runClickHandler returns; a deferred call would need copies.
                QRPopupMenuPresenter::runClickHandler(at, [&] { messageViewPopup(event, params); },
                                                      view->standardMenuActions());
            });
}

void QRMainTypedLines::sendInputLine(const QString& line)
{
    if (line.isEmpty())
        return;
    QRWindowInput::handOff(m_parts.scripts(), m_parts.context->currentOrDefault(), line);
}

void QRMainTypedLines::inputLineReturned(const AttributedText& line)
{
    // Emptied before the line is handed on: text that running the line puts into the bar would be
    // wiped if this came after.
    m_parts.widgets.stylesColorsView->setString(QString());
    sendInputLine(QuorExtension::ircString(line));
}

void QRMainTypedLines::messageViewClickedOnLink(const QString& target, bool url)
{
    QRContext* context = m_parts.context->currentOrDefault();
    if (url) {
        QRScriptHost* scripts = m_parts.scripts();
        QRContext* connection = m_parts.connections->currentConnection();
        // The event goes to the current connection; the context shown stands in only when there is
        // no connection.
        QRContext* in = connection ? connection : context;
        const QString event = QStringLiteral("OnURLLinkClicked");
        // A true result from the handlers keeps the address from the desktop; with no handler for
        // the event, doEventForType is not called at all.
        if (scripts->checkIfTriggeringEventForType(event) && scripts->doEventForType(event, in, {target}))
            return;
        QDesktopServices::openUrl(QUrl(target));
        return;
    }
    // Null when a connection's own context is shown, so a channel or nick clicked there does
    // nothing.
    auto* channel = dynamic_cast<IRCChannel*>(context);
    IRCConnection* connection = channel ? channel->connection() : nullptr;
    if (!connection)
        return;
    // With "#help" clicked, JOIN is sent only if the connection has no such channel; one it
    // already has is neither joined again nor brought to the front.
    if (target.startsWith(QLatin1Char('#')) || target.startsWith(QLatin1Char('&'))) {
        if (!connection->channelWithName(target))
            connection->sendJOIN(target, QString(), JoinAsker::User);
        return;
    }
    openNewQuery(connection, target, nullptr);
}

IRCQuery* QRMainTypedLines::openNewQuery(IRCConnection* connection, const QString& nick, QWidget* parent)
{
    if (!connection || nick.isEmpty())
        return nullptr;
    // Case is ignored: with the nickname "Ann", a query to "ann" is refused too.
    if (nick.compare(connection->nickname(), Qt::CaseInsensitive) == 0) {
        auto* warning = new QMessageBox(QMessageBox::Warning, QuorWindowController::tr("Warning!"),
                                        QuorWindowController::tr("You may not send a message or open query to yourself!"),
                                        QMessageBox::Ok, parent ? parent : m_parts.widgets.window);
        warning->setObjectName(QStringLiteral("QuorWarningSheet"));
        warning->setWindowModality(Qt::WindowModal);
        warning->setAttribute(Qt::WA_DeleteOnClose);
        m_queryWarning = warning;
        // open() returns at once, so the caller gets null while the warning still shows. Closing
        // deletes the box, which resets m_queryWarning to null.
        warning->open();
        return nullptr;
    }
    std::shared_ptr<IRCQuery> query = connection->queryWithName(nick);
    if (!query)
        query = connection->addQuery(nick);
    if (!query)
        return nullptr;
    // The query is opened to be written in: the keys go to the input line, not to the list or
    // the text that was clicked.
    m_parts.context->toggle(query.get());
    m_parts.widgets.stylesColorsView->textView()->setFocus(Qt::OtherFocusReason);
    // The caller gets no ownership: the query lives only as long as a shared_ptr elsewhere holds
    // it.
    return query.get();
}

QMessageBox* QRMainTypedLines::queryWarning() const
{
    return m_queryWarning;
}

void QRMainTypedLines::messageViewPopup(const QString& event, const QStringList& params)
{
    QRScriptHost* scripts = m_parts.scripts();
    if (scripts->checkIfTriggeringEventForType(event))
        scripts->doEventForType(event, m_parts.context->currentOrDefault(), params);
}

void QRMainTypedLines::displayClientLine(const QString& text, QRContext* context)
{
    if (text.isEmpty())
        return;
    m_parts.road->messageNeedDisplay(context, QRMessage::make(text, QString(), QRMessage::Client));
}
