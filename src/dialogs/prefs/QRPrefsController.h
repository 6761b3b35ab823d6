#pragma once
// The preferences window and the host of its pages (see QRPreferencePane.h for the contract).
//
// The pages are the rows of QRPrefsPages::pages(): the plain pages over the preference model are
// built into the program; Pondrel ("CTCP & DCC"), Antispam, Ident and Sonavis ("Audio & Video") are
// pane bundles in PreferencePanes/. The window has a toolbar of the default pages, a "Show All" overview of
// every page in four rows, and a stack of pages: "ShowAll", "Loading" and one per name. Showing
// a page makes a fresh pane; a page that cannot be made stays on "Loading", which then says what
// failed, and every other page keeps working. Closing the window lets the shown pane store its
// values, keeps the frame under "QuorPreferencesWindow" and synchronises the preference model.
// Main thread only.

#include "QRPreferencePane.h"
#include "QRPreferencesWindowOpener.h"

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QLabel;
class QMainWindow;
class QProgressBar;
class QRFrameAutosave;
class QRPreferencesView;
class QStackedWidget;
class QToolBar;
class UserDefaults;

class QRPrefsController : public QObject, public QRPreferencePaneHost {
    Q_OBJECT
public:
    using PaneMaker = std::function<QRPreferencePane*()>;

    struct PaneName {
        QString name;
        QString toolbarLabel;
        QString overviewLabel;
    };
    // The pages in their order, as the table of QRPrefsPages::pages() names them.
    static const QList<PaneName>& paneNames();
    // The names whose page is a bundle in PreferencePanes/.
    static const QStringList& bundledPaneNames();
    // The toolbar's items the user may choose from, and its default set: "Show All", the separator
    // (an empty identifier), then pages in their toolbar places.
    static QStringList allowedItemIdentifiers();
    static QStringList defaultItemIdentifiers();
    static const QString ShowAll;
    static const QString Loading;
    static const QString FrameName;
    // Where the toolbar's arrangement is kept: a dictionary whose "ItemIdentifiers" lists its pages.
    static const QString ToolbarConfigurationKey;

    // The one window, made on first use and again after it was closed.
    static QRPrefsController* sharedController();
    static bool hasSharedController();

    // A controller over model whose bundles are in panesDir; store keeps the frame (null: the
    // application's store).
    QRPrefsController(QuorPreferences* model, const QString& panesDir, std::shared_ptr<UserDefaults> store = nullptr);
    ~QRPrefsController() override;

    // Makes the page of name from maker instead of its bundle or built-in page (tests).
    void setPaneMaker(const QString& name, PaneMaker maker);

    void showWindow();
    // Shows the page of identifier ("ShowAll" or a pane name); nothing when it is shown already.
    // The window is titled label, the label of the button that asked (empty: the toolbar's).
    void swapView(const QString& identifier, const QString& label = {});
    bool isVisible() const;
    // Closes the window as its close button does.
    void close();

    // The toolbar's items, "Show All" and the separator (an empty identifier) first; the user
    // changes them from the toolbar's context menu and they are kept in the store.
    QStringList toolbarItemIdentifiers() const;
    void setToolbarItemIdentifiers(const QStringList& items);

    QString bundlePath(const QString& name) const { return m_bundles.value(name); }
    QIcon iconForPane(const QString& name) const;
    QString labelForPane(const QString& name) const;
    // The page shown: "ShowAll", "Loading" or a pane name.
    QString selectedPage() const;
    QRPreferencePane* currentPane() const { return m_pane.get(); }
    QString loadingMessage() const;
    bool isSpinning() const;
    QMainWindow* mainWindow() const { return m_window; }

    // QRPreferencePaneHost
    QuorPreferences* preferences() const override { return m_model; }
    QWidget* window() const override;
    QRDCCStatusMonitorServices* dccStatusMonitor() const override;
    const QRPlugInCatalogue* plugInCatalogue() const override;
    QRIdentServices* identServices() const override;

Q_SIGNALS:
    // The page of identifier is now shown (or, for a failed page, "Loading" with its message).
    void pageShown(const QString& identifier);

private:
    friend class QRPrefsWindow;
    void loadBundles();
    void setToolbar();
    void fillToolbar();
    void customizeToolbar(const QPoint& where);
    void setPreferencesView();
    QRPreferencePane* makePane(const QString& name, QString* failure);
    QString toolbarLabel(const QString& name) const;
    void windowWillClose();

    QuorPreferences* m_model;
    std::shared_ptr<UserDefaults> m_store;
    QString m_panesDir;
    QPointer<QMainWindow> m_window;
    QToolBar* m_toolbar = nullptr;
    QActionGroup* m_toolbarGroup = nullptr;
    QStackedWidget* m_tabsView = nullptr;
    QRPreferencesView* m_prefsView = nullptr;
    QProgressBar* m_spinning = nullptr;
    QLabel* m_loadingNote = nullptr;
    QRFrameAutosave* m_frame = nullptr;
    QHash<QString, QWidget*> m_pages;
    QHash<QString, QString> m_bundles;
    QHash<QString, PaneMaker> m_makers;
    std::unique_ptr<QRPreferencePane> m_pane;
    QString m_paneName;
    bool m_closed = false;
    bool m_shownOnce = false;
    bool m_destroying = false;
};

// The application's preferences window as the menu, the toolbar and quitting reach it.
class QRPrefsWindowOpener : public QRPreferencesWindowOpener {
public:
    void showPreferencesWindow() override;
    void closePreferencesWindow() override;
};
