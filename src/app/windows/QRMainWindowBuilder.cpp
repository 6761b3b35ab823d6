#include "QRMainWindowBuilder.h"

#include "QRChannelBarController.h"
#include "QRChannelTable.h"
#include "QRChannelTableScroller.h"
#include "QRChannelView.h"
#include "QRFrameAutosave.h"
#include "QRFramePacer.h"
#include "QRMainContext.h"
#include "QRMainOutline.h"
#include "QRMainSplitView.h"
#include "QRMainWindowParts.h"
#include "QRBarView.h"
#include "QRMainKeysForwarder.h"
#include "QRRecentConnections.h"
#include "QRTopicField.h"
#include "QRUsersTable.h"
#include "QRUsersTableModel.h"
#include "QRWindowBufferFit.h"
#include "QRWindowInput.h"
#include "QRMainTypedLines.h"
#include "QuorConnectionController.h"
#include "QuorDrawerController.h"
#include "QuorPreferences.h"
#include "QuorStylesColorsView.h"
#include "QuorTextView.h"
#include "QuorWindowController.h"
#include "UserDefaults.h"

#include <algorithm>
#include <QApplication>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

QRMainWindowBuilder::QRMainWindowBuilder(QRMainWindowParts& parts) : m_parts(parts)
{
    QRMainWindowWidgets& widgets = m_parts.widgets;
    m_window = std::make_unique<QMainWindow>();
    widgets.window = m_window.get();
    m_window->setObjectName(QStringLiteral("QuorMainWindow"));
    m_window->setMinimumSize(370, 350);
    m_window->resize(960, 620);
    // Where the user left it last time.
    new QRFrameAutosave(m_window.get(), QStringLiteral("QuorMainWindow"));
    // Made smaller, the window does not keep the larger buffer it was painted in.
    new QRWindowBufferFit(m_window.get());
    // Painted at most once a frame, however fast lines and users come.
    widgets.framePacer = new QRFramePacer(m_window.get());
    m_window->setWindowIcon(QApplication::windowIcon());

    buildOutline();
    widgets.channelView = new QRChannelView;
    widgets.channelView->setEmoticons(m_parts.emoticons);
    // The last lines of a burst are drawn when the lines stop, not at the end of a long frame.
    connect(widgets.framePacer, &QRFramePacer::linesStopped, widgets.channelView, &QRChannelView::flushPending);
    widgets.usersTable = new QRUsersTable;
    widgets.usersTable->usersModel()->setFrameSource([pacer = QPointer<QRFramePacer>(widgets.framePacer)] {
        return pacer ? pacer->currentFrameMilliseconds() : 0;
    });
    buildChannelBar();
    m_window->setCentralWidget(widgets.mainSplit);
    widgets.chanDrawer = new QDockWidget(QuorWindowController::tr("Connections"), m_window.get());
    widgets.chanDrawer->setObjectName(QStringLiteral("QuorChannelDrawer"));
    widgets.chanDrawer->setFeatures(QDockWidget::NoDockWidgetFeatures);
    m_window->addDockWidget(Qt::LeftDockWidgetArea, widgets.chanDrawer);
    widgets.chanDrawer->hide();
    widgets.recentMenu = new QMenu(QuorWindowController::tr("Open Recent"), m_window.get());
    setRecentConnections();
    preferencesDidChange();
}

QRMainWindowBuilder::~QRMainWindowBuilder() = default;

void QRMainWindowBuilder::buildOutline()
{
    auto* table = new QRChannelTable;
    m_parts.widgets.channelTable = table;
    table->setColumnCount(3);
    table->setHeaderLabels({QuorWindowController::tr("Connections"), QuorWindowController::tr("Users"), QString()});
    table->header()->setStretchLastSection(false);
    table->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // The users count keeps one width, room for six digits: sized to its contents, every count
    // that changes (each join or part) would measure every row of the outline again.
    table->header()->setSectionResizeMode(QRMainOutline::UsersColumn, QHeaderView::Fixed);
    table->header()->resizeSection(
        QRMainOutline::UsersColumn,
        std::max(table->header()->sectionSizeHint(QRMainOutline::UsersColumn),
                 table->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12));
    table->header()->setSectionResizeMode(QRMainOutline::LeaveColumn, QHeaderView::Fixed);
    table->header()->resizeSection(QRMainOutline::LeaveColumn, 20);
    table->setRootIsDecorated(true);
    table->setLeaveColumn(QRMainOutline::LeaveColumn);
    table->setContextMenuPolicy(Qt::ActionsContextMenu);
    table->addAction(table->showHideTableColumnsAction());
}

// The topic bar with the mode discs and the lag meter, the split views, the user-mode discs and
// the user-commands button.
void QRMainWindowBuilder::buildChannelBar()
{
    QRMainWindowWidgets& widgets = m_parts.widgets;
    QRMainWindowParts* parts = &m_parts;
    widgets.channelBar = new QRChannelBarController(
        [parts] { return parts->context->current(); }, [parts] { return parts->connections->currentConnection(); },
        [parts] { return parts->scripts(); }, m_parts.controller);
    widgets.topic = widgets.channelBar->barView()->topicField();
    widgets.userTip = widgets.usersTable->toolTipView();

    auto* usersPane = new QWidget;
    auto* usersLayout = new QVBoxLayout(usersPane);
    usersLayout->setContentsMargins(0, 0, 0, 0);
    usersLayout->setSpacing(1);
    auto* usersBar = new QHBoxLayout;
    usersBar->setContentsMargins(2, 1, 2, 1);
    usersBar->addWidget(widgets.channelBar->userModeView());
    usersBar->addStretch(1);
    usersBar->addWidget(widgets.channelBar->userCommandsButton());
    usersLayout->addWidget(widgets.usersTable, 1);
    usersLayout->addLayout(usersBar);
    widgets.mainSplit =
        widgets.channelBar->buildSplitViews(widgets.channelTable, widgets.channelView, usersPane, buildInputBar());
    usersBar->addWidget(widgets.channelBar->usersGrip());
}

// The nick button and the input line, which types into the current context.
QWidget* QRMainWindowBuilder::buildInputBar()
{
    QRMainWindowWidgets& widgets = m_parts.widgets;
    auto* bar = new QWidget;
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    widgets.nickButton = new QPushButton(QStringLiteral("????"));
    widgets.nickButton->setObjectName(QStringLiteral("nickButton"));
    widgets.nickButton->setFlat(true);
    widgets.nickButton->setToolTip(QuorWindowController::tr("Click on your nick to change it"));
    widgets.stylesColorsView = new QuorStylesColorsView;
    QRMainWindowParts* parts = &m_parts;
    QRWindowInput::setUpInputLine(
        widgets.stylesColorsView, [parts] { return parts->context->current(); },
        [parts](const QString& line) { parts->lines->sendInputLine(line); });
    QRMainKeysForwarder::install(widgets.channelView, widgets.stylesColorsView->textView());
    layout->addWidget(widgets.nickButton, 0, Qt::AlignBottom);
    layout->addWidget(widgets.stylesColorsView, 1);
    return bar;
}

void QRMainWindowBuilder::showWindow()
{
    // A minimized window comes back as it was before (maximized stays maximized): show() and
    // raise() leave it minimized.
    if (m_window->isMinimized())
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    keepOnScreen();
    m_window->raise();
    m_window->activateWindow();
    m_parts.widgets.stylesColorsView->textView()->setFocus();
}

void QRMainWindowBuilder::setDrawer(QuorDrawerController* drawerController)
{
    QDockWidget*& drawer = m_parts.widgets.drawer;
    drawer = new QDockWidget(QuorWindowController::tr("Favorites"), m_window.get());
    drawer->setObjectName(QStringLiteral("QuorFavoritesDrawer"));
    drawer->setFeatures(QDockWidget::NoDockWidgetFeatures);
    drawer->setWidget(drawerController->contentView());
    m_window->addDockWidget(Qt::RightDockWidgetArea, drawer);
    drawer->hide();
    setDrawerOpen(QuorPreferences::sharedPreferences()->showFavorites());
    // The favourites, the profiles and every setting live in the preference file: when it was
    // damaged and kept aside, the user hears of it once the window shows.
    const QString problem = UserDefaults::standardUserDefaults()->loadProblem();
    if (!problem.isEmpty()) {
        QuorWindowController* controller = m_parts.controller;
        QTimer::singleShot(0, controller, [controller, problem] { controller->displayClientLine(problem, nullptr); });
    }
}

// A window grown past the screen's edge (the drawer adds to its width) moves back onto it, and is
// never wider than the screen.
void QRMainWindowBuilder::keepOnScreen()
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

void QRMainWindowBuilder::toggleDrawer()
{
    setDrawerOpen(m_parts.widgets.drawer->isHidden());
}

void QRMainWindowBuilder::setDrawerOpen(bool open)
{
    QDockWidget* drawer = m_parts.widgets.drawer;
    if (open == !drawer->isHidden())
        return;
    // The panel takes its room from the messages and gives it back when it closes; the window
    // keeps its size. It is no wider than a quarter of the window while it can be, so that the
    // messages keep most of a narrow window.
    drawer->setVisible(open);
    if (open) {
        const int narrowest = drawer->minimumSizeHint().width();
        m_window->resizeDocks({drawer}, {std::clamp(m_window->width() / 4, narrowest, std::max(narrowest, 320))},
                              Qt::Horizontal);
    }
}

void QRMainWindowBuilder::preferencesDidChange()
{
    const QRMainWindowWidgets& widgets = m_parts.widgets;
    const QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    widgets.channelView->setFont(preferences->channelViewFont());
    widgets.channelView->setBackgroundColor(preferences->backgroundColor());
    widgets.channelView->setLineLimit(preferences->channelViewLines());
    widgets.stylesColorsView->textView()->setHistoryLines(preferences->historyLines());
    widgets.stylesColorsView->textView()->setLineFont(preferences->lineViewFont());
    widgets.stylesColorsView->resetAllButtons();
    // The outline is collapsed rather than hidden: the topic bar lives in the divider below it.
    if (preferences->hideChanList() != widgets.channelBar->mainSplitView()->topViewIsCollapsed())
        widgets.channelBar->mainSplitView()->collapseTopSubview();
}

void QRMainWindowBuilder::setRecentConnections()
{
    QMenu* menu = m_parts.widgets.recentMenu;
    menu->clear();
    QRRecentConnections recent;
    const QList<qlonglong> ids = recent.profileIDs();
    for (auto it = ids.crbegin(); it != ids.crend(); ++it) {
        const QVariantMap profile = QuorConnectionController::profileWithID(*it);
        if (profile.isEmpty())
            continue;
        // An "&" of the name is shown, not taken as the item's mnemonic.
        QString title = profile.value(QStringLiteral("ConnectionName")).toString();
        QAction* item = menu->addAction(title.replace(QLatin1Char('&'), QStringLiteral("&&")));
        const qlonglong id = *it;
        QuorConnectionController* connections = m_parts.connections;
        connect(item, &QAction::triggered, this, [connections, id] {
            const QVariantMap stored = QuorConnectionController::profileWithID(id);
            if (!stored.isEmpty())
                connections->connectWithProfile(stored);
        });
    }
    if (!ids.isEmpty())
        menu->addSeparator();
    QAction* clear = menu->addAction(QuorWindowController::tr("Clear Menu"));
    clear->setObjectName(QStringLiteral("removeAllRecentConnections"));
    connect(clear, &QAction::triggered, this, [this] {
        QRRecentConnections().removeAll();
        setRecentConnections();
    });
}
