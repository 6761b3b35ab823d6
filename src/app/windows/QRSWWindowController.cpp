#include "QRSWWindowController.h"

#include "IRCConnection.h"
#include "IRCQuery.h"
#include "NotificationCenter.h"
#include "QRDisplayRoad.h"
#include "QRMessage.h"
#include "QRPopupMenuPresenter.h"
#include "QRScriptHost.h"
#include "QRWindowInput.h"
#include "QRWindowMessageFilter.h"
#include "QuorConnectionController.h"
#include "QuorPreferences.h"
#include "QuorWindowController.h"
#include "QRModeView.h"
#include "QRTopicField.h"
#include "QRUsersTable.h"
#include "QRUsersTableModel.h"
#include "QRMainKeysForwarder.h"
#include "QuorStylesColorsView.h"
#include "QuorTextView.h"
#include "QRFramePacer.h"
#include "QRChannelView.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// How far below and right of the main window's corner a separate window opens; the room left on
// the screen for the frame a window manager puts around a window and for its title bar.
constexpr int CascadeOffset = 40;
constexpr int FrameRoom = 8;
constexpr int TitleRoom = 32;

bool isExactly(const QObject* object, const char* className)
{
    return object && qstrcmp(object->metaObject()->className(), className) == 0;
}

} // namespace

QRSWWindowController* QRSWWindowController::openForContext(QRContext* context, QuorWindowController* windows)
{
    auto* channel = qobject_cast<IRCChannel*>(context);
    if (!channel)
        return nullptr;
    QuorConnectionController* registry = QuorConnectionController::sharedConnectionController();
    IRCChannelPtr held = channel->isQuery() ? IRCChannelPtr(registry->queryWithID(channel->stringContextID()))
                                            : registry->channelWithID(channel->stringContextID());
    if (!held)
        return nullptr;
    auto* window = new QRSWWindowController(std::move(held), windows);
    // Below and right of the main window's corner, as a new document window opens, rather than
    // wherever the system puts a window without a place.
    const QWidget* main = windows ? windows->window() : nullptr;
    if (main && main->isVisible()) {
        window->placeAt(main->frameGeometry().topLeft() + QPoint(CascadeOffset, CascadeOffset));
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect room = screen->availableGeometry();
        window->placeAt(room.center() - QPoint(window->width() / 2, window->height() / 2));
    }
    window->show();
    window->raise();
    window->activateWindow();
    window->lineView()->setFocus();
    return window;
}

QRSWWindowController::QRSWWindowController(IRCChannelPtr channel, QuorWindowController* windows)
    : QWidget(nullptr, Qt::Window), m_channel(std::move(channel)), m_windows(windows)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("QuorChannelWindow"));
    setMinimumSize(MinimumWidth, MinimumHeight);
    setMaximumSize(MaximumWidth, MaximumHeight);
    resize(640, 420);
    // Painted at most once a frame, however fast lines and users come.
    new QRFramePacer(this);
    m_connection = m_channel->connection();
    // The window's own order: changes never reach the stored settings.
    m_usersTableSettings = QuorPreferences::sharedPreferences()->usersTableSettings();
    buildWindow();
    installNotifies();
    if (windows) {
        // The main controller goes last, at the end of the run: the windows go with it.
        connect(windows, &QObject::destroyed, this, [this] { delete this; });
    }

    setWindowTitle(m_channel->contextName());
    m_channelView->setContext(m_channel.get());
    connect(m_channel.get(), &QRContext::textBufferReplaced, this, [this] { m_channelView->setContext(m_channel.get()); });
    setTopicForChannel();
    validateInterface();
    reloadUsersTable();
}

void QRSWWindowController::placeAt(const QPoint& at)
{
    const QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen && m_windows && m_windows->window())
        screen = m_windows->window()->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen) {
        move(at);
        return;
    }
    // The window manager's frame is not known before the window is first shown: room is left
    // for a title bar above the window and a border around it.
    const QRect room = screen->availableGeometry().adjusted(FrameRoom, TitleRoom, -FrameRoom, -FrameRoom);
    resize(size().boundedTo(room.size()).expandedTo(minimumSize()));
    const int x = std::max(room.left(), std::min(at.x(), room.right() + 1 - width()));
    const int y = std::max(room.top(), std::min(at.y() + TitleRoom, room.bottom() + 1 - height()));
    move(x, y - TitleRoom);
}

QRSWWindowController::~QRSWWindowController()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
}

QuorTextView* QRSWWindowController::lineView() const
{
    return m_input->textView();
}

IRCConnection* QRSWWindowController::connection() const
{
    return m_connection;
}

// --- The window -------------------------------------------------------------------------------

void QRSWWindowController::buildWindow()
{
    m_channelView = QRWindowMessageFilter::makeMessageView();
    connect(m_channelView, &QRChannelView::linkClicked, this, &QRSWWindowController::messageViewClickedOnLink);
    connect(m_channelView, &QRChannelView::popupRequested, this,
            [this](const QString& event, const QStringList& params, const QPoint& at) {
                QRPopupMenuPresenter::runClickHandler(at, [&] { messageViewPopup(event, params); },
                                                      m_channelView->standardMenuActions());
            });

    // Resizing the window resizes the messages only: the users list and the input keep theirs.
    m_chanSplit = new QSplitter(Qt::Horizontal);
    m_chanSplit->setObjectName(QStringLiteral("chanSplitView"));
    m_chanSplit->setChildrenCollapsible(false);
    m_channelView->setMinimumWidth(100);
    m_chanSplit->addWidget(m_channelView);
    m_chanSplit->addWidget(buildUsersPane());
    m_chanSplit->setStretchFactor(0, 1);
    m_chanSplit->setStretchFactor(1, 0);
    m_chanSplit->setSizes({480, 150});

    auto* messageArea = new QWidget;
    messageArea->setMinimumHeight(50);
    auto* messageLayout = new QVBoxLayout(messageArea);
    messageLayout->setContentsMargins(0, 0, 0, 0);
    messageLayout->addWidget(buildTopicBar());
    messageLayout->addWidget(m_chanSplit, 1);

    m_lineSplit = new QSplitter(Qt::Vertical);
    m_lineSplit->setObjectName(QStringLiteral("lineSplitView"));
    m_lineSplit->setChildrenCollapsible(false);
    m_lineSplit->addWidget(messageArea);
    m_lineSplit->addWidget(buildInputBar());
    m_lineSplit->setStretchFactor(0, 1);
    m_lineSplit->setStretchFactor(1, 0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_lineSplit);
    // Typing into the messages types into the input line.
    QRMainKeysForwarder::install(m_channelView, lineView());
    setFocusProxy(lineView());

    // The window has no menu bar: the close items of the main window's File menu are here as
    // keys. Close leaves the channel (or closes the query), which closes the window with it.
    auto* closeChannel = new QAction(closeChannelTitle(), this);
    closeChannel->setObjectName(QStringLiteral("closeCurrentChannel"));
    closeChannel->setShortcuts(QKeySequence::Close);
    closeChannel->setShortcutContext(Qt::WindowShortcut);
    connect(closeChannel, &QAction::triggered, this, &QRSWWindowController::closeCurrentChannel);
    addAction(closeChannel);
    auto* closeConnection = new QAction(tr("Close Connection"), this);
    closeConnection->setObjectName(QStringLiteral("closeCurrentConnection"));
    closeConnection->setShortcut(QKeySequence(tr("Ctrl+Shift+W")));
    closeConnection->setShortcutContext(Qt::WindowShortcut);
    connect(closeConnection, &QAction::triggered, this, &QRSWWindowController::closeCurrentConnection);
    addAction(closeConnection);
}

// The topic (a click asks for a new one) and the channel's mode discs.
QWidget* QRSWWindowController::buildTopicBar()
{
    m_topic = new QRTopicField;
    connect(m_topic, &QRTopicField::clicked, this, &QRSWWindowController::chanTopicAction);
    connect(m_topic, &QRTopicField::linkClicked, this, [this](const QString& url) { messageViewClickedOnLink(url, true); });
    m_channelModes = new QRModeView;
    QRModeDiscs::addChannelDiscs(m_channelModes);
    connect(m_channelModes, &QRModeView::modeClicked, this, &QRSWWindowController::channelMode);
    auto* bar = new QWidget;
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_topic, 1);
    layout->addWidget(m_channelModes);
    return bar;
}

QWidget* QRSWWindowController::buildUsersPane()
{
    m_usersTable = new QRUsersTable;
    // Dragged users leave as their nicks, joined by ",".
    m_usersTable->setDragEnabled(true);
    m_usersTable->setDragDropMode(QAbstractItemView::DragOnly);
    connect(m_usersTable->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &QRSWWindowController::usersTableHeaderClicked);
    connect(m_usersTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &QRSWWindowController::usersTableSelectionDidChange);
    // The click's popup event fills the contextual menu, which is then shown where it was asked.
    connect(m_usersTable, &QRUsersTable::usersListPopupRequested, this, [this](const QPoint& at) {
        QRPopupMenuPresenter::runClickHandler(at, [this] { usersTableContextMenu(); },
                                              m_usersTable->standardMenuActions());
    });
    connect(m_usersTable, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        openNewQuery(index.data(QRUsersTableModel::NickRole).toString());
    });
    // The table's own header counts the users ("Users (n)").
    m_usersTable->setMinimumWidth(MinimumUsersWidth);
    return m_usersTable;
}

QWidget* QRSWWindowController::buildInputBar()
{
    auto* bar = new QWidget;
    bar->setMinimumHeight(MinimumInputHeight);
    auto* layout = new QVBoxLayout(bar);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* row = new QHBoxLayout;
    m_nickButton = new QPushButton;
    m_nickButton->setFlat(true);
    m_nickButton->setToolTip(tr("Click on your nick to change it"));
    connect(m_nickButton, &QPushButton::clicked, this, &QRSWWindowController::changeNickAction);
    m_yourAttrs = new QRModeView;
    QRModeDiscs::addUserDiscs(m_yourAttrs);
    connect(m_yourAttrs, &QRModeView::modeClicked, this, &QRSWWindowController::userMode);
    m_input = QRWindowInput::makeInputLine(m_channel.get(), [this](const QString& line) { sendInputLine(line); });
    row->addWidget(m_nickButton, 0, Qt::AlignBottom);
    row->addWidget(m_yourAttrs, 0, Qt::AlignBottom);
    row->addWidget(m_input, 1);
    layout->addLayout(row);
    layout->addStretch();
    return bar;
}

void QRSWWindowController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    setTopicForChannel();
}

// --- Notifications ----------------------------------------------------------------------------

void QRSWWindowController::observe(const QString& name, void (QRSWWindowController::*handler)(const Notification&))
{
    NotificationCenter::defaultCenter()->addObserver(this, name, nullptr,
                                                     [this, handler](const Notification& n) { (this->*handler)(n); });
}

void QRSWWindowController::installNotifies()
{
    QRWindowMessageFilter::observeLines(
        this, [this](QRContext* object, const std::shared_ptr<const QRMessage>& message) { messageNeedDisplay(object, message); });
    observe(IRCChannel::UserDidAdded, &QRSWWindowController::usersDidChange);
    observe(IRCChannel::UsersDidChange, &QRSWWindowController::usersDidChange);
    observe(QuorConnectionController::ChannelDidRemove, &QRSWWindowController::channelDidRemove);
    observe(QuorConnectionController::ConnectionDidClose, &QRSWWindowController::connectionDidClose);
    observe(IRCChannel::TopicDidChange, &QRSWWindowController::topicDidChange);
    observe(IRCChannel::ChannelModeDidChange, &QRSWWindowController::channelModeDidChange);
    observe(IRCConnection::YourModeDidChange, &QRSWWindowController::yourModeDidChange);
    observe(IRCConnection::YourNickDidChange, &QRSWWindowController::yourNickDidChange);
}

bool QRSWWindowController::isMine(const Notification& n) const
{
    return n.object && n.object == m_channel.get();
}

void QRSWWindowController::messageNeedDisplay(QRContext* object, const std::shared_ptr<const QRMessage>& message)
{
    QRWindowMessageFilter::display(QRWindowMessageFilter::Window::Separate, message, object, m_channel.get(), m_connection, m_windows,
                                   m_channelView);
}

void QRSWWindowController::usersDidChange(const Notification& n)
{
    if (!isMine(n))
        return;
    QStringList nicks = n.userInfo.value(QStringLiteral("Nicks")).toStringList();
    if (n.userInfo.contains(QStringLiteral("Nick")))
        nicks.append(n.userInfo.value(QStringLiteral("Nick")).toString());
    if (nicks.isEmpty()) {
        reloadUsersTable();
        return;
    }
    m_usersTable->usersModel()->updateUsers(nicks);
}

void QRSWWindowController::channelDidRemove(const Notification& n)
{
    if (n.userInfo.value(QStringLiteral("Channel")).value<QObject*>() == m_channel.get())
        close();
}

void QRSWWindowController::connectionDidClose(const Notification& n)
{
    if (!m_connection || n.object == m_connection)
        close();
}

void QRSWWindowController::topicDidChange(const Notification& n)
{
    if (isMine(n))
        setTopicForChannel();
}

void QRSWWindowController::channelModeDidChange(const Notification& n)
{
    if (isMine(n))
        refreshChanAttributeDisc();
}

void QRSWWindowController::yourModeDidChange(const Notification& n)
{
    if (n.object && n.object == m_connection)
        refreshUserAttributeDisc();
}

void QRSWWindowController::yourNickDidChange(const Notification&)
{
    validateInterface();
}

// --- Users ------------------------------------------------------------------------------------

void QRSWWindowController::reloadUsersTable()
{
    const bool byStatus = m_usersTableSettings.value(QStringLiteral("OrderedColumn")).toString() == QLatin1String("Status");
    const bool ascending = m_usersTableSettings.value(QStringLiteral("AscendingOrder"), true).toBool();
    IRCChannel* channel = m_channel->isQuery() ? nullptr : m_channel.get();
    // Here the ascending status order puts the highest rank first (the engine's runs from the
    // lowest); equal ranks stay in nick order either way.
    m_usersTable->usersModel()->configure(channel, byStatus ? IRCUser::SortOrder::Status : IRCUser::SortOrder::Nick,
                                          byStatus ? !ascending : ascending);
    m_usersTable->reloadKeepingSelection();
    m_usersTable->horizontalHeader()->setSortIndicator(
        byStatus ? QRUsersTableModel::StatusColumn : QRUsersTableModel::UsersColumn,
        ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void QRSWWindowController::usersTableHeaderClicked(int column)
{
    const QString name = column == QRUsersTableModel::StatusColumn ? QStringLiteral("Status") : QStringLiteral("Users");
    const bool same = m_usersTableSettings.value(QStringLiteral("OrderedColumn"), QStringLiteral("Users")).toString() == name;
    const bool ascending = m_usersTableSettings.value(QStringLiteral("AscendingOrder"), true).toBool();
    m_usersTableSettings.insert(QStringLiteral("OrderedColumn"), name);
    m_usersTableSettings.insert(QStringLiteral("AscendingOrder"), same ? !ascending : ascending);
    reloadUsersTable();
}

void QRSWWindowController::usersTableSelectionDidChange()
{
    if (IRCChannel* channel = m_usersTable->usersModel()->channel())
        channel->setSelectedUsers(m_usersTable->selectedUsers());
}

// A right click fires "OnUsersListPopup" in this window's context with the selected nicks.
void QRSWWindowController::usersTableContextMenu()
{
    QRScriptHost* scripts = m_windows ? m_windows->scriptHost() : nullptr;
    const QString event = QStringLiteral("OnUsersListPopup");
    if (!scripts || !scripts->checkIfTriggeringEventForType(event))
        return;
    scripts->doEventForType(event, m_channel.get(),
                            {m_usersTable->nickOfSelectedUsers().join(QLatin1Char(',')), m_channel->contextName()});
}

// --- Topic, nick and discs --------------------------------------------------------------------

void QRSWWindowController::setTopicForChannel()
{
    const QString topic = m_channel->isQuery() ? QString() : m_channel->topic();
    if (topic.isEmpty() || !m_windows) {
        m_topic->clear();
        return;
    }
    m_topic->setTopic(QRTopicField::styledTopic(m_windows->displayRoad()->formatter().style(), m_topic->font(), topic,
                                                m_channel->topicBy()));
}

void QRSWWindowController::validateInterface()
{
    const bool connected = m_connection && (m_connection->isConnected() || m_connection->isRegistered());
    m_nickButton->setText(connected ? m_connection->nickname() : QString());
    m_nickButton->setEnabled(connected);
    m_nickButton->adjustSize();
    refreshChanAttributeDisc();
    refreshUserAttributeDisc();
}

void QRSWWindowController::refreshChanAttributeDisc()
{
    QRModeDiscs::showChannelModes(m_channelModes, m_channel.get());
}

void QRSWWindowController::refreshUserAttributeDisc()
{
    QRModeDiscs::showUserModes(m_yourAttrs, isExactly(m_connection, "IRCConnection") ? m_connection.data() : nullptr);
}
