/*
 * Runs the preferences window: a stack holding the overview, a loading page and one scroll area
 * per page, all found by identifier in m_pages. The toolbar and the overview buttons both lead to
 * swapView(), which makes a new pane, lets it load its settings, has the previous pane store its
 * own and then resizes the window. Closing the window ends in windowWillClose(), which stores the
 * last pane, saves the model and retires the shared controller. The toolbar arrangement lives in
 * the user defaults, and fillToolbar() rebuilds the toolbar from there.
 */
#include "QRPrefsController.h"
#include "DCCStatusMonitor.h"
#include "QRIdentManagerServices.h"
#include "QRRegistration.h"
#include "QRServices.h"

#include "QRCloseShortcut.h"
#include "QRFrameAutosave.h"
#include "QRPlugInCatalogue.h"
#include "QRPreferencesView.h"
#include "QRPrefsPages.h"
#include "QRRankView.h"
#include "PropertyList.h"
#include "Paths.h"
#include "QuorPreferences.h"
#include "SysLog.h"
#include "UserDefaults.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPluginLoader>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

const QString QRPrefsController::ShowAll = QStringLiteral("ShowAll");
const QString QRPrefsController::Loading = QStringLiteral("Loading");
const QString QRPrefsController::FrameName = QStringLiteral("QuorPreferencesWindow");
const QString QRPrefsController::ToolbarConfigurationKey = QStringLiteral("Quor Preferences Toolbar");

// The window tells its controller when it closes.
class QRPrefsWindow : public QMainWindow {
public:
    explicit QRPrefsWindow(QRPrefsController* controller) : m_controller(controller)
    {
        setObjectName(QStringLiteral("QuorPrefsWindow"));
        QRCloseShortcut::install(this);
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // The pointer is guarded because the window deletes itself later and may outlive its
        // controller. The close is accepted whatever the pane holds; a refused field does not keep
        // the window open.
        if (m_controller)
            m_controller->windowWillClose();
        event->accept();
    }

private:
    QPointer<QRPrefsController> m_controller;
};

namespace {

QPointer<QRPrefsController>& sharedInstance()
{
    // Made on first use, so it does not depend on the order of static initialisation. Being a
    // QPointer, it turns null by itself when the controller is deleted.
    static QPointer<QRPrefsController> controller;
    return controller;
}

// The DCC activity window as the panes open and close it.
class DCCStatusMonitorServices : public QRDCCStatusMonitorServices {
public:
    bool isInitialized() const override { return DCCStatusMonitor::isInitializedShared(); }
    void open() override { DCCStatusMonitor::sharedDCCStatusMonitor()->open(); }
    void close() override
    {
        // Tests first, so that a request to close does not ask for a monitor that was not
        // initialised.
        if (DCCStatusMonitor::isInitializedShared())
            DCCStatusMonitor::sharedDCCStatusMonitor()->close();
    }
};

// The window as the menu, the toolbar and quitting open and close it.
const QRRegistration preferencesWindow([](const QRRegistration::Context&) -> QRRegistration::Undo {
    return QRServices::provide<QRPreferencesWindowOpener>(std::make_shared<QRPrefsWindowOpener>());
});

// The Ident page switches the program's one ident client.
const QRRegistration identClient([](const QRRegistration::Context&) -> QRRegistration::Undo {
    return QRServices::provide<QRIdentServices>(std::make_shared<QRIdentManagerServices>());
});

// The CTCP & DCC page opens the DCC activity window.
const QRRegistration dccActivityWindow([](const QRRegistration::Context&) -> QRRegistration::Undo {
    return QRServices::provide<QRDCCStatusMonitorServices>(std::make_shared<DCCStatusMonitorServices>());
});

// A label as a button's text: its "&" is shown, not taken as a shortcut mark.
QString buttonText(QString label)
{
    // "CTCP & DCC" becomes "CTCP && DCC", which Qt draws with a single ampersand.
    return label.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// An empty path and a plist that cannot be read both give an empty map, so callers see a missing
// key as an empty string and need no separate error case.
QVariantMap infoOfBundle(const QString& path)
{
    if (path.isEmpty())
        return {};
    const std::optional<QVariant> info = PropertyList::readFile(path + QStringLiteral("/Info.plist"));
    return info ? info->toMap() : QVariantMap();
}

} // namespace

const QList<QRPrefsController::PaneName>& QRPrefsController::paneNames()
{
    // Filled once, on the first call; the labels keep the wording they had then, and the returned
    // reference stays good for the rest of the run.
    static const QList<PaneName> names = [] {
        QList<PaneName> made;
        for (const QRPrefsPages::Page& page : QRPrefsPages::pages())
            made.append({page.identifier(), page.toolbarLabel(), page.overviewLabel()});
        return made;
    }();
    return names;
}

const QStringList& QRPrefsController::bundledPaneNames()
{
    static const QStringList names = [] {
        QStringList made;
        for (const QRPrefsPages::Page& page : QRPrefsPages::pages())
            if (page.isBundle())
                made.append(page.identifier());
        return made;
    }();
    return names;
}

namespace {

// "Show All", the separator (an empty identifier), then the pages that pass, by their toolbar place.
QStringList toolbarItems(bool (*passes)(const QRPrefsPages::Page&))
{
    QList<const QRPrefsPages::Page*> chosen;
    for (const QRPrefsPages::Page& page : QRPrefsPages::pages())
        if (passes(page))
            chosen.append(&page);
    // The sort is stable, so pages with equal places keep their order in pages(): places 2, 1, 2
    // for A, B, C give B, A, C.
    std::stable_sort(chosen.begin(), chosen.end(), [](const QRPrefsPages::Page* a, const QRPrefsPages::Page* b) {
        return a->toolbarPlace < b->toolbarPlace;
    });
    QStringList items{QRPrefsController::ShowAll, QString()};
    for (const QRPrefsPages::Page* page : chosen)
        items.append(page->identifier());
    return items;
}

} // namespace

QStringList QRPrefsController::allowedItemIdentifiers()
{
    return toolbarItems([](const QRPrefsPages::Page&) { return true; });
}

QStringList QRPrefsController::defaultItemIdentifiers()
{
    return toolbarItems([](const QRPrefsPages::Page& page) { return page.inDefaultToolbar; });
}

QRPrefsController* QRPrefsController::sharedController()
{
    QPointer<QRPrefsController>& shared = sharedInstance();
    // Null before the first use and again once windowWillClose() has let go of the old controller,
    // so a request made right after closing gets a new one even while the old one still waits for
    // its deletion.
    if (!shared)
        shared = new QRPrefsController(QuorPreferences::sharedPreferences(), Paths::preferencePanesDir());
    return shared;
}

bool QRPrefsController::hasSharedController()
{
    return !sharedInstance().isNull();
}

QRPrefsController::QRPrefsController(QuorPreferences* model, const QString& panesDir,
                                     std::shared_ptr<UserDefaults> store)
    : m_model(model), m_panesDir(panesDir)
{
    auto* window = new QRPrefsWindow(this);
    m_window = window;
    // The window frees itself after closing; m_window is cleared in windowWillClose() so that
    // nothing here reaches for it afterwards.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(tr("Preferences"));
    m_tabsView = new QStackedWidget(window);
    m_tabsView->setObjectName(QStringLiteral("tabsView"));
    window->setCentralWidget(m_tabsView);

    m_prefsView = new QRPreferencesView;
    m_prefsView->setObjectName(ShowAll);
    m_tabsView->addWidget(m_prefsView);
    // The key and the object name are the same identifier for each page: swapView() looks pages up
    // by key, and selectedPage() answers with the object name.
    m_pages.insert(ShowAll, m_prefsView);

    auto* loading = new QWidget;
    loading->setObjectName(Loading);
    auto* layout = new QVBoxLayout(loading);
    m_spinning = new QProgressBar(loading);
    m_spinning->setObjectName(QStringLiteral("spinning"));
    // An empty range makes the bar a busy indicator without a percentage.
    m_spinning->setRange(0, 0);
    m_spinning->setTextVisible(false);
    m_spinning->hide();
    m_loadingNote = new QLabel(loading);
    m_loadingNote->setObjectName(QStringLiteral("loadingNote"));
    m_loadingNote->setWordWrap(true);
    m_loadingNote->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addStretch();
    layout->addWidget(m_spinning);
    layout->addWidget(m_loadingNote);
    layout->addStretch();
    loading->setMinimumSize(420, 160);
    m_tabsView->addWidget(loading);
    m_pages.insert(Loading, loading);
    // A page taller than the screen scrolls.
    for (const PaneName& pane : paneNames()) {
        auto* page = new QScrollArea;
        page->setObjectName(pane.name);
        // Lets the pane's view grow with the window; scroll bars appear once the view's minimum no
        // longer fits.
        page->setWidgetResizable(true);
        page->setFrameShape(QFrame::NoFrame);
        m_tabsView->addWidget(page);
        m_pages.insert(pane.name, page);
    }

    m_store = store ? store : UserDefaults::standardUserDefaults();
    m_frame = new QRFrameAutosave(window, FrameName, m_store);
    loadBundles();
}

// Closing first sends the window through windowWillClose(), so the current pane is stored and the
// model saved even when the controller is deleted with its window open. m_destroying keeps that
// call from scheduling a second deletion. It also clears m_window, and deleting a null pointer
// does nothing.
QRPrefsController::~QRPrefsController()
{
    m_destroying = true;
    if (!m_closed && m_window)
        m_window->close();
    // The pane's view sits in a page of the window: it goes with the pane, before the window.
    m_pane.reset();
    delete m_window.data();
}

// A maker set here wins in makePane() over both the bundle and the built-in page of that name.
void QRPrefsController::setPaneMaker(const QString& name, PaneMaker maker)
{
    m_makers.insert(name, std::move(maker));
}

// Only notes where each bundle should be; whether the folder exists is found out when the page is
// made. With a panes folder /opt/panes, a page Foo maps to /opt/panes/Foo.prefPane. A page without
// an entry here counts as built in, which is what the empty path means in the methods below.
void QRPrefsController::loadBundles()
{
    for (const QString& name : bundledPaneNames())
        m_bundles.insert(name, m_panesDir + QLatin1Char('/') + name + QStringLiteral(".prefPane"));
}

QIcon QRPrefsController::iconForPane(const QString& name) const
{
    const QString path = m_bundles.value(name);
    if (path.isEmpty())
        return QRPrefsPages::iconForPage(name);
    const QString file = infoOfBundle(path).value(QStringLiteral("NSPrefPaneIconFile")).toString();
    if (file.isEmpty())
        return {};
    const QString iconPath = QRPaneBundle{name, path, {}}.resourcePath(file);
    // Tested before the icon is made, so that an image Qt cannot read gives a null icon, the case
    // setPreferencesView() checks for.
    if (QImageReader(iconPath).canRead())
        return QIcon(iconPath);
    return {};
}

// Empty for a built-in page as well as for a bundle whose plist is missing or has no label.
QString QRPrefsController::labelForPane(const QString& name) const
{
    const QString path = m_bundles.value(name);
    if (path.isEmpty())
        return {};
    return infoOfBundle(path).value(QStringLiteral("NSPrefPaneIconLabel")).toString();
}

QString QRPrefsController::toolbarLabel(const QString& name) const
{
    if (name == ShowAll)
        return tr("Show All");
    for (const PaneName& pane : paneNames())
        if (pane.name == name)
            return pane.toolbarLabel;
    return {};
}

QStringList QRPrefsController::toolbarItemIdentifiers() const
{
    // The arrangement the user chose last, kept as the toolbar's configuration; "Show All" and the
    // separator always come first.
    const QStringList allowed = allowedItemIdentifiers();
    QStringList items{ShowAll, QString()};
    const QVariantMap saved = m_store ? m_store->objectForKey(ToolbarConfigurationKey).toMap() : QVariantMap();
    // Tests for the key, not for an empty list: a user who removed each page gets just "Show All"
    // and the separator, while one who never chose gets the default set.
    if (!saved.contains(QStringLiteral("ItemIdentifiers")))
        return defaultItemIdentifiers();
    const QStringList chosen = saved.value(QStringLiteral("ItemIdentifiers")).toStringList();
    // Saved names may be out of date, so unknown ones and repeats are dropped: A, gone, A yields
    // "Show All", the separator and A.
    for (const QString& identifier : chosen)
        if (!identifier.isEmpty() && identifier != ShowAll && allowed.contains(identifier) && !items.contains(identifier))
            items.append(identifier);
    return items;
}

void QRPrefsController::setToolbarItemIdentifiers(const QStringList& items)
{
    if (m_store) {
        // "Show All" and the separator are not the user's to place: the pages are kept.
        const QStringList allowed = allowedItemIdentifiers();
        QStringList stored;
        for (const QString& identifier : items)
            if (!identifier.isEmpty() && identifier != ShowAll && allowed.contains(identifier)
                && !stored.contains(identifier))
                stored.append(identifier);
        m_store->setObject(QVariantMap{{QStringLiteral("ItemIdentifiers"), stored}}, ToolbarConfigurationKey);
        // A failed write is only logged; the toolbar is refilled either way.
        if (!m_store->synchronize())
            SysLog::log(QStringLiteral("Quor: the preferences toolbar's items could not be saved"));
    }
    fillToolbar();
}

// Rebuilds the toolbar from toolbarItemIdentifiers(), so a new arrangement has to be in the store
// before this runs. It needs m_toolbar, which setToolbar() creates.
void QRPrefsController::fillToolbar()
{
    // Remembered by name, because the actions and their group are replaced below. Before the first
    // filling there is no group, and the page in front decides.
    const QString checked = m_toolbarGroup && m_toolbarGroup->checkedAction()
                                ? m_toolbarGroup->checkedAction()->objectName()
                                : selectedPage();
    m_toolbar->clear();
    delete m_toolbarGroup;
    m_toolbarGroup = new QActionGroup(m_toolbar);
    m_toolbarGroup->setExclusive(true);
    for (const QString& identifier : toolbarItemIdentifiers()) {
        if (identifier.isEmpty()) {
            m_toolbar->addSeparator();
            continue;
        }
        const QIcon icon = identifier == ShowAll
                               ? m_window->style()->standardIcon(QStyle::SP_FileDialogListView)
                               : iconForPane(identifier);
        QAction* item = m_toolbar->addAction(icon, buttonText(toolbarLabel(identifier)));
        item->setObjectName(identifier);
        item->setCheckable(true);
        item->setChecked(identifier == checked);
        m_toolbarGroup->addAction(item);
        // triggered is sent when the user picks the item, not when setChecked() is called, so
        // swapView() can check an item without being called again.
        connect(item, &QAction::triggered, this, [this, identifier] { swapView(identifier); });
    }
}

void QRPrefsController::customizeToolbar(const QPoint& where)
{
    // Every page but "Show All" may be added or taken away.
    QMenu menu(m_window);
    menu.setObjectName(QStringLiteral("customizeToolbar"));
    const QStringList shown = toolbarItemIdentifiers();
    for (const QString& identifier : allowedItemIdentifiers()) {
        if (identifier.isEmpty() || identifier == ShowAll)
            continue;
        QAction* item = menu.addAction(buttonText(toolbarLabel(identifier)));
        item->setObjectName(identifier);
        item->setCheckable(true);
        item->setChecked(shown.contains(identifier));
    }
    menu.addSeparator();
    QAction* defaults = menu.addAction(tr("Default Set"));
    // exec() blocks until the menu closes and returns null when it was dismissed. The point
    // arrives in the toolbar's own coordinates, hence the mapping.
    QAction* chosen = menu.exec(m_toolbar->mapToGlobal(where));
    if (!chosen)
        return;
    if (chosen == defaults) {
        setToolbarItemIdentifiers(defaultItemIdentifiers());
        return;
    }
    QStringList items = shown;
    // Picking a checkable item has already flipped it, so checked means the page was just added
    // and unchecked that it was just removed.
    if (chosen->isChecked()) {
        items.append(chosen->objectName());
    } else {
        items.removeAll(chosen->objectName());
    }
    // Kept in the order of the allowed items.
    QStringList ordered{ShowAll, QString()};
    // Walking the allowed items restores their order: with A, B, C allowed and A, C shown, ticking
    // B stores A, B, C rather than A, C, B.
    for (const QString& identifier : allowedItemIdentifiers())
        if (!identifier.isEmpty() && identifier != ShowAll && items.contains(identifier))
            ordered.append(identifier);
    setToolbarItemIdentifiers(ordered);
}

void QRPrefsController::setToolbar()
{
    // Runs its work once per window; showWindow() calls it each time.
    if (m_toolbar)
        return;
    m_toolbar = new QToolBar(m_window);
    m_toolbar->setObjectName(QStringLiteral("Quor Preferences Toolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Disabled so that the toolbar cannot be hidden through its own toggle action.
    m_toolbar->toggleViewAction()->setEnabled(false);
    m_toolbar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_toolbar, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& where) { customizeToolbar(where); });
    // Suppresses the menu a main window offers by itself for showing and hiding toolbars.
    m_window->setContextMenuPolicy(Qt::NoContextMenu);
    m_window->addToolBar(Qt::TopToolBarArea, m_toolbar);
    fillToolbar();
    if (QAction* all = m_toolbar->findChild<QAction*>(ShowAll))
        all->setChecked(true);
}

void QRPrefsController::setPreferencesView()
{
    // The rank views serve as the mark that the overview is already filled; without this test each
    // showWindow() would add the rows again.
    if (!m_prefsView->findChildren<QRRankView*>().isEmpty())
        return;
    for (int row = 0; row < QRPrefsPages::OverviewRowCount; ++row) {
        QRRankView* rank = m_prefsView->addRankView();
        rank->setTitle(QRPrefsPages::overviewTitle(QRPrefsPages::OverviewRow(row)));
        for (const QRPrefsPages::Page& page : QRPrefsPages::pages()) {
            if (page.row != QRPrefsPages::OverviewRow(row))
                continue;
            const QString name = page.identifier();
            const QString label = page.overviewLabel();
            // One size for every icon, whatever sizes its file or theme offers.
            const QIcon icon = iconForPane(name);
            // pixmap() may return less than the size asked for, so a 16 by 16 image is scaled up
            // to 32 by 32, while one of 32 by 16 keeps its shape. A null icon is passed on
            // untouched, as there is nothing to scale.
            const QIcon sized = icon.isNull() ? icon
                                              : QIcon(icon.pixmap(32, 32).scaled(32, 32, Qt::KeepAspectRatio,
                                                                                 Qt::SmoothTransformation));
            // The overview label travels along and becomes the window title; from the toolbar
            // swapView() gets no label and uses the toolbar's.
            rank->addButtonWithTitle(buttonText(label), name, sized,
                                     [this, name, label] { swapView(name, label); });
        }
    }
    m_prefsView->resize(m_prefsView->sizeHint());
}

// The toolbar and the overview are built first because the initial size is computed from both.
// Later calls leave the page and the size alone and just bring the window to the front.
void QRPrefsController::showWindow()
{
    setToolbar();
    setPreferencesView();
    if (!m_shownOnce) {
        m_shownOnce = true;
        m_tabsView->setCurrentWidget(m_prefsView);
        m_window->setWindowTitle(tr("Show All"));
        m_window->resize(std::max(m_window->width(), m_prefsView->sizeHint().width()),
                         m_toolbar->sizeHint().height() + m_prefsView->sizeHint().height());
        // The window is placed only when no earlier frame was restored, so a remembered position
        // is kept.
        if (m_frame && !m_frame->restoredFrame() && !m_window->isVisible())
            QRFrameAutosave::placeOnScreen(m_window);
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

bool QRPrefsController::isVisible() const
{
    return m_window && m_window->isVisible();
}

void QRPrefsController::close()
{
    if (m_window)
        m_window->close();
}

QWidget* QRPrefsController::window() const
{
    return m_window;
}

QRDCCStatusMonitorServices* QRPrefsController::dccStatusMonitor() const
{
    return QRServices::get<QRDCCStatusMonitorServices>();
}

const QRPlugInCatalogue* QRPrefsController::plugInCatalogue() const
{
    return QRPlugInCatalogue::shared();
}

QRIdentServices* QRPrefsController::identServices() const
{
    return QRServices::get<QRIdentServices>();
}

QString QRPrefsController::selectedPage() const
{
    QWidget* page = m_tabsView ? m_tabsView->currentWidget() : nullptr;
    return page ? page->objectName() : QString();
}

QString QRPrefsController::loadingMessage() const
{
    return m_loadingNote->isVisible() || !m_loadingNote->text().isEmpty() ? m_loadingNote->text() : QString();
}

bool QRPrefsController::isSpinning() const
{
    // isHidden() reports whether the bar itself was hidden, so the answer does not depend on the
    // window or the loading page being on screen, as isVisible() would.
    return !m_spinning->isHidden();
}

// Looks for a source in a fixed order: a maker set through setPaneMaker(), then the built-in page
// when no bundle path is known, then the plug-in in the bundle's folder. Returns a pane that the
// caller owns, or null with the reason in failure, which must not be null. Until it is returned
// the pane sits in a unique_ptr, so one that refuses initWithBundle() is deleted here.
QRPreferencePane* QRPrefsController::makePane(const QString& name, QString* failure)
{
    const QString label = toolbarLabel(name);
    if (const PaneMaker maker = m_makers.value(name)) {
        std::unique_ptr<QRPreferencePane> pane(maker());
        if (!pane || !pane->initWithBundle(QRPaneBundle{name, {}, {}}, this)) {
            *failure = tr("The page “%1” could not be made.").arg(label);
            return nullptr;
        }
        return pane.release();
    }
    const QString path = m_bundles.value(name);
    if (path.isEmpty()) {
        std::unique_ptr<QRPreferencePane> pane(QRPrefsPages::makePage(name));
        if (!pane || !pane->initWithBundle(QRPaneBundle{name, {}, {}}, this)) {
            *failure = tr("The page “%1” could not be made.").arg(label);
            return nullptr;
        }
        return pane.release();
    }
    // Tested ahead of the plist, so a missing bundle is reported as not installed rather than as a
    // faulty one.
    if (!QFileInfo(path).isDir()) {
        *failure = tr("The page “%1” is not installed: %2 is missing.").arg(label, QDir::toNativeSeparators(path));
        return nullptr;
    }
    const QVariantMap info = infoOfBundle(path);
    const QString executable = info.value(QStringLiteral("CFBundleExecutable")).toString();
    // A slash would let the name lead out of the bundle's folder, so only a plain file name is
    // taken.
    if (executable.isEmpty() || executable.contains(QLatin1Char('/'))) {
        *failure = tr("The page “%1” cannot be loaded: %2 names no plug-in (CFBundleExecutable).")
                       .arg(label, QDir::toNativeSeparators(path + QStringLiteral("/Info.plist")));
        return nullptr;
    }
    // The plug-in stays loaded for the rest of the run: its root object makes the panes.
    QPluginLoader loader(path + QLatin1Char('/') + executable);
    // instance() loads the library and gives null on failure, when errorString() has the reason. A
    // root that exists but does not implement the factory interface gets its own message.
    QObject* root = loader.instance();
    auto* factory = qobject_cast<QRPreferencePaneFactory*>(root);
    if (!factory) {
        *failure = root ? tr("The page “%1” cannot be loaded: %2 is not a preference pane.")
                              .arg(label, QDir::toNativeSeparators(loader.fileName()))
                        : tr("The page “%1” cannot be loaded: %2").arg(label, loader.errorString());
        return nullptr;
    }
    std::unique_ptr<QRPreferencePane> pane(factory->createPane());
    if (!pane || !pane->initWithBundle(QRPaneBundle{name, path, info}, this)) {
        *failure = tr("The page “%1” could not be made by its plug-in.").arg(label);
        return nullptr;
    }
    return pane.release();
}

// Brings the page called identifier to the front. The new pane is made and loaded first, so a
// failure leaves m_pane as it was and shows the reason on the loading page. After that the old
// pane stores its values, its view is taken out and the pane is deleted, before the new one gets
// didSelect() and its view enters the scroll area. An unknown identifier, the loading page itself
// or a closed window ends the call at once.
void QRPrefsController::swapView(const QString& identifier, const QString& label)
{
    const QString title = label.isEmpty() ? toolbarLabel(identifier) : label;
    QWidget* page = m_pages.value(identifier);
    if (!page || identifier == Loading || !m_window)
        return;
    // After a failure the loading page is in front, so the same page can be asked for again.
    if (m_tabsView->currentWidget() == page)
        return;
    // Taken before the switch to the loading page, whose minimum size may change the layout; the
    // window height below is worked out from it.
    const int tabsHeight = m_tabsView->height();

    m_loadingNote->clear();
    m_spinning->show();
    m_tabsView->setCurrentWidget(m_pages.value(Loading));

    std::unique_ptr<QRPreferencePane> pane;
    QWidget* view = m_prefsView;
    if (identifier != ShowAll) {
        QString failure;
        pane.reset(makePane(identifier, &failure));
        view = pane ? pane->loadMainView() : nullptr;
        if (!view) {
            // makePane() fills failure when it returns null; a pane that was made but gave no view
            // needs its own message.
            if (pane && failure.isEmpty())
                failure = tr("The page “%1” has nothing to show.").arg(toolbarLabel(identifier));
            // The page stays on "Loading", which says what failed; the previous pane stays.
            SysLog::log(QStringLiteral("Quor: %1").arg(failure));
            m_spinning->hide();
            m_loadingNote->setText(failure);
            m_window->setWindowTitle(title);
            Q_EMIT pageShown(Loading);
            return;
        }
        // Loading comes before measuring, so the size taken below already reflects the values in
        // the fields.
        pane->willSelect();
    }
    // Ownership moves to old, so m_pane is empty until the new pane is put there; for "Show All"
    // it stays empty.
    std::unique_ptr<QRPreferencePane> old = std::move(m_pane);
    if (old) {
        old->willUnselect();
        // The view leaves its page; it is deleted with its pane.
        if (auto* oldPage = qobject_cast<QScrollArea*>(m_pages.value(m_paneName)); oldPage && old->mainView()) {
            // takeWidget() gives the view back without a parent, so the scroll area no longer owns
            // it and can take the next one. A parentless widget counts as a window of its own,
            // hence the hiding until its pane deletes it.
            if (oldPage->widget() == old->mainView())
                oldPage->takeWidget();
            old->mainView()->hide();
        }
    }
    if (m_toolbar) {
        const auto items = m_toolbarGroup->actions();
        bool inToolbar = false;
        for (QAction* item : items)
            if (item->objectName() == identifier) {
                item->setChecked(true);
                inToolbar = true;
            }
        // A page reached from the overview need not be in the toolbar; the item of the page before
        // is then unchecked, or it would still look selected.
        if (!inToolbar)
            if (QAction* checked = m_toolbarGroup->checkedAction())
                checked->setChecked(false);
    }
    // Takes the larger of hint and minimums in each direction: a hint of 400 by 300 with a minimum
    // hint of 420 by 280 asks for 420 by 300.
    const QSize wanted = view->sizeHint().expandedTo(view->minimumSizeHint()).expandedTo(view->minimumSize());
    m_window->setWindowTitle(title);
    m_spinning->hide();
    if (old) {
        old->didUnselect();
        old.reset();
    }
    if (pane) {
        pane->didSelect();
        m_pane = std::move(pane);
        m_paneName = identifier;
        if (auto* scroll = qobject_cast<QScrollArea*>(page))
            scroll->setWidget(view);
        view->show();
    } else {
        m_paneName.clear();
    }
    // The window takes the page's width; its height changes by what the page needs more or less
    // than the stack has, and its top edge stays where it was.
    const QRect frame = m_window->geometry();
    // What the window holds besides the pages (its toolbar), once it is laid out.
    const int chrome = m_tabsView->geometry().isValid() && tabsHeight > 0 && tabsHeight < frame.height()
                           ? frame.height() - tabsHeight
                           : (m_toolbar ? m_toolbar->sizeHint().height() : 0);
    // With a window 500 high and a stack of 430, the rest is 70, so a page wanting 300 makes the
    // window 370 high.
    int height = std::max(chrome + wanted.height(), 100);
    if (const QScreen* screen = m_window->screen())
        height = std::min(height, std::max(100, screen->availableGeometry().bottom() - frame.top()));
    // Wide enough for the whole toolbar, and for a scrolled page beside a scroll bar should it need
    // one (the overview does not scroll).
    const int scrollBar = qobject_cast<QScrollArea*>(page) ? m_window->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4 : 0;
    const int width = std::max({wanted.width() + scrollBar,
                                m_window->minimumSizeHint().width(),
                                m_toolbar ? m_toolbar->sizeHint().width() : 0});
    m_window->resize(width, height);
    // The page comes forward after the resize, and pageShown is sent last, when pane, title and
    // size are settled.
    m_tabsView->setCurrentWidget(page);
    Q_EMIT pageShown(identifier);
}

void QRPrefsController::windowWillClose()
{
    // A second close must not store and save again.
    if (m_closed)
        return;
    m_closed = true;
    // Saved at the start, while the window still has its frame.
    if (m_frame)
        m_frame->saveFrame();
    // The pane writes its widgets into the model here, ahead of synchronize() below; the other way
    // round the last page's edits would miss the save. The pane and its view are deleted at the
    // end of this block, while the window still exists.
    if (std::unique_ptr<QRPreferencePane> pane = std::move(m_pane)) {
        pane->willUnselect();
        pane->didUnselect();
    }
    m_paneName.clear();
    if (m_model) {
        m_model->setNeedsSave(true);
        if (!m_model->synchronize())
            SysLog::log(QStringLiteral("Quor: the preferences could not be saved"));
    }
    // The window deletes itself once closed; the shared controller goes with the next turn of
    // the loop, and the next request makes a new one.
    m_window = nullptr;
    // Only the shared controller deletes itself; one made separately stays with its owner. The
    // deletion is deferred because this runs inside the window's close event, and it is skipped
    // when the destructor caused the close.
    if (sharedInstance() == this && !m_destroying) {
        sharedInstance() = nullptr;
        deleteLater();
    }
}

void QRPrefsWindowOpener::showPreferencesWindow()
{
    QRPrefsController::sharedController()->showWindow();
}

void QRPrefsWindowOpener::closePreferencesWindow()
{
    // sharedController() would make a controller and its window just to close them, so its
    // existence is tested first.
    if (QRPrefsController::hasSharedController())
        QRPrefsController::sharedController()->close();
}
