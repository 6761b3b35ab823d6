/*
 * Turns clicks on the nick button and the topic field into questions, and the answers into NICK
 * and TOPIC. Both paths check the current context, get a dialog from one shared helper, connect
 * their own answer handler and only then open it. Opening does not block, so the connection or
 * channel can disappear before the answer; guarded pointers let the handlers notice that.
 */
#include "QRMainWindowActions.h"

#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCUser.h"
#include "QuorWindowController.h"

#include <QEvent>
#include <QInputDialog>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>

namespace {

// A channel stands for its connection, and any other context that is not a connection gives null,
// as does a connection in another state.
IRCConnection* registeredConnectionOf(QRContext* context)
{
    auto* connection = qobject_cast<IRCConnection*>(context);
    if (auto* channel = qobject_cast<IRCChannel*>(context))
        connection = channel->connection();
    return connection && connection->status() == QRContext::stsR ? connection : nullptr;
}

} // namespace

QRMainWindowActions::QRMainWindowActions(QuorWindowController* windows, QObject* parent)
    : QObject(parent), m_windows(windows)
{
    connect(windows->nickButton(), &QPushButton::clicked, this, &QRMainWindowActions::changeNickAction);
    // The field's mouse events reach eventFilter through this; a click there is not a signal of
    // the button's kind.
    windows->topicField()->installEventFilter(this);
}

bool QRMainWindowActions::eventFilter(QObject* watched, QEvent* event)
{
    // The event is not consumed: it goes on to the base class, so the field still handles the
    // release itself.
    if (watched == m_windows->topicField() && event->type() == QEvent::MouseButtonRelease)
        chanTopicAction();
    return QObject::eventFilter(watched, event);
}

// Returns a dialog that is prepared but not open, or null while another question is visible. The
// dialog deletes itself when finished, which also clears the guarded m_question.
QInputDialog* QRMainWindowActions::ask(const QString& label, const QString& text)
{
    // One question at a time.
    if (m_question && m_question->isVisible())
        return nullptr;
    auto* dialog = new QInputDialog(m_windows->window());
    dialog->setObjectName(QStringLiteral("QuorInputFieldSheet"));
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->setWindowTitle(QStringLiteral("Quor"));
    dialog->setLabelText(label);
    dialog->setTextValue(text);
    dialog->setWindowModality(Qt::WindowModal);
    m_question = dialog;
    return dialog;
}

void QRMainWindowActions::changeNickAction()
{
    QPointer<IRCConnection> connection = registeredConnectionOf(m_windows->currentContext());
    if (!connection)
        return;
    QInputDialog* dialog = ask(tr("Enter your nick"), connection->nickname());
    if (!dialog)
        return;
    connect(dialog, &QInputDialog::textValueSelected, this, [this, connection](const QString& entry) {
        // Blanks around the nick are dropped first, so " bob " is sent as "bob", while "bob smith"
        // is refused below.
        const QString nick = entry.trimmed();
        if (nick.isEmpty() || !connection)
            return;
        // The server would take the first word only: say so instead of renaming to half a nick.
        if (nick.contains(QLatin1Char(' '))) {
            m_windows->displayClientLine(tr("Error: a nick cannot contain blanks."), connection);
            return;
        }
        connection->sendNICK(nick);
    });
    dialog->open();
}

void QRMainWindowActions::chanTopicAction()
{
    QPointer<IRCChannel> channel = qobject_cast<IRCChannel*>(m_windows->currentContext());
    // A query has no topic to set, and a channel whose connection is not registered cannot send
    // one.
    if (!channel || channel->isQuery() || !registeredConnectionOf(channel))
        return;
    QInputDialog* dialog = ask(tr("Topic for the channel %1").arg(channel->contextName()), channel->topic());
    if (!dialog)
        return;
    // Only the guarded channel is captured; its connection is fetched at answer time, so a channel
    // that has gone ends the handler quietly.
    connect(dialog, &QInputDialog::textValueSelected, this, [channel](const QString& topic) {
        IRCConnection* connection = channel ? channel->connection() : nullptr;
        if (!connection)
            return;
        // An emptied field clears the topic ("TOPIC #c" alone would only ask for it).
        if (topic.isEmpty())
            connection->sendCommand(QStringLiteral("TOPIC %1 :").arg(channel->contextName()));
        else
            connection->sendTOPIC(channel->contextName(), topic);
    });
    dialog->open();
}

