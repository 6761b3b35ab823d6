/*
 * Builds the views around a channel's messages, nests them in three splitters and keeps two rows
 * of mode discs in step with the context shown. Updates come from contextDidChange after a switch
 * and from mode notifications, which count only when they concern the present context or its
 * connection. Clicks go the other way, to QRModeDiscs, with callbacks that open a question or emit
 * clientLine. The context is asked for at each use and not stored, so a switch leaves no stale
 * pointer here.
 */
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
#include "QRModeDiscs.h"
#include "QRScriptHost.h"
#include "QRUCButton.h"
#include "QRTextQuestion.h"


// Members are initialised in the order of their declaration, so m_chanModes must stay declared
// before m_barView, whose constructor uses it at once. currentContext must be callable, as it is
// called without a test; scripts may be empty.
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
    QRModeDiscs::addChannelDiscs(m_chanModes);
    connect(m_chanModes, &QRModeView::modeClicked, this, &QRChannelBarController::channelMode);

    QRModeDiscs::addUserDiscs(m_userModes);
    connect(m_userModes, &QRModeView::modeClicked, this, &QRChannelBarController::userMode);
    connect(m_ucButton, &QToolButton::clicked, this, &QRChannelBarController::userCommandsClicked);

    NotificationCenter* center = NotificationCenter::defaultCenter();
    // The null test matters: a notification without an object would otherwise match when no
    // context is shown.
    center->addObserver(this, IRCChannel::ChannelModeDidChange, nullptr, [this](const Notification& n) {
        if (n.object && n.object == m_currentContext())
            refreshChanAttributeDisc();
    });
    // User modes belong to the connection, so this compares with currentConnection and also
    // matches while one of its channels is shown.
    center->addObserver(this, IRCConnection::YourModeDidChange, nullptr, [this](const Notification& n) {
        if (n.object && n.object == currentConnection())
            refreshUserAttributeDisc();
    });
}

QRChannelBarController::~QRChannelBarController()
{
    // The observers' lambdas capture this, so they must be gone before the object is.
    NotificationCenter::defaultCenter()->removeObserver(this);
    // Views never placed in a window are still ours.
    for (QWidget* view : {static_cast<QWidget*>(m_barView), static_cast<QWidget*>(m_userModes),
                          static_cast<QWidget*>(m_ucButton)}) {
        // A view with a parent is deleted by that parent, and one already deleted reads as null
        // through its QPointer. The channel-mode view is not in the list because it is a child of
        // the bar.
        if (view && !view->parent())
            delete view;
    }
}

// The splitters become the parents of the widgets they are given, so the outline, messages, users
// pane and input bar then live and die with the returned view. That view has no parent until the
// caller places it. A further call would make new splitters and overwrite the pointers to these.
QRMainSplitView* QRChannelBarController::buildSplitViews(QWidget* outline, QWidget* messages, QWidget* usersPane,
                                                         QWidget* inputBar)
{
    m_chanSplit = new QRChanSplitView;
    m_chanSplit->addWidget(messages);
    m_chanSplit->addWidget(usersPane);
    // The stretch factors send extra room to the messages when the window grows, while the users
    // list, the input bar and the outline keep their sizes.
    m_chanSplit->setStretchFactor(0, 1);
    m_chanSplit->setSizes({760, 160});
    m_grip = new QRChanSplitGrip(m_chanSplit);

    m_lineSplit = new QRLineSplitView;
    m_lineSplit->addWidget(m_chanSplit);
    m_lineSplit->addWidget(inputBar);
    m_lineSplit->setStretchFactor(0, 1);
    m_lineSplit->setStretchFactor(1, 0);

    m_mainSplit = new QRMainSplitView(m_barView);
    // An explicit minimum overrides the widget's own size hint, so the divider can be dragged
    // almost to the top.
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
    // A query is an IRCChannel too but counts as no channel here, so the channel discs are given
    // null for it.
    return channel && !channel->isQuery() ? channel : nullptr;
}

// A channel answers its connection and a connection answers itself; any other context, or none,
// gives null.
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
    // Sets the meter at once for this connection. Later probes are matched against the
    // lagConnection callback instead, so the two have to agree for the meter to go on following
    // it.
    m_chanModes->showConnection(currentConnection());
}

void QRChannelBarController::refreshChanAttributeDisc()
{
    QRModeDiscs::showChannelModes(m_chanModes, currentChannel());
}

void QRChannelBarController::refreshUserAttributeDisc()
{
    IRCConnection* connection = currentConnection();
    // Unless the status is stsR the discs get null, the same as with no connection.
    QRModeDiscs::showUserModes(m_userModes, connection && connection->status() == QRContext::stsR ? connection : nullptr);
}

void QRChannelBarController::channelMode(int index)
{
    // The disc's state at the moment of the click goes along with its index. The current channel
    // may be null here, for instance when a query is shown.
    QRModeDiscs::channelDiscClicked(
        m_barView->window(), currentChannel(), index, m_chanModes->modeAtIndex(index),
        [this](const QString& label, const QString& offered, std::function<void(const QString&)> answered) {
            ask(label, offered, std::move(answered));
        },
        [this](const QString& text) { Q_EMIT clientLine(text); });
}

void QRChannelBarController::userMode(int index)
{
    QRModeDiscs::userDiscClicked(currentConnection(), index, m_userModes->modeAtIndex(index),
                                 [this](const QString& text) { Q_EMIT clientLine(text); });
}

void QRChannelBarController::ask(const QString& label, const QString& text,
                                 std::function<void(const QString&)> answered)
{
    // A click while a question is visible is dropped, not queued. Testing visibility as well as
    // the pointer lets a dialog that is closed but not yet deleted make way for a new one.
    if (m_question && m_question->isVisible())
        return;
    m_question = QRTextQuestion::open(m_barView->window(), label, text, this, std::move(answered));
}

void QRChannelBarController::userCommandsClicked()
{
    QRScriptHost* scripts = m_scripts ? m_scripts() : nullptr;
    QRContext* context = m_currentContext();
    const QString event = QStringLiteral("OnUserCommandsPopup");
    // Without a script host or a context the click does nothing, and the event is raised only when
    // the host's check for it succeeds.
    if (scripts && context && scripts->checkIfTriggeringEventForType(event))
        scripts->doEventForType(event, context, {});
}
