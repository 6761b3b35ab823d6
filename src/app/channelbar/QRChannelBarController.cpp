#include "QRChannelBarController.h"

#include "IRCChannel.h"
#include "IRCConnection.h"
#include "NotificationCenter.h"
#include "QRBarView.h"
#include "QRChanSplitGrip.h"
#include "QRChanSplitView.h"
#include "QRContext.h"
#include "QRLagMeterModeView.h"
#include "QRLineSplitView.h"
#include "QRMainSplitView.h"
#include "QRScriptHost.h"
#include "QRUCButton.h"

#include <QInputDialog>
#include <QPainter>
#include <QPainterPath>

namespace {

const QString ChannelModeLetters = QStringLiteral("tnsipm");
const QString UserModeLetters = QStringLiteral("iwso");

} // namespace

// The lock disc: open while the channel's text is not encrypted, closed while it is.
QPixmap QRChannelBarController::lockImage(bool locked)
{
    QPixmap image(13, 13);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = locked ? QColor::fromRgbF(0.25f, 0.25f, 0.25f, 0.8f) : QColor::fromRgbF(0.3f, 0.3f, 0.3f, 0.4f);
    painter.setPen(QPen(color, 1.6));
    QPainterPath shackle;
    shackle.moveTo(4, 6);
    shackle.lineTo(4, 4);
    shackle.arcTo(QRectF(4, 1, 5, 5), 180, -180);
    shackle.lineTo(9, locked ? 6 : 4);
    painter.drawPath(shackle);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(2.5, 6, 8, 6), 1.5, 1.5);
    return image;
}

QRChannelBarController::QRChannelBarController(CurrentContext currentContext,
                                               std::function<QRContext*()> lagConnection, ScriptHost scripts,
                                               QObject* parent)
    : QObject(parent),
      m_currentContext(std::move(currentContext)),
      m_scripts(std::move(scripts)),
      m_chanModes(new QRLagMeterModeView(std::move(lagConnection))),
      m_barView(new QRBarView(m_chanModes)),
      m_userModes(new QRModeView),
      m_ucButton(new QRUCButton)
{
    m_chanModes->setObjectName(QStringLiteral("QRChannelModeView"));
    m_chanModes->addImage(lockImage(false), lockImage(true));
    for (QChar letter : QStringLiteral("tnsipmkl"))
        m_chanModes->addDiscWithCharacter(letter);
    connect(m_chanModes, &QRModeView::modeClicked, this, &QRChannelBarController::channelMode);

    m_userModes->setObjectName(QStringLiteral("QRUserModeView"));
    for (QChar letter : QStringLiteral("aiwso"))
        m_userModes->addDiscWithCharacter(letter);
    m_userModes->setToolTip(
        tr("Your user modes:\na = away\ni = invisible\nw = wallops\ns = server notices\no = operator"));
    connect(m_userModes, &QRModeView::modeClicked, this, &QRChannelBarController::userMode);
    connect(m_ucButton, &QToolButton::clicked, this, &QRChannelBarController::userCommandsClicked);

    NotificationCenter* center = NotificationCenter::defaultCenter();
    center->addObserver(this, IRCChannel::ChannelModeDidChange, nullptr, [this](const Notification& n) {
        if (n.object && n.object == m_currentContext())
            refreshChanAttributeDisc();
    });
    center->addObserver(this, IRCConnection::YourModeDidChange, nullptr, [this](const Notification& n) {
        if (n.object && n.object == currentConnection())
            refreshUserAttributeDisc();
    });
}

QRChannelBarController::~QRChannelBarController()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
    // Views never placed in a window are still ours.
    for (QWidget* view : {static_cast<QWidget*>(m_barView), static_cast<QWidget*>(m_userModes),
                          static_cast<QWidget*>(m_ucButton)}) {
        if (view && !view->parent())
            delete view;
    }
}

QRMainSplitView* QRChannelBarController::buildSplitViews(QWidget* outline, QWidget* messages, QWidget* usersPane,
                                                         QWidget* inputBar)
{
    m_chanSplit = new QRChanSplitView;
    m_chanSplit->addWidget(messages);
    m_chanSplit->addWidget(usersPane);
    m_chanSplit->setStretchFactor(0, 1);
    m_chanSplit->setSizes({760, 160});
    m_grip = new QRChanSplitGrip(m_chanSplit);

    m_lineSplit = new QRLineSplitView;
    m_lineSplit->addWidget(m_chanSplit);
    m_lineSplit->addWidget(inputBar);
    m_lineSplit->setStretchFactor(0, 1);
    m_lineSplit->setStretchFactor(1, 0);

    m_mainSplit = new QRMainSplitView(m_barView);
    outline->setMinimumHeight(1);
    m_mainSplit->addWidget(outline);
    m_mainSplit->addWidget(m_lineSplit);
    m_mainSplit->setStretchFactor(0, 0);
    m_mainSplit->setStretchFactor(1, 1);
    m_lineSplit->setMinimumHeight(190);
    m_mainSplit->setSizes({140, 480});
    return m_mainSplit;
}

IRCChannel* QRChannelBarController::currentChannel() const
{
    auto* channel = qobject_cast<IRCChannel*>(m_currentContext());
    return channel && !channel->isQuery() ? channel : nullptr;
}

IRCConnection* QRChannelBarController::currentConnection() const
{
    QRContext* context = m_currentContext();
    if (auto* channel = qobject_cast<IRCChannel*>(context))
        return channel->connection();
    return qobject_cast<IRCConnection*>(context);
}

void QRChannelBarController::contextDidChange(QRContext* context)
{
    Q_UNUSED(context);
    refreshChanAttributeDisc();
    refreshUserAttributeDisc();
    m_chanModes->showConnection(currentConnection());
}

// The lock, t, n, s, i, p, m, k and l discs, from the channel's getters (each a copy taken under
// its lock); all dark and disabled for anything but a channel.
void QRChannelBarController::refreshChanAttributeDisc()
{
    IRCChannel* channel = currentChannel();
    m_chanModes->setEnabled(channel != nullptr);
    if (!channel) {
        m_chanModes->clearModes();
        return;
    }
    const bool states[] = {channel->cryptEngine() != nullptr,
                           channel->topicOnlyOperator(),
                           !channel->outMessagesChannel(),
                           channel->secretChannel(),
                           channel->inviteChannel(),
                           channel->privateChannel(),
                           channel->moderatedChannel(),
                           channel->keyedChannel(),
                           channel->maxUsers() > 0};
    for (int i = 0; i < int(std::size(states)); ++i)
        m_chanModes->setModeAtIndex(i, states[i]);
}

void QRChannelBarController::refreshUserAttributeDisc()
{
    IRCConnection* connection = currentConnection();
    const bool registered = connection && connection->status() == QRContext::stsR;
    m_userModes->setEnabled(registered);
    if (!registered) {
        m_userModes->clearModes();
        return;
    }
    const bool states[] = {connection->isAway(), connection->invisible(), connection->wallops(),
                           connection->notices(), connection->ircOperator()};
    for (int i = 0; i < int(std::size(states)); ++i)
        m_userModes->setModeAtIndex(i, states[i]);
}

void QRChannelBarController::channelMode(int index)
{
    IRCChannel* channel = currentChannel();
    IRCConnection* connection = channel ? channel->connection() : nullptr;
    if (!connection || index == QRModeView::NotFound)
        return;
    const bool on = m_chanModes->modeAtIndex(index);
    if (index == LockDisc) {
        Q_EMIT clientLine(tr("The channel attributes window is not available yet."));
    } else if (index <= ChannelModeLetters.size()) {
        connection->sendMODE(channel->contextName(),
                             (on ? QStringLiteral("-") : QStringLiteral("+")) + ChannelModeLetters.at(index - 1));
    } else if (index == KeyDisc) {
        askChannelKey(channel, on);
    } else if (index == LimitDisc) {
        askUsersLimit(channel);
    }
}

void QRChannelBarController::userMode(int index)
{
    IRCConnection* connection = currentConnection();
    if (!connection || connection->status() != QRContext::stsR || index == QRModeView::NotFound)
        return;
    const bool on = m_userModes->modeAtIndex(index);
    if (index == AwayDisc) {
        // Going away takes the default away message of the preferences.
        if (!on)
            connection->setAwayMessage(QString());
        connection->sendMarkAway(!on);
        return;
    }
    if (index - 1 < UserModeLetters.size())
        connection->sendMODE(connection->nickname(),
                             (on ? QStringLiteral("-") : QStringLiteral("+")) + UserModeLetters.at(index - 1));
}

QInputDialog* QRChannelBarController::ask(const QString& label, const QString& text)
{
    if (m_question && m_question->isVisible())
        return nullptr;
    auto* dialog = new QInputDialog(m_barView->window());
    dialog->setObjectName(QStringLiteral("QuorInputFieldSheet"));
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->setWindowTitle(QStringLiteral("Quor"));
    dialog->setLabelText(label);
    dialog->setTextValue(text);
    dialog->setWindowModality(Qt::WindowModal);
    m_question = dialog;
    return dialog;
}

// With the key disc lit the typed key takes the key off ("-k key"), otherwise it sets it.
void QRChannelBarController::askChannelKey(IRCChannel* channel, bool keyOn)
{
    QInputDialog* dialog = ask(tr("Enter the channel key:"), channel->channelKey());
    if (!dialog)
        return;
    QPointer<IRCChannel> guarded(channel);
    connect(dialog, &QInputDialog::textValueSelected, this, [guarded, keyOn](const QString& key) {
        const QString typed = key.trimmed();
        if (!guarded || typed.isEmpty() || !guarded->connection())
            return;
        guarded->connection()->sendMODE(guarded->contextName(), keyOn ? QStringLiteral("-k") : QStringLiteral("+k"),
                                        typed);
    });
    dialog->open();
}

void QRChannelBarController::askUsersLimit(IRCChannel* channel)
{
    QInputDialog* dialog = ask(tr("New users limit:"), QString::number(channel->maxUsers()));
    if (!dialog)
        return;
    QPointer<IRCChannel> guarded(channel);
    connect(dialog, &QInputDialog::textValueSelected, this, [this, guarded](const QString& text) {
        bool number = false;
        const int limit = text.trimmed().toInt(&number);
        if (!guarded || !guarded->connection())
            return;
        if (!number || limit < 0) {
            Q_EMIT clientLine(tr("The users limit must be a number."));
            return;
        }
        guarded->connection()->sendMODE(guarded->contextName(), QStringLiteral("+l"), QString::number(limit));
    });
    dialog->open();
}

void QRChannelBarController::userCommandsClicked()
{
    QRScriptHost* scripts = m_scripts ? m_scripts() : nullptr;
    QRContext* context = m_currentContext();
    const QString event = QStringLiteral("OnUserCommandsPopup");
    if (scripts && context && scripts->checkIfTriggeringEventForType(event))
        scripts->doEventForType(event, context, {});
}
