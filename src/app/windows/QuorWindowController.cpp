#include "QuorWindowController.h"

#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCQuery.h"
#include "IRCUser.h"
#include "NotificationCenter.h"
#include "QRContext.h"
#include "QRDCCChat.h"
#include "QRDisplayRoad.h"
#include "QREmoticons.h"
#include "QRMessage.h"
#include "QRPopupMenuPresenter.h"
#include "QRPromptDialog.h"
#include "QRRecentConnections.h"
#include "IRCControlCodes.h"
#include "QRScriptHost.h"
#include "QuorConnectionController.h"
#include "QuorPreferences.h"
#include "QuorDrawerController.h"
#include "UserDefaults.h"
#include "QRMainKeysForwarder.h"
#include "QuorStylesColorsView.h"
#include "QuorTextView.h"
#include "QRChannelTableScroller.h"
#include "QRContextChannelTableCell.h"
#include "QRUsersTable.h"
#include "QRUsersTableModel.h"
#include "QRChannelsBarKeeper.h"
#include "QRComboTextField.h"
#include "QRToolbarController.h"
#include "QRBarView.h"
#include "QRTopicField.h"
#include "QRFrameAutosave.h"
#include "QRFramePacer.h"
#include "QRWindowBufferFit.h"
#include "QRChannelBarController.h"
#include "QRChanSplitView.h"
#include "QRMainSplitView.h"
#include "QRChannelView.h"
#include "QRToolTipView.h"
#include "QRWindowInput.h"

#include <algorithm>
#include <utility>
#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDockWidget>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMetaMethod>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int ContextRole = Qt::UserRole + 1;
constexpr int UsersColumn = 1;
constexpr int LeaveColumn = 2;
// Set on a context whose nick column the user dragged.
constexpr const char* NickColumnSetByUser = "quorNickColumnSetByUser";

bool isClass(const QObject* object, const char* name)
{
    return object && qstrcmp(object->metaObject()->className(), name) == 0;
}

} // namespace

QuorWindowController::QuorWindowController(QuorConnectionController* connections, QRScriptHost* scripts,
                                           QObject* parent)
    : QRMainWindow(parent), m_connections(connections), m_scripts(scripts)
{
    m_emoticons = std::make_unique<QREmoticons>();
    m_emoticons->setDefaultEmoticons(QuorPreferences::sharedPreferences()->emoticonsFileName());
    m_road = std::make_unique<QRDisplayRoad>(connections, this);
    m_road->formatter().setEmoticons(m_emoticons.get());
    buildWindow();
    setDrawer();
    installNotifies();
    buildToolbarAndChannelsBar();
    toggleContext(nullptr);
}

void QuorWindowController::buildToolbarAndChannelsBar()
{
    m_toolbar = std::make_unique<QRToolbarController>(this, m_connections);
    // A recent channel is joined on the current connection, which must be a registered IRC one.
    if (QRComboTextField* field = m_toolbar->joinField())
        field->setCanJoin([this] {
            auto* connection = qobject_cast<IRCConnection*>(m_connections->currentConnection());
            return connection && connection->status() == QRContext::stsR;
        });
    m_channelsBar = std::make_unique<QRChannelsBarKeeper>(this, m_connections);
}

QuorWindowController::~QuorWindowController()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
    if (m_window)
        m_window->removeEventFilter(this);
}

QMainWindow* QuorWindowController::window() const
{
    return m_window.get();
}

void QuorWindowController::showWindow()
{
    m_window->show();
    keepOnScreen();
    m_window->raise();
    m_window->activateWindow();
    m_stylesColorsView->textView()->setFocus();
}

// --- The window -------------------------------------------------------------------------------

// The topic bar with the mode discs and the lag meter, the split views, the user-mode discs and
// the user-commands button; the users table's tip and popup.
void QuorWindowController::buildChannelBar()
{
    m_channelBar = new QRChannelBarController(
        [this] { return m_currentContext.data(); }, [this] { return m_connections->currentConnection(); },
        [this] { return m_scripts; }, this);
    connect(m_channelBar, &QRChannelBarController::clientLine, this,
            [this](const QString& text) { displayClientLine(text, nullptr); });
    m_topic = m_channelBar->barView()->topicField();
    // A link in the topic opens as one in the messages does.
    connect(m_topic, &QRTopicField::linkClicked, this, [this](const QString& url) { messageViewClickedOnLink(url, true); });
    // The click's popup event fills the contextual menu, which is then shown where it was asked.
    connect(m_usersTable, &QRUsersTable::usersListPopupRequested, this, [this](const QPoint& at) {
        QRPopupMenuPresenter::runClickHandler(at, [this] { usersTableContextMenu(); },
                                              m_usersTable->standardMenuActions());
    });
    m_userTip = m_usersTable->toolTipView();

    auto* usersPane = new QWidget;
    auto* usersLayout = new QVBoxLayout(usersPane);
    usersLayout->setContentsMargins(0, 0, 0, 0);
    usersLayout->setSpacing(1);
    auto* usersBar = new QHBoxLayout;
    usersBar->setContentsMargins(2, 1, 2, 1);
    usersBar->addWidget(m_channelBar->userModeView());
    usersBar->addStretch(1);
    usersBar->addWidget(m_channelBar->userCommandsButton());
    usersLayout->addWidget(m_usersTable, 1);
    usersLayout->addLayout(usersBar);
    m_mainSplit = m_channelBar->buildSplitViews(m_channelTable, m_channelView, usersPane, buildInputBar());
    usersBar->addWidget(m_channelBar->usersGrip());
    connect(m_channelTable, &QRChannelTable::contextDraggedOut, this, &QuorWindowController::channelTableDraggedOut);
    connect(m_channelTable, &QRChannelTable::usersDropped, this, &QuorWindowController::channelTableUsersDropped);
}

void QuorWindowController::buildWindow()
{
    m_window = std::make_unique<QMainWindow>();
    m_window->setObjectName(QStringLiteral("QuorMainWindow"));
    m_window->installEventFilter(this);
    m_window->setMinimumSize(370, 350);
    m_window->resize(960, 620);
    // Where the user left it last time.
    new QRFrameAutosave(m_window.get(), QStringLiteral("QuorMainWindow"));
    // Made smaller, the window does not keep the larger buffer it was painted in.
    new QRWindowBufferFit(m_window.get());
    // Painted at most once a frame, however fast lines and users come.
    m_framePacer = new QRFramePacer(m_window.get());
    m_window->setWindowIcon(QApplication::windowIcon());

    m_channelTable = new QRChannelTable;
    m_channelTable->setColumnCount(3);
    m_channelTable->setHeaderLabels({tr("Connections"), tr("Users"), QString()});
    m_channelTable->header()->setStretchLastSection(false);
    m_channelTable->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // The users count keeps one width, room for six digits: sized to its contents, every count
    // that changes (each join or part) would measure every row of the outline again.
    m_channelTable->header()->setSectionResizeMode(UsersColumn, QHeaderView::Fixed);
    m_channelTable->header()->resizeSection(
        UsersColumn, std::max(m_channelTable->header()->sectionSizeHint(UsersColumn),
                              m_channelTable->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12));
    m_channelTable->header()->setSectionResizeMode(LeaveColumn, QHeaderView::Fixed);
    m_channelTable->header()->resizeSection(LeaveColumn, 20);
    m_channelTable->setRootIsDecorated(true);
    m_channelTable->setLeaveColumn(LeaveColumn);
    m_channelTable->setWillDisplayCell(
        [this](QRContextChannelTableCell& cell, QTreeWidgetItem* item) { outlineWillDisplayCell(cell, item); });
    m_channelTable->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_channelTable->addAction(m_channelTable->showHideTableColumnsAction());
    connect(m_channelTable, &QTreeWidget::itemSelectionChanged, this, &QuorWindowController::outlineSelectionDidChange);
    connect(m_channelTable->scroller(), &QRChannelTableScroller::moveChannelTable, this,
            &QuorWindowController::moveChannelTable);

    m_channelView = new QRChannelView;
    m_channelView->setEmoticons(m_emoticons.get());
    connect(m_channelView, &QRChannelView::linkClicked, this, &QuorWindowController::messageViewClickedOnLink);
    // The last lines of a burst are drawn when the lines stop, not at the end of a long frame.
    connect(m_framePacer, &QRFramePacer::linesStopped, m_channelView, &QRChannelView::flushPending);
    // The nick column the user drags is the shown context's from then on: its lines are cut again
    // to it, and it no longer grows by itself.
    connect(m_channelView, &QRChannelView::textIndentChanged, this, [this](int indent) {
        QRContext* context = m_channelView->context();
        if (!context)
            return;
        context->setProperty(NickColumnSetByUser, true);
        context->setTextIndent(indent);
    });
    connect(m_channelView, &QRChannelView::popupRequested, this,
            [this](const QString& event, const QStringList& params, const QPoint& at) {
                QRPopupMenuPresenter::runClickHandler(at, [&] { messageViewPopup(event, params); },
                                                      m_channelView->standardMenuActions());
            });
    m_usersTable = new QRUsersTable;
    m_usersTable->usersModel()->setFrameSource([pacer = QPointer<QRFramePacer>(m_framePacer)] {
        return pacer ? pacer->currentFrameMilliseconds() : 0;
    });
    connect(m_usersTable->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &QuorWindowController::usersTableHeaderClicked);
    connect(m_usersTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &QuorWindowController::usersTableSelectionDidChange);
    buildChannelBar();
    m_window->setCentralWidget(m_mainSplit);
    m_chanDrawer = new QDockWidget(tr("Connections"), m_window.get());
    m_chanDrawer->setObjectName(QStringLiteral("QuorChannelDrawer"));
    m_chanDrawer->setFeatures(QDockWidget::NoDockWidgetFeatures);
    m_window->addDockWidget(Qt::LeftDockWidgetArea, m_chanDrawer);
    m_chanDrawer->hide();
    m_recentMenu = new QMenu(tr("Open Recent"), m_window.get());
    setRecentConnections();
    preferencesDidChange();
}

QWidget* QuorWindowController::buildInputBar()
{
    auto* bar = new QWidget;
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    m_nickButton = new QPushButton(QStringLiteral("????"));
    m_nickButton->setObjectName(QStringLiteral("nickButton"));
    m_nickButton->setFlat(true);
    m_nickButton->setToolTip(tr("Click on your nick to change it"));
    m_stylesColorsView = new QuorStylesColorsView;
    m_stylesColorsView->textView()->setNickSource([this] { return QRWindowInput::channelNicks(m_currentContext.data()); });
    connect(m_stylesColorsView, &QuorStylesColorsView::attributedStringReturned, this,
            [this](QuorStylesColorsView*, const AttributedText& line) { inputLineReturned(line); });
    connect(m_stylesColorsView, &QuorStylesColorsView::switchUpKey, this,
            [this](QuorStylesColorsView*, bool up) { switchContextUp(up); });
    QRMainKeysForwarder::install(m_channelView, m_stylesColorsView->textView());
    layout->addWidget(m_nickButton, 0, Qt::AlignBottom);
    layout->addWidget(m_stylesColorsView, 1);
    return bar;
}

// The favourites drawer: a side panel on the right, open at start when the user keeps it open.
void QuorWindowController::setDrawer()
{
    m_drawerController = std::make_unique<QuorDrawerController>(this, m_connections,
                                                                QuorPreferences::sharedPreferences());
    m_drawer = new QDockWidget(tr("Favorites"), m_window.get());
    m_drawer->setObjectName(QStringLiteral("QuorFavoritesDrawer"));
    m_drawer->setFeatures(QDockWidget::NoDockWidgetFeatures);
    m_drawer->setWidget(m_drawerController->contentView());
    m_window->addDockWidget(Qt::RightDockWidgetArea, m_drawer);
    m_drawer->hide();
    setDrawerOpen(QuorPreferences::sharedPreferences()->showFavorites());
    // The favourites, the profiles and every setting live in the preference file: when it was
    // damaged and kept aside, the user hears of it once the window shows.
    const QString problem = UserDefaults::standardUserDefaults()->loadProblem();
    if (!problem.isEmpty())
        QTimer::singleShot(0, this, [this, problem] { displayClientLine(problem, nullptr); });
}

// A window grown past the screen's edge (the drawer adds to its width) moves back onto it, and is
// never wider than the screen.
void QuorWindowController::keepOnScreen()
{
    const QScreen* screen = m_window->screen();
    if (!screen || !m_window->isVisible())
        return;
    const QRect available = screen->availableGeometry();
    QRect frame = m_window->frameGeometry();
    if (frame.width() > available.width())
        m_window->resize(available.width() - (frame.width() - m_window->width()), m_window->height());
    frame = m_window->frameGeometry();
    if (frame.right() > available.right())
        m_window->move(std::max(available.left(), frame.left() - (frame.right() - available.right())), frame.top());
}

void QuorWindowController::toggleDrawer()
{
    setDrawerOpen(m_drawer->isHidden());
}

void QuorWindowController::setDrawerOpen(bool open)
{
    if (open == !m_drawer->isHidden())
        return;
    // The panel takes its room from the messages and gives it back when it closes; the window
    // keeps its size. It is no wider than a quarter of the window while it can be, so that the
    // messages keep most of a narrow window.
    m_drawer->setVisible(open);
    if (open) {
        const int narrowest = m_drawer->minimumSizeHint().width();
        m_window->resizeDocks({m_drawer}, {std::clamp(m_window->width() / 4, narrowest, std::max(narrowest, 320))},
                              Qt::Horizontal);
    }
}

void QuorWindowController::preferencesDidChange()
{
    const QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    m_channelView->setFont(preferences->channelViewFont());
    m_channelView->setBackgroundColor(preferences->backgroundColor());
    m_channelView->setLineLimit(preferences->channelViewLines());
    m_stylesColorsView->textView()->setHistoryLines(preferences->historyLines());
    m_stylesColorsView->textView()->setLineFont(preferences->lineViewFont());
    m_stylesColorsView->resetAllButtons();
    // The outline is collapsed rather than hidden: the topic bar lives in the divider below it.
    if (preferences->hideChanList() != m_channelBar->mainSplitView()->topViewIsCollapsed())
        m_channelBar->mainSplitView()->collapseTopSubview();
}

// --- Notifications ----------------------------------------------------------------------------

void QuorWindowController::observe(const QString& name, void (QuorWindowController::*handler)(const Notification&))
{
    NotificationCenter::defaultCenter()->addObserver(this, name, nullptr,
                                                     [this, handler](const Notification& n) { (this->*handler)(n); });
}

void QuorWindowController::installNotifies()
{
    observe(IRCChannel::UserDidAdded, &QuorWindowController::userDidAdded);
    observe(IRCChannel::UsersDidChange, &QuorWindowController::userDidAdded);
    observe(QuorConnectionController::ChannelDidRemove, &QuorWindowController::channelDidRemove);
    observe(IRCChannel::TopicDidChange, &QuorWindowController::topicDidChange);
    observe(IRCConnection::ChannelDidJoin, &QuorWindowController::channelDidJoin);
    observe(IRCConnection::ConnectionDidReceiveError, &QuorWindowController::connectionDidReceiveError);
    observe(QuorConnectionController::ConnectionDidClose, &QuorWindowController::connectionDidClose);
    observe(IRCConnection::ConnectionWillEstablishing, &QuorWindowController::connectionWillEstablishing);
    observe(IRCConnection::ConnectionDidEstablished, &QuorWindowController::connectionDidEstablished);
    observe(IRCConnection::ConnectionDidRegistered, &QuorWindowController::connectionDidRegistered);
    observe(IRCConnection::ConnectionSocketError, &QuorWindowController::connectionSocketError);
    observe(IRCConnection::YourNickDidChange, &QuorWindowController::yourNickDidChange);
    observe(IRCConnection::QueryDidRename, &QuorWindowController::queryDidRename);
    observe(QStringLiteral("DCCConnectionDidEstablished"), &QuorWindowController::dccConnectionDidEstablished);
    observe(QStringLiteral("DCCConnectionDidClose"), &QuorWindowController::dccConnectionDidClose);
    NotificationCenter::defaultCenter()->addObserver(this, QStringLiteral("QuorPreferencesDidChange"), nullptr,
                                                     [this](const Notification&) { preferencesDidChange(); });
}

namespace {

// Adds item to the objects waiting for the event loop to come round, unless it waits already;
// answers whether it is the first (the caller then asks for them to be taken at that turn).
template <class T>
bool queueForTurn(std::vector<QPointer<T>>& waiting, T* item)
{
    if (!waiting.empty()
        && (waiting.back() == item || std::find(waiting.cbegin(), waiting.cend(), item) != waiting.cend()))
        return false;
    waiting.emplace_back(item);
    return waiting.size() == 1;
}

} // namespace

void QuorWindowController::userDidAdded(const Notification& n)
{
    if (n.object && n.object == m_currentContext) {
        // A change of some members ("Nicks", or the "Nick" of a join) touches only their rows.
        const auto named = n.userInfo.constFind(QStringLiteral("Nicks"));
        const QStringList nicks = named != n.userInfo.cend() ? named->toStringList() : QStringList();
        const auto joined = n.userInfo.constFind(QStringLiteral("Nick"));
        const bool join = joined != n.userInfo.cend();
        QRUsersTableModel* model = m_usersTable->usersModel();
        if ((nicks.isEmpty() && !join) || model->channel() != m_currentContext) {
            reloadUsersTable();
        } else {
            const bool first = m_nicksToFit.isEmpty();
            // The rows change at the end of the window's frame, all the frame's changes together.
            if (!nicks.isEmpty()) {
                model->queueUsers(nicks);
                m_nicksToFit.append(nicks);
            }
            if (join) {
                const QString joiner = joined->toString();
                model->queueUsers(QStringList{joiner});
                m_nicksToFit.append(joiner);
            }
            if (first)
                QMetaObject::invokeMethod(this, &QuorWindowController::fitChangedUsers, Qt::QueuedConnection);
        }
    }
    auto* channel = qobject_cast<IRCChannel*>(n.object.data());
    if (channel && queueForTurn(m_countsToShow, channel))
        QMetaObject::invokeMethod(this, &QuorWindowController::showUserCounts, Qt::QueuedConnection);
}

void QuorWindowController::fitChangedUsers()
{
    QStringList nicks;
    nicks.swap(m_nicksToFit);
    if (nicks.isEmpty() || m_usersTable->usersModel()->channel() != m_currentContext)
        return;
    fitUsersList(nicks);
}

void QuorWindowController::showUserCounts()
{
    std::vector<QPointer<IRCChannel>> channels;
    channels.swap(m_countsToShow);
    for (const QPointer<IRCChannel>& channel : channels) {
        if (QTreeWidgetItem* item = channel ? itemForContext(channel.data()) : nullptr)
            item->setText(UsersColumn, channel->isQuery() ? QString() : QString::number(channel->numberOfUsers()));
    }
}

void QuorWindowController::topicDidChange(const Notification& n)
{
    if (n.object && n.object == m_currentContext)
        setTopicForChannel(m_currentContext);
}

void QuorWindowController::channelDidJoin(const Notification& n)
{
    auto* channel = qobject_cast<IRCChannel*>(n.userInfo.value(QStringLiteral("Channel")).value<QObject*>());
    const bool exists = channel && m_connections->contextExists(channel);
    // A new channel adds its own row: a burst of joins never rebuilds the outline per join.
    if (!exists || !addOutlineItem(channel))
        reloadOutline();
    QRContext* shown = exists && !channel->isQuery() ? channel : m_currentContext.data();
    // A join shows its channel at once. The joins that follow before the event loop comes round
    // again (a bouncer joining the client to its channels) show only the last of them, once they
    // were all taken, instead of laying out the view, the topic bar and the users table per join.
    if (m_joinsArriving) {
        m_joinedToShow = shown;
        m_joinedWaiting = true;
        return;
    }
    m_joinsArriving = true;
    QMetaObject::invokeMethod(this, [this] {
        m_joinsArriving = false;
        if (!std::exchange(m_joinedWaiting, false))
            return;
        QRContext* last = std::exchange(m_joinedToShow, nullptr);
        // Another view chosen meanwhile stays chosen.
        if (m_viewsChosen != m_joinBurstChoice)
            return;
        // A channel left again meanwhile leaves the view where its leaving put it.
        toggleContext(last && m_connections->contextExists(last) ? last : m_currentContext.data());
    }, Qt::QueuedConnection);
    toggleContext(shown);
    m_joinBurstChoice = m_viewsChosen;
}

void QuorWindowController::channelDidRemove(const Notification& n)
{
    QObject* channel = n.userInfo.value(QStringLiteral("Channel")).value<QObject*>();
    const bool wasCurrent = channel && channel == m_currentContext;
    const int row = currentOutlineRow();
    reloadOutline();
    if (wasCurrent || !m_currentContext)
        showRemainingContext(row);
    else
        toggleContext(m_currentContext);
}

void QuorWindowController::connectionDidReceiveError(const Notification& n)
{
    auto* connection = qobject_cast<IRCConnection*>(n.object.data());
    if (!connection || !m_connections->contextExists(connection))
        return;
    // Always over the main window: an answer may post the next question while its own dialog is
    // closing, and a dialog over that one would go with it.
    QRPromptDialog::showPrompt(m_window.get(), connection, n.userInfo, m_connections);
}

void QuorWindowController::connectionDidClose(const Notification& n)
{
    const bool wasCurrent = !m_currentContext || n.object == m_currentContext
        || (qobject_cast<IRCChannel*>(m_currentContext.data())
            && static_cast<IRCChannel*>(m_currentContext.data())->connection() == n.object);
    if (auto* context = qobject_cast<QRContext*>(n.object.data())) {
        m_channelTable->removeSpinningCellForItem(context->stringContextID());
        m_connectionsShown.remove(context->stringContextID());
    }
    const int row = currentOutlineRow();
    reloadOutline();
    if (wasCurrent)
        showRemainingContext(row);
    else
        toggleContext(m_currentContext);
}

void QuorWindowController::connectionWillEstablishing(const Notification& n)
{
    auto* context = qobject_cast<QRContext*>(n.object.data());
    if (context)
        m_channelTable->addSpinningCellForItem(context->stringContextID());
    reloadOutline();
    // A new connection is shown at once, so that its lookup, refusal or certificate error is seen
    // where the user looks; registration shows it again.
    if (context && m_connections->contextExists(context) && !m_connectionsShown.contains(context->stringContextID())) {
        m_connectionsShown.insert(context->stringContextID());
        toggleContext(context);
    }
}

void QuorWindowController::connectionDidEstablished(const Notification&)
{
    reloadOutline();
}

void QuorWindowController::connectionDidRegistered(const Notification& n)
{
    auto* connection = qobject_cast<IRCConnection*>(n.object.data());
    if (!connection)
        return;
    m_channelTable->removeSpinningCellForItem(connection->stringContextID());
    reloadOutline();
    toggleContext(connection);
    if (QRRecentConnections().addRecentConnection(connection->profileID()))
        setRecentConnections();
    NotificationCenter::defaultCenter()->post(QStringLiteral("IgnoresDidChange"), m_connections->currentConnection());
}

void QuorWindowController::connectionSocketError(const Notification& n)
{
    auto* connection = qobject_cast<IRCConnection*>(n.object.data());
    if (!connection)
        return;
    const QVariantMap error = n.userInfo.value(QStringLiteral("NSError")).toMap();
    const QString text = n.userInfo.contains(QStringLiteral("NSError"))
        ? tr("Error: %1").arg(error.value(QStringLiteral("description")).toString())
        : tr("Remote host (%1) closed connection\n").arg(connection->ircServerName());
    QApplication::beep();
    connection->postMessage(text, QString(), QRMessage::Client, connection);
    m_channelTable->removeSpinningCellForItem(connection->stringContextID());
}

void QuorWindowController::yourNickDidChange(const Notification&)
{
    validateInterface();
}

// A query that took its peer's new nick shows it on its row (and in the title while shown).
void QuorWindowController::queryDidRename(const Notification& n)
{
    auto* query = qobject_cast<IRCChannel*>(n.userInfo.value(QStringLiteral("Channel")).value<QObject*>());
    if (!query || !m_connections->contextExists(query))
        return;
    if (QTreeWidgetItem* item = itemForContext(query))
        item->setText(0, query->contextName());
    if (query == m_currentContext)
        validateInterface();
}

void QuorWindowController::dccConnectionDidEstablished(const Notification& n)
{
    auto* chat = qobject_cast<QRContext*>(n.object.data());
    if (!isClass(chat, "QRDCCChat") || !m_connections->contextExists(chat))
        return;
    const bool isNew = !itemForContext(chat);
    reloadOutline();
    if (isNew)
        toggleContext(chat);
    else
        validateInterface();
}

void QuorWindowController::dccConnectionDidClose(const Notification& n)
{
    if (!isClass(n.object.data(), "QRDCCChat"))
        return;
    const bool wasCurrent = !m_currentContext || n.object == m_currentContext;
    const int row = currentOutlineRow();
    reloadOutline();
    if (wasCurrent)
        showRemainingContext(row);
    else
        toggleContext(m_currentContext);
}

// --- The outline ------------------------------------------------------------------------------

QTreeWidgetItem* QuorWindowController::itemForContext(QRContext* context) const
{
    return context ? m_outlineItems.value(context, nullptr) : nullptr;
}

QTreeWidgetItem* QuorWindowController::newOutlineItem(QTreeWidgetItem* parent, QRContext* context, const QString& text)
{
    // Filled before it joins the tree: the tree hears of it once, as a new row, instead of once
    // per field.
    auto* item = new QTreeWidgetItem;
    item->setText(0, text);
    item->setData(0, ContextRole, QVariant::fromValue(static_cast<QObject*>(context)));
    item->setData(0, QRChannelTable::ContextIDRole, context->stringContextID());
    if (auto* channel = qobject_cast<IRCChannel*>(context); channel && !channel->isQuery())
        item->setText(UsersColumn, QString::number(channel->numberOfUsers()));
    if (parent)
        parent->addChild(item);
    else
        m_channelTable->addTopLevelItem(item);
    m_outlineItems.insert(context, item);
    return item;
}

bool QuorWindowController::addOutlineItem(IRCChannel* channel)
{
    // A channel joined again keeps its row.
    if (itemForContext(channel))
        return true;
    IRCConnection* connection = channel->connection();
    QTreeWidgetItem* parent = itemForContext(connection);
    if (!parent)
        return false;
    // A new channel or query follows the rows of its connection's list, as the rebuilt outline
    // shows it. The connection may have taken more joins already, which the window hears of next.
    // Read entry by entry: a copy of the list held here would make the connection thread copy it
    // whole on its next join.
    const int rows = parent->childCount();
    if (connection->channelOrQueryAt(rows).get() != channel)
        return false;
    if (rows > 0 && parent->child(rows - 1)->data(0, ContextRole).value<QObject*>() != connection->channelOrQueryAt(rows - 1).get())
        return false;
    newOutlineItem(parent, channel, channel->contextName());
    return true;
}

QRContext* QuorWindowController::contextForItem(QTreeWidgetItem* item) const
{
    if (!item)
        return nullptr;
    auto* context = qobject_cast<QRContext*>(item->data(0, ContextRole).value<QObject*>());
    return m_connections->contextExists(context) ? context : nullptr;
}

void QuorWindowController::reloadOutline()
{
    m_reloading = true;
    m_channelTable->clear();
    m_outlineItems.clear();
    for (QRContext* context : m_connections->visibleConnections()) {
        auto* connection = qobject_cast<IRCConnection*>(context);
        // A connection reads as its profile's name, the host when the profile has none.
        QTreeWidgetItem* item = newOutlineItem(nullptr, context, context->contextName());
        if (!connection)
            continue;
        for (const IRCChannelPtr& channel : connection->channelsAndQueries())
            newOutlineItem(item, channel.get(), channel->contextName());
        item->setExpanded(true);
    }
    if (QTreeWidgetItem* current = itemForContext(m_currentContext))
        current->setSelected(true);
    m_reloading = false;
}

void QuorWindowController::removeSpinningCellForItem(const QString& contextID)
{
    m_channelTable->removeSpinningCellForItem(contextID);
}

// A channel's or query's name cell shows its unread lines (in the joined colour while the user is
// in the channel) and its unread highlights; a connection's shows none, nor does the channel being
// read: the engine counts its lines as they arrive and the window sets its counts back to 0 as it
// shows them, so until then they count only the lines still on their way to the view.
void QuorWindowController::outlineWillDisplayCell(QRContextChannelTableCell& cell, QTreeWidgetItem* item) const
{
    auto* channel = qobject_cast<IRCChannel*>(contextForItem(item));
    if (!channel)
        return;
    const bool read = channel == m_currentContext;
    cell.setMessageBlobValue(read ? 0 : channel->statistic(QRContext::Statistic::UnreadMessages),
                             channel->isQuery() || channel->isJoined());
    cell.setHighlightsBlobValue(read ? 0 : channel->statistic(QRContext::Statistic::UnreadHighlights));
}

// The outline's place in the split view keeps a thin stand-in while it is in the drawer, so that
// the topic bar stays in the divider.
void QuorWindowController::moveChannelTable()
{
    if (m_chanDrawer->widget() == m_channelTable) {
        m_chanDrawer->setWidget(nullptr);
        QWidget* placeholder = m_mainSplit->replaceWidget(0, m_channelTable);
        if (placeholder)
            placeholder->deleteLater();
        m_channelTable->show();
        m_chanDrawer->hide();
    } else {
        auto* placeholder = new QWidget;
        placeholder->setMinimumHeight(1);
        m_mainSplit->replaceWidget(0, placeholder);
        m_chanDrawer->setWidget(m_channelTable);
        m_chanDrawer->show();
        m_mainSplit->setSizes({1, m_mainSplit->height()});
    }
}

void QuorWindowController::showHideChannels()
{
    if (m_chanDrawer->widget() == m_channelTable)
        m_chanDrawer->setVisible(m_chanDrawer->isHidden());
    else
        m_channelBar->mainSplitView()->collapseTopSubview();
}

bool QuorWindowController::channelsListHidden() const
{
    if (m_chanDrawer->widget() == m_channelTable)
        return m_chanDrawer->isHidden();
    return m_channelBar->mainSplitView()->topViewIsCollapsed();
}

// A channel or query row dropped outside the outline opens in a window of its own.
void QuorWindowController::channelTableDraggedOut(const QString& contextID, const QPoint& globalPoint)
{
    QRContext* context = m_connections->contextWithID(contextID);
    if (!context || !context->isChannelOrQuery())
        return;
    Q_EMIT contextDraggedOut(context, globalPoint);
}

// Nicks from a users list dropped on the current connection's row ask for their WHOIS; on one of
// its channels or queries, invite them there.
void QuorWindowController::channelTableUsersDropped(const QStringList& nicks, QTreeWidgetItem* item)
{
    QRContext* target = contextForItem(item);
    auto* current = qobject_cast<IRCConnection*>(m_connections->currentConnection());
    if (!target || !current)
        return;
    if (target == current) {
        for (const QString& nick : nicks)
            current->sendWHOIS(nick);
        return;
    }
    auto* channel = qobject_cast<IRCChannel*>(target);
    if (!channel || channel->connection() != current)
        return;
    for (const QString& nick : nicks)
        current->sendINVITE(channel->contextName(), nick);
}

void QuorWindowController::outlineSelectionDidChange()
{
    if (m_reloading)
        return;
    const QList<QTreeWidgetItem*> selected = m_channelTable->selectedItems();
    QRContext* context = selected.isEmpty() ? nullptr : contextForItem(selected.first());
    if (context && context != m_currentContext)
        toggleContext(context);
}

void QuorWindowController::selectContext(QRContext* context)
{
    if (QTreeWidgetItem* item = itemForContext(context))
        m_channelTable->setCurrentItem(item);
}

// After the current context went: the last row's context, or the default context.
int QuorWindowController::currentOutlineRow() const
{
    // The selected row stands for a context that is already gone.
    const QTreeWidgetItem* current = itemForContext(m_currentContext);
    if (!current && !m_channelTable->selectedItems().isEmpty())
        current = m_channelTable->selectedItems().constFirst();
    if (!current)
        return -1;
    int row = 0;
    for (QTreeWidgetItemIterator it(m_channelTable); *it; ++it, ++row) {
        if (*it == current)
            return row;
    }
    return -1;
}

void QuorWindowController::showRemainingContext(int row)
{
    QTreeWidgetItem* shown = nullptr;
    int at = 0;
    for (QTreeWidgetItemIterator it(m_channelTable); *it; ++it, ++at) {
        shown = *it;
        if (at == row)
            break;
    }
    toggleContext(contextForItem(shown));
}

// --- The current context ----------------------------------------------------------------------

void QuorWindowController::setCurrentContext(QRContext* context)
{
    m_currentContext = context;
    if (auto* channel = qobject_cast<IRCChannel*>(context)) {
        IRCChannelPtr held = m_connections->channelWithID(channel->stringContextID());
        if (!held)
            held = m_connections->queryWithID(channel->stringContextID());
        m_connections->setCurrentChannel(held);
        m_connections->setCurrentConnection(channel->connection());
    } else if (context && m_connections->contextExists(context)) {
        m_connections->setCurrentConnection(context);
        m_connections->setCurrentChannel(nullptr);
    } else {
        m_connections->setCurrentConnection(nullptr);
        m_connections->setCurrentChannel(nullptr);
    }
}

void QuorWindowController::toggleContext(QRContext* context)
{
    ++m_viewsChosen;
    if (context && context != QRContext::sharedDefaultContext() && !m_connections->contextExists(context))
        context = nullptr;
    if (!context)
        context = QRContext::sharedDefaultContext();
    if (context != m_currentContext || m_channelView->context() != context) {
        // Each context keeps the input history typed while it was shown. What came while it was
        // shown was read: its counts start again from 0.
        if (m_currentContext) {
            m_currentContext->setHistory(lineView()->history());
            if (m_connections->contextExists(m_currentContext)) {
                resetUnread(m_currentContext);
                m_channelTable->redisplayItem(itemForContext(m_currentContext));
            }
        }
        lineView()->setHistory(context->history());
        setCurrentContext(context);
        m_channelView->setContext(context);
        disconnect(m_shownBufferReplaced);
        m_shownBufferReplaced = connect(context, &QRContext::textBufferReplaced, this, [this, context] {
            if (m_channelView->context() == context)
                m_channelView->takeContextLinesAgain();
        });
        setTopicForChannel(context);
        resetUnread(context);
    }
    if (QTreeWidgetItem* item = itemForContext(context)) {
        m_reloading = true;
        m_channelTable->setCurrentItem(item);
        m_channelTable->scrollToItem(item);
        m_channelTable->redisplayItem(item);
        m_reloading = false;
    }
    validateInterface();
    reloadUsersTable();
    if (m_drawerController)
        m_drawerController->currentContextDidChange();
    Q_EMIT contextToggled(context);
}

void QuorWindowController::reloadUsersTable()
{
    auto* channel = qobject_cast<IRCChannel*>(m_currentContext.data());
    // Sorted by the column and direction the user chose last.
    const QVariantMap settings = QuorPreferences::sharedPreferences()->usersTableSettings();
    const bool byStatus = settings.value(QStringLiteral("OrderedColumn")).toString() == QLatin1String("Status");
    const bool ascending = settings.value(QStringLiteral("AscendingOrder"), true).toBool();
    QRUsersTableModel* model = m_usersTable->usersModel();
    model->configure(channel, byStatus ? IRCUser::SortOrder::Status : IRCUser::SortOrder::Nick, ascending);
    m_usersTable->reloadKeepingSelection();
    m_usersTable->horizontalHeader()->setSortIndicator(
        byStatus ? QRUsersTableModel::StatusColumn : QRUsersTableModel::UsersColumn,
        ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    // Every member is measured: the changes waiting for the turn are in it.
    m_nicksToFit.clear();
    fitUsersList();
}

void QuorWindowController::nickColumnTooNarrow(QRContext* context, int indent)
{
    if (!context || context->property(NickColumnSetByUser).toBool() || indent <= context->textIndent())
        return;
    const int widest = std::max(QuorPreferences::sharedPreferences()->indentWidth(),
                                m_channelView->viewport()->width() / 4);
    const int wanted = std::min(indent, widest);
    if (wanted > context->textIndent())
        context->setTextIndent(wanted);
}

void QuorWindowController::fitUsersList(const QStringList& nicks)
{
    QRChanSplitView* split = m_channelBar->chanSplitView();
    if (!split || split->count() < 2 || split->dividerSetByUser() || split->rightViewIsCollapsed()
        || !split->isVisible())
        return;
    // What the pane holds beside the column of nicks (the status column, the frame, a scroll bar).
    const int column = m_usersTable->horizontalHeader()->sectionSize(QRUsersTableModel::UsersColumn);
    const int around = split->widget(1)->width() - column;
    const int limit = QRChanSplitView::FittedRightWidth - around;
    // A few members changed: they may widen the list, never narrow it, nor past the limit: a
    // column at the limit already is not measured again.
    int needed = !nicks.isEmpty() && column >= limit ? column : m_usersTable->usersColumnWidthNeeded(limit, nicks);
    if (!nicks.isEmpty())
        needed = std::max(needed, column);
    split->fitRightWidth(around + needed);
}

// A click on the column sorting the list turns its direction; a click on the other sorts by it.
void QuorWindowController::usersTableHeaderClicked(int column)
{
    QVariantMap settings = QuorPreferences::sharedPreferences()->usersTableSettings();
    const QString name = column == QRUsersTableModel::StatusColumn ? QStringLiteral("Status") : QStringLiteral("Users");
    const bool same = settings.value(QStringLiteral("OrderedColumn"), QStringLiteral("Users")).toString() == name;
    const bool ascending = same ? !settings.value(QStringLiteral("AscendingOrder"), true).toBool() : true;
    settings.insert(QStringLiteral("OrderedColumn"), name);
    settings.insert(QStringLiteral("AscendingOrder"), ascending);
    QuorPreferences::sharedPreferences()->setUsersTableSettings(settings);
    reloadUsersTable();
}

void QuorWindowController::usersTableSelectionDidChange()
{
    if (IRCChannel* channel = m_usersTable->usersModel()->channel())
        channel->setSelectedUsers(m_usersTable->selectedUsers());
}

// A right click fires "OnUsersListPopup" with the selected nicks and the channel's name.
void QuorWindowController::usersTableContextMenu()
{
    // The users table hides its own tip before it asks for the popup.
    const QString event = QStringLiteral("OnUsersListPopup");
    if (!m_scripts->checkIfTriggeringEventForType(event))
        return;
    QRContext* context = m_currentContext ? m_currentContext.data() : QRContext::sharedDefaultContext();
    if (context->isChannelOrQuery())
        m_scripts->doEventForType(event, context,
                                  {m_usersTable->nickOfSelectedUsers().join(QLatin1Char(',')), context->contextName()});
    else
        m_scripts->doEventForType(event, context, {});
}

void QuorWindowController::setTopicForChannel(QRContext* context)
{
    auto* channel = qobject_cast<IRCChannel*>(context);
    if (!channel || channel->isQuery()) {
        m_topic->clear();
        return;
    }
    const QString topic = channel->topic();
    if (topic.isEmpty()) {
        m_topic->clear();
        return;
    }
    m_topic->setTopic(QRTopicField::styledTopic(m_road->formatter().style(), m_topic->font(), topic, channel->topicBy()));
}

void QuorWindowController::validateInterface()
{
    Q_EMIT interfaceNeedsValidation();
    QRContext* context = m_currentContext;
    IRCConnection* connection = qobject_cast<IRCConnection*>(context);
    if (auto* channel = qobject_cast<IRCChannel*>(context))
        connection = channel->connection();
    const bool registered = connection && connection->status() == QRContext::stsR;
    m_nickButton->setText(registered ? connection->nickname() : QStringLiteral("????"));
    m_nickButton->setEnabled(registered);
    // A direct chat has no server to change the nick on: its tab shows the nick it was made with.
    if (auto* chat = qobject_cast<QRDCCChat*>(context); chat && !chat->nickname().isEmpty())
        m_nickButton->setText(chat->nickname());
    m_channelBar->contextDidChange(context);
    if (!connection) {
        m_window->setWindowTitle(QStringLiteral("Quor"));
        return;
    }
    const QString host = connection->ircServerName();
    if (qobject_cast<IRCChannel*>(context)) {
        const QString name = context->contextName().isEmpty() ? QStringLiteral("????") : context->contextName();
        m_window->setWindowTitle(QStringLiteral("Quor (%1/%2)").arg(name, host));
    } else {
        const QString nick = registered ? connection->nickname() : QStringLiteral("????");
        m_window->setWindowTitle(QStringLiteral("Quor (%1/%2)").arg(nick, host));
    }
}

void QuorWindowController::setRecentConnections()
{
    m_recentMenu->clear();
    QRRecentConnections recent;
    const QList<qlonglong> ids = recent.profileIDs();
    for (auto it = ids.crbegin(); it != ids.crend(); ++it) {
        const QVariantMap profile = QuorConnectionController::profileWithID(*it);
        if (profile.isEmpty())
            continue;
        // An "&" of the name is shown, not taken as the item's mnemonic.
        QString title = profile.value(QStringLiteral("ConnectionName")).toString();
        QAction* item = m_recentMenu->addAction(title.replace(QLatin1Char('&'), QStringLiteral("&&")));
        const qlonglong id = *it;
        connect(item, &QAction::triggered, this, [this, id] {
            const QVariantMap stored = QuorConnectionController::profileWithID(id);
            if (!stored.isEmpty())
                m_connections->connectWithProfile(stored);
        });
    }
    if (!ids.isEmpty())
        m_recentMenu->addSeparator();
    QAction* clear = m_recentMenu->addAction(tr("Clear Menu"));
    clear->setObjectName(QStringLiteral("removeAllRecentConnections"));
    connect(clear, &QAction::triggered, this, [this] {
        QRRecentConnections().removeAll();
        setRecentConnections();
    });
}

// --- Typed lines and the client's own lines ---------------------------------------------------

void QuorWindowController::sendInputLine(const QString& line)
{
    if (line.isEmpty())
        return;
    QRContext* context = m_currentContext ? m_currentContext.data() : QRContext::sharedDefaultContext();
    QRWindowInput::handOff(m_scripts, context, line);
}

void QuorWindowController::inputLineReturned(const AttributedText& line)
{
    m_stylesColorsView->setString(QString());
    sendInputLine(QuorExtension::ircString(line));
}

void QuorWindowController::switchContextUp(bool up)
{
    QTreeWidgetItem* current = itemForContext(m_currentContext);
    QTreeWidgetItem* next = current ? (up ? m_channelTable->itemAbove(current) : m_channelTable->itemBelow(current))
                                    : m_channelTable->topLevelItem(0);
    if (next)
        m_channelTable->setCurrentItem(next);
}

QuorTextView* QuorWindowController::lineView() const
{
    return m_stylesColorsView->textView();
}

void QuorWindowController::messageViewClickedOnLink(const QString& target, bool url)
{
    QRContext* context = m_currentContext ? m_currentContext.data() : QRContext::sharedDefaultContext();
    if (url) {
        QRContext* connection = m_connections->currentConnection();
        QRContext* in = connection ? connection : context;
        const QString event = QStringLiteral("OnURLLinkClicked");
        if (m_scripts->checkIfTriggeringEventForType(event) && m_scripts->doEventForType(event, in, {target}))
            return;
        QDesktopServices::openUrl(QUrl(target));
        return;
    }
    auto* channel = dynamic_cast<IRCChannel*>(context);
    IRCConnection* connection = channel ? channel->connection() : nullptr;
    if (!connection)
        return;
    if (target.startsWith(QLatin1Char('#')) || target.startsWith(QLatin1Char('&'))) {
        if (!connection->channelWithName(target))
            connection->sendJOIN(target);
        return;
    }
    openNewQuery(connection, target);
}

IRCQuery* QuorWindowController::openNewQuery(IRCConnection* connection, const QString& nick, QWidget* parent)
{
    if (!connection || nick.isEmpty())
        return nullptr;
    if (nick.compare(connection->nickname(), Qt::CaseInsensitive) == 0) {
        auto* warning = new QMessageBox(QMessageBox::Warning, tr("Warning!"),
                                        tr("You may not send a message or open query to yourself!"), QMessageBox::Ok,
                                        parent ? parent : m_window.get());
        warning->setObjectName(QStringLiteral("QuorWarningSheet"));
        warning->setWindowModality(Qt::WindowModal);
        warning->setAttribute(Qt::WA_DeleteOnClose);
        m_queryWarning = warning;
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
    toggleContext(query.get());
    lineView()->setFocus(Qt::OtherFocusReason);
    return query.get();
}

QMessageBox* QuorWindowController::queryWarning() const
{
    return m_queryWarning;
}

void QuorWindowController::showUserTip(const QString& nick)
{
    auto* channel = qobject_cast<IRCChannel*>(m_currentContext.data());
    const std::optional<IRCUser> user = channel ? channel->userSnapshotWithName(nick) : std::nullopt;
    if (!user)
        return;
    m_userTip->showInfoForUser(*user);
    m_userTip->move(QCursor::pos() + QRUsersTable::TipOffset);
    m_userTip->show();
}

void QuorWindowController::messageViewPopup(const QString& event, const QStringList& params)
{
    QRContext* context = m_currentContext ? m_currentContext.data() : QRContext::sharedDefaultContext();
    if (m_scripts->checkIfTriggeringEventForType(event))
        m_scripts->doEventForType(event, context, params);
}

void QuorWindowController::displayClientLine(const QString& text, QRContext* context)
{
    if (text.isEmpty())
        return;
    m_road->messageNeedDisplay(context, QRMessage::make(text, QString(), QRMessage::Client));
}

// --- QRDisplaySink ----------------------------------------------------------------------------

QRContext* QuorWindowController::currentContext() const
{
    return m_currentContext;
}

QRContext* QuorWindowController::shownContext() const
{
    return m_currentContext;
}

void QuorWindowController::appendToShownView(const AttributedText& line)
{
    // A line of the context the view shows is already in that context's buffer: the view takes
    // it from there at its next frame instead of holding a copy of its own. (A buffer kept to no
    // lines at all, from a hand-edited preference, keeps just the last one: the view then holds
    // its own copies.)
    if (m_channelView->context() && m_channelView->context() == m_currentContext
        && QuorPreferences::sharedPreferences()->channelViewLines() > 0)
        m_channelView->appendContextLines(line.lineCount());
    else
        m_channelView->appendLine(line);
}

// The engine counts a channel's or query's unread lines and highlights as it receives them; the
// window only shows the counts, and keeps those of the context the user is reading at 0.
// The counts are reset with each line; the outline's row and the listeners of contextReceivedLine
// hear of a context's lines once, when the event loop comes round after a burst of them, and the
// row is drawn again only when its counts changed (those of the channel being read stay at 0).
void QuorWindowController::contextDidReceiveLine(QRContext* context)
{
    if (context == m_currentContext)
        resetUnread(context);
    if (queueForTurn(m_contextsWithLines, context))
        QMetaObject::invokeMethod(this, &QuorWindowController::announceReceivedLines, Qt::QueuedConnection);
}

void QuorWindowController::announceReceivedLines()
{
    // Lines are streaming in: the window paints at the pace of the message view's frames.
    if (m_framePacer)
        m_framePacer->linesArrived();
    std::vector<QPointer<QRContext>> contexts;
    contexts.swap(m_contextsWithLines);
    for (const QPointer<QRContext>& context : contexts) {
        if (!context)
            continue;
        Q_EMIT contextReceivedLine(context);
        // A listener may have closed it.
        if (context && context->isChannelOrQuery())
            m_channelTable->redisplayItemIfCountersChanged(itemForContext(context));
    }
}

void QuorWindowController::resetUnread(QRContext* context)
{
    if (!context || !context->isChannelOrQuery())
        return;
    context->setStatistic(QRContext::Statistic::UnreadMessages, 0);
    context->setStatistic(QRContext::Statistic::UnreadHighlights, 0);
}

void QuorWindowController::privateMessageArrived(bool attention)
{
    if (!QApplication::activeWindow()) {
        ++m_privMsgCounter;
        Q_EMIT privateMessageCountChanged(m_privMsgCounter);
    }
    if (attention)
        requestAttention();
}

void QuorWindowController::requestAttention()
{
    QApplication::alert(m_window.get());
}

void QuorWindowController::applicationBecomeActive()
{
    windowCameBack();
}

void QuorWindowController::windowCameBack()
{
    m_privMsgCounter = 0;
    Q_EMIT privateMessageCountChanged(0);
}

bool QuorWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window.get()) {
        const QEvent::Type type = event->type();
        if (type == QEvent::Show || type == QEvent::WindowActivate
            || (type == QEvent::WindowStateChange && !m_window->isMinimized() && m_window->isVisible()))
            windowCameBack();
    }
    return QObject::eventFilter(watched, event);
}

void QuorWindowController::applicationResignActive()
{
    m_privMsgCounter = 0;
}
