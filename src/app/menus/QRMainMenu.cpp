/*
 * Builds the main window's menu bar and keeps each item's enabled state, title and check mark in
 * step with what is shown. Items are kept in m_items by object name, together with the work they
 * run; that name ties add(), setHandler(), run() and validateMenuItem() together. A triggered item
 * passes through run(), which checks it again, calls its work and then checks the whole table.
 * Checks also run when certain menus are about to show and when the main window asks for
 * validation. Apart from the commands submenu, an item in the table is disabled until setHandler()
 * gives it work.
 */
#include "QRMainMenu.h"
#include "QRMainWindowActions.h"
#include "QRMenu.h"

#include "IRCChannel.h"
#include "IRCConnection.h"
#include "QRContext.h"
#include "QRPopupMenuPresenter.h"
#include "QRPopupsManager.h"
#include "QRWindowOpeners.h"
#include "QRRecentConnections.h"
#include "QuorConnectionController.h"
#include "QRMainWindow.h"
#include "QRCommandServices.h"
#include "QRChannelTable.h"
#include "QRUsersTable.h"
#include "QRChannelsBarKeeper.h"

#include "Paths.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileInfo>
#include <QDockWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>

namespace {

// A channel gives its connection and a connection gives itself; any other context, or null, gives
// null.
IRCConnection* connectionOf(QRContext* context)
{
    if (auto* channel = qobject_cast<IRCChannel*>(context))
        return channel->connection();
    return qobject_cast<IRCConnection*>(context);
}

// A name as a menu title: an "&" in it is shown, not taken as the mnemonic mark.
QString menuText(QString name)
{
    // "R&D" becomes "R&&D", which the menu draws as "R&D". The name is taken by value because
    // replace() edits it in place.
    return name.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Accepts a null context, and answers false while no command services are set.
bool isDCCChat(const QRContext* context)
{
    const QRCommandServices* services = QRCommandServices::shared();
    return context && services && services->isDCCChat(context);
}

} // namespace

// The menus come first: validateAll() walks the table they fill and rebuilds m_commands, which
// buildChannelMenu() makes.
QRMainMenu::QRMainMenu(QRMainWindow* windows, QuorConnectionController* connections,
                       QRMainWindowActions* actions, QRPopupMenuPresenter* popups, QObject* parent)
    : QObject(parent), m_windows(windows), m_connections(connections), m_actions(actions), m_popups(popups)
{
    QMenuBar* bar = windows->window()->menuBar();
    buildFileMenu(bar);
    buildChannelMenu(bar);
    buildWindowMenus(bar);
    connect(windows, &QRMainWindow::interfaceNeedsValidation, this, &QRMainMenu::validateAll);
    validateAll();
}

QAction* QRMainMenu::add(QMenu* menu, const QString& name, const QString& title, const QKeySequence& shortcut)
{
    QAction* item = menu->addAction(title);
    item->setObjectName(name);
    item->setShortcut(shortcut);
    // Entered without work. The connection below captures only the name, so run() finds whatever
    // work is registered at the time of the click.
    m_items.insert(name, {item, {}});
    connect(item, &QAction::triggered, this, [this, name] { run(name); });
    return item;
}

void QRMainMenu::buildFileMenu(QMenuBar* bar)
{
    QMenu* file = bar->addMenu(tr("&File"));
    add(file, QStringLiteral("openDocument"), tr("Q&uick Connection..."), QKeySequence::Open);
    add(file, QStringLiteral("newDocument"), tr("&New Connection Profile..."), QKeySequence::New);
    file->addSeparator();
    QMenu* recent = m_windows->recentConnectionsMenu();
    file->addMenu(recent);
    // The items of this menu are not entered in m_items here, so validateAll() does not reach
    // them; they are checked as the menu opens.
    connect(recent, &QMenu::aboutToShow, this, [this, recent] { validateMenu(recent); });
    file->addSeparator();
    // Every binding the desktop gives Close (Ctrl+W, and Ctrl+F4 where that is usual).
    add(file, QStringLiteral("closeCurrentChannel"), tr("&Close"))->setShortcuts(QKeySequence::Close);
    add(file, QStringLiteral("closeCurrentConnection"), tr("Close Conn&ection"), QKeySequence(tr("Ctrl+Shift+W")));
    file->addSeparator();
    add(file, QStringLiteral("sendFileAction"), tr("&Send File..."));
    file->addSeparator();
    QAction* quit = add(file, QStringLiteral("terminate"), tr("&Quit Quor"), QKeySequence::Quit);
    // On a platform with an application menu, the role lets Qt move the item there.
    quit->setMenuRole(QAction::QuitRole);
    connect(file, &QMenu::aboutToShow, this, [this, file] { validateMenu(file); });

    QMenu* edit = bar->addMenu(tr("&Edit"));
    QAction* preferences = add(edit, QStringLiteral("preferencesWindowOpen"), tr("&Preferences..."),
                               QKeySequence(tr("Ctrl+,")));
    preferences->setMenuRole(QAction::PreferencesRole);
}

void QRMainMenu::buildChannelMenu(QMenuBar* bar)
{
    QMenu* channel = bar->addMenu(tr("&Channel"));
    add(channel, QStringLiteral("changeNickAction"), tr("Change &Nick..."));
    add(channel, QStringLiteral("setAwayAction"), tr("&Away..."));
    add(channel, QStringLiteral("chanTopicAction"), tr("&Topic..."));
    add(channel, QStringLiteral("showChannelAttributes"), tr("Channel &Modes..."));
    // A click flips the check mark by itself; the validation after run() then sets it from the
    // channel's real log state.
    add(channel, QStringLiteral("toggleChannelLogAction"), tr("&Log This Channel"))->setCheckable(true);
    add(channel, QStringLiteral("duplicateChannel"), tr("Duplicate"), QKeySequence(tr("Ctrl+D")));
    channel->addSeparator();
    m_commands = new QRMenu(tr("C&ommands"), channel);
    // Both providers are functions rather than values, so the selection and context can be taken
    // when a command needs them, not when the menu is built.
    m_commands->setParametersProvider([this] { return commandsParameters(); });
    m_commands->setContextProvider([this] { return commandsContext(); });
    channel->addMenu(m_commands);
    m_commands->menuAction()->setObjectName(QStringLiteral("commandsAction"));
    // A submenu's action is not made by add(), so it is entered by hand. It has no work, and
    // validateMenuItem() exempts it from the rule that disables such items.
    m_items.insert(QStringLiteral("commandsAction"), {m_commands->menuAction(), {}});
    channel->addSeparator();
    add(channel, QStringLiteral("clearHighlightsInAllChannel"), tr("Mark All &Highlights as Read"));
    connect(channel, &QMenu::aboutToShow, this, [this, channel] { validateMenu(channel); });

    // The first three items were made by buildFileMenu(), which must therefore run before this:
    // setHandler() ignores a name that is not in the table.
    setHandler(QStringLiteral("closeCurrentChannel"), [this] { m_actions->closeCurrentChannel(); });
    setHandler(QStringLiteral("closeCurrentConnection"), [this] { m_actions->closeCurrentConnection(); });
    setHandler(QStringLiteral("sendFileAction"), [this] { m_actions->sendFileAction(); });
    setHandler(QStringLiteral("changeNickAction"), [this] { m_actions->changeNickAction(); });
    setHandler(QStringLiteral("setAwayAction"), [this] { m_actions->setAwayAction(); });
    setHandler(QStringLiteral("chanTopicAction"), [this] { m_actions->chanTopicAction(); });
    setHandler(QStringLiteral("showChannelAttributes"), [this] { m_actions->showChannelAttributes(); });
    setHandler(QStringLiteral("toggleChannelLogAction"), [this] { m_actions->toggleChannelLogAction(); });
    setHandler(QStringLiteral("clearHighlightsInAllChannel"), [this] { m_actions->clearHighlightsInAllChannel(); });
}

void QRMainMenu::buildWindowMenus(QMenuBar* bar)
{
    QMenu* window = bar->addMenu(tr("&Window"));
    add(window, QStringLiteral("showHideChannels"), tr("Hide Channels"), QKeySequence(tr("Ctrl+Alt+C")));
    add(window, QStringLiteral("toggleDrawer"), tr("Show Favorites"), QKeySequence(tr("Ctrl+Alt+F")));
    add(window, QStringLiteral("channelsBar"), tr("Channels &Bar"))->setCheckable(true);
    window->addSeparator();
    // The windows registered beside the main one, by their places; one registered without its
    // opener has its item disabled.
    for (const QRWindowOpener* registered : QRWindowOpeners::windows()) {
        // A window registered without a title gets no item.
        if (registered->title.isEmpty())
            continue;
        add(window, registered->name, registered->title);
        // The work keeps the name, not the pointer, and the opener is looked up again at each
        // click.
        if (registered->open)
            setHandler(registered->name, [name = registered->name] { QRWindowOpeners::open(name); });
    }
    connect(window, &QMenu::aboutToShow, this, [this, window] { validateMenu(window); });
    setHandler(QStringLiteral("showHideChannels"), [this] { showHideChannels(); });

    QMenu* help = bar->addMenu(tr("&Help"));
    add(help, QStringLiteral("showHelp"), tr("Quor &Help"), QKeySequence::HelpContents);
    setHandler(QStringLiteral("showHelp"), [this] { showHelp(); });
    add(help, QStringLiteral("checkForUpdatesAction"), tr("Check for &Updates..."));
}

QUrl QRMainMenu::helpURL()
{
    // The result is a file URL ending in "/Help/script.htm#introduction". toLocalFile() leaves the
    // fragment out, so showHelp() can test the file itself.
    QUrl url = QUrl::fromLocalFile(Paths::resourcesDir() + QStringLiteral("/Help/script.htm"));
    url.setFragment(QStringLiteral("introduction"));
    return url;
}

// The introduction to the script language, shipped in the tree's resources, in the default browser.
// The desktop's opener is run and watched rather than started and forgotten: on a machine without
// a browser it starts, finds nothing to open the page with and fails, and that is said.
void QRMainMenu::showHelp()
{
    const QUrl url = helpURL();
    if (!QFileInfo::exists(url.toLocalFile())) {
        m_windows->displayClientLine(tr("The help page %1 is missing: the installation is incomplete.")
                                         .arg(url.toLocalFile()),
                                     nullptr);
        return;
    }
    // Said in an alert: a line would have no window to go to while no connection is open.
    const QPointer<QRMainWindow> windows(m_windows);
    // May run long after showHelp() has returned, so it holds its own copy of the URL and a
    // guarded pointer to the window; if the window is gone, the alert has no parent. open() does
    // not block, and the alert deletes itself when closed.
    const auto noBrowser = [windows, url] {
        auto* alert = new QMessageBox(QMessageBox::Warning, tr("Quor Help"),
                                      tr("No browser could open the help page %1.").arg(url.toLocalFile()),
                                      QMessageBox::Ok, windows ? windows->window() : nullptr);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->open();
    };
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    // Without xdg-open, Qt is asked to open the page, and its answer decides at once whether the
    // alert is shown.
    if (opener.isEmpty()) {
        if (!QDesktopServices::openUrl(url))
            noBrowser();
        return;
    }
    // Owned by the menu as a fallback; normally one of the two handlers below deletes it.
    auto* process = new QProcess(this);
    // A browser the opener runs in its place writes nowhere Quor would have to read.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    connect(process, &QProcess::errorOccurred, this, [process, noBrowser](QProcess::ProcessError error) {
        // Only a failed start is handled here, because finished() never follows it. A crash is
        // followed by finished(), and handling it in both places would show the alert twice.
        if (error != QProcess::FailedToStart)
            return;
        noBrowser();
        process->deleteLater();
    });
    connect(process, &QProcess::finished, this, [process, noBrowser](int code, QProcess::ExitStatus status) {
        // A crash or a non-zero exit code counts as no browser; exit code 0 shows nothing.
        if (status != QProcess::NormalExit || code != 0)
            noBrowser();
        process->deleteLater();
    });
    // The URL is passed as one argument with no shell between, so spaces or special characters in
    // the path need no quoting.
    process->start(opener, {url.toString()});
}

QAction* QRMainMenu::action(const QString& name) const
{
    // An unknown name gives a default entry, and so a null action.
    return m_items.value(name).action;
}

// Gives an item its work, replacing any it had. An unknown name is ignored, so the item must have
// been added before.
void QRMainMenu::setHandler(const QString& name, std::function<void()> run)
{
    auto it = m_items.find(name);
    if (it == m_items.end())
        return;
    it->run = std::move(run);
    // Checked before its work was registered, the item was disabled, and a disabled item's
    // shortcut does nothing: it is checked again, once the windows being built are done.
    if (QPointer<QAction> item = it->action) {
        // The item is guarded because it may be deleted before the queued call runs; if the menu
        // object itself goes first, Qt drops the call.
        QMetaObject::invokeMethod(this, [this, item] {
            if (item)
                validateMenuItem(item);
        }, Qt::QueuedConnection);
    }
}

void QRMainMenu::run(const QString& name)
{
    // A copy, not a reference: the work may itself call setHandler() and change the table while it
    // runs.
    const Item item = m_items.value(name);
    // A shortcut may come after the state changed: the item is checked again first.
    if (item.action) {
        validateMenuItem(item.action);
        if (!item.action->isEnabled())
            return;
    }
    if (item.run)
        item.run();
    // The work may have changed what other items depend on, so the whole table is checked, not
    // just this item.
    validateAll();
}

// --- Validation -------------------------------------------------------------------------------

void QRMainMenu::validateAll()
{
    for (const Item& item : std::as_const(m_items))
        validateMenuItem(item.action);
}

// Reaches items that are not in m_items too. A separator has no name, matches no case and simply
// stays enabled.
void QRMainMenu::validateMenu(QMenu* menu)
{
    for (QAction* item : menu->actions())
        validateMenuItem(item);
}

// Decides an item's state from its object name. Items start as enabled and the cases below narrow
// that; a name without a case depends only on whether work is registered for it.
void QRMainMenu::validateMenuItem(QAction* item)
{
    const QString name = item->objectName();
    QRContext* context = m_windows->currentContext();
    auto* channel = qobject_cast<IRCChannel*>(context);
    // Asked of the connection controller rather than derived from the context shown, so it can be
    // set while context is not a channel.
    QRContext* connection = m_connections->currentConnection();
    bool enabled = true;
    if (name == QLatin1String("removeAllRecentConnections")) {
        enabled = !QRRecentConnections().profileIDs().isEmpty();
    } else if (name == QLatin1String("commandsAction")) {
        // The submenu is refreshed before it can be opened; without a stored popup it is empty and
        // its entry disabled.
        rebuildCommandsMenu();
        enabled = QRPopupsManager::popupWithName(CommandsMenuName).has_value();
    } else if (name == QLatin1String("toggleDrawer")) {
        // m_favoritesOpen may be unset; the drawer then counts as closed.
        item->setText(m_favoritesOpen && m_favoritesOpen() ? tr("Hide Favorites") : tr("Show Favorites"));
    } else if (name == QLatin1String("showHideChannels")) {
        item->setText(channelsHidden() ? tr("Show Channels") : tr("Hide Channels"));
    } else if (name == QLatin1String("channelsBar")) {
        item->setChecked(QRChannelsBarKeeper::channelsBarIsOpen());
    } else if (name == QLatin1String("showChannelAttributes")) {
        // A query is a channel object too, but has no channel modes to show.
        enabled = channel && !channel->isQuery();
    } else if (name == QLatin1String("closeCurrentConnection")) {
        enabled = connection != nullptr;
    } else if (name == QLatin1String("closeCurrentChannel")) {
        // The default context stands in when nothing is shown; it cannot be closed. A DCC chat
        // closes like a query, whether or not its peer is still there.
        QRContext* closing = channel ? static_cast<QRContext*>(channel) : isDCCChat(context) ? context : nullptr;
        enabled = closing != nullptr;
        // For a channel "#a&b" the title is set to "Close #a&&b" and reads "Close #a&b".
        item->setText(enabled ? tr("Close %1").arg(menuText(closing->contextName())) : tr("&Close"));
    } else if (name == QLatin1String("rawLogWindow")) {
        // With no connection isDCCChat() is false, so the item is not disabled by this case.
        enabled = !isDCCChat(connection);
    } else if (name == QLatin1String("duplicateChannel")) {
        enabled = channel != nullptr;
        // Both values go into one arg() call, which replaces the markers in a single pass: a "%1"
        // or "%2" inside the channel name is left as it is.
        item->setText(enabled ? tr("%1 %2").arg(tr("Duplicate"), menuText(channel->contextName())) : tr("Duplicate"));
    } else if (name == QLatin1String("toggleChannelLogAction")) {
        item->setChecked(channel && channel->logIsOpen());
    }
    // An item whose work nobody registered (setHandler) has nothing to do.
    const auto registered = m_items.constFind(name);
    // The action is compared as well as the name, so an item from another menu that shares a name
    // is not disabled for lacking work here.
    if (registered != m_items.cend() && registered->action == item && !registered->run && name != QLatin1String("commandsAction"))
        enabled = false;
    item->setEnabled(enabled);
}

void QRMainMenu::rebuildCommandsMenu()
{
    // Rebuilt only when the popup changed: the items' shortcuts stay, and an item is never
    // deleted while it runs.
    const std::optional<QVariantMap> record = QRPopupsManager::popupWithName(CommandsMenuName);
    // A missing popup is compared as an empty record. m_commandsBuilt is needed because
    // m_commandsRecord is empty at first too: without it, a first call with no popup would look
    // unchanged.
    const QVariantMap built = record.value_or(QVariantMap());
    if (m_commandsBuilt && built == m_commandsRecord)
        return;
    m_commandsBuilt = true;
    m_commandsRecord = built;
    if (!record) {
        m_commands->clear();
        return;
    }
    // Saved and put back, so the submenu keeps its translated title whatever fillMenu() does to
    // it.
    const QString title = m_commands->title();
    m_popups->fillMenu(m_commands, *record);
    m_commands->setTitle(title);
}

// Always three values, with an empty string where one is unknown, so positions stay fixed. With
// alice and bob selected in #quor they are "alice,bob", "#quor" and the server's name.
QStringList QRMainMenu::commandsParameters() const
{
    QRContext* context = m_windows->currentContext();
    auto* channel = qobject_cast<IRCChannel*>(context);
    const IRCConnection* connection = connectionOf(context);
    const QStringList nicks = channel ? m_windows->usersTable()->nickOfSelectedUsers() : QStringList();
    return {nicks.join(QLatin1Char(',')), channel ? channel->contextName() : QString(),
            connection ? connection->ircServerName() : QString()};
}

// A shown channel or query is used itself; anything else falls back to the current connection,
// which may be null.
QRContext* QRMainMenu::commandsContext() const
{
    QRContext* context = m_windows->currentContext();
    if (qobject_cast<IRCChannel*>(context))
        return context;
    return m_connections->currentConnection();
}

// --- Showing and hiding the channels list -----------------------------------------------------

bool QRMainMenu::channelsHidden() const
{
    return m_windows->channelsListHidden();
}

// The item's title needs no change here: run() validates the table afterwards, and that swaps
// "Hide Channels" and "Show Channels".
void QRMainMenu::showHideChannels()
{
    m_windows->showHideChannels();
}
