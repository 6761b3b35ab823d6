#pragma once
// What a page of the preferences window is, and what it may ask of the window that shows it.
//
// A page is a QRPreferencePane. The window makes a fresh one each time the page is shown and
// drops it when the page is left, calling, in this order:
//   initWithBundle(bundle, host)   false: the pane cannot work, the page says so
//   loadMainView()                 builds the page's widgets (assignMainView) once
//   willSelect()                   read the settings into the widgets
//   ... the previous page's willUnselect() and didUnselect() ...
//   didSelect()
// and when another page is chosen or the window closes:
//   willUnselect()                 write the widgets back into the preference model
//   didUnselect()                  then the pane is deleted
// A pane keeps nothing between visits but what it stored in the preferences.
//
// Panes shipped as bundles are Qt plug-ins: a folder PreferencePanes/<Name>.prefPane/ holding
// Info.plist ("CFBundleExecutable" names the shared object in the folder, "NSPrefPaneIconFile" an
// image in Resources/, "NSPrefPaneIconLabel" the label) and the plug-in, whose root object
// implements QRPreferencePaneFactory. A pane links libquor but reaches the running program only
// through QRPreferencePaneHost. Main thread only.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <QtPlugin>

class QuorPreferences;
class QRPlugInCatalogue;

// An opened pane bundle: its name, folder and Info.plist.
struct QRPaneBundle {
    QString name;
    QString path;          // the <Name>.prefPane folder; empty for a page built into the program
    QVariantMap info;      // Info.plist

    // path/Resources/fileName; empty without a folder.
    QString resourcePath(const QString& fileName) const;
};

// The DCC activity window as a pane opens and closes it (the window belongs to the DCC code).
class QRDCCStatusMonitorServices {
public:
    virtual ~QRDCCStatusMonitorServices() = default;
    virtual bool isInitialized() const = 0;
    virtual void open() = 0;
    virtual void close() = 0;
};

// The ident daemon as the Ident page switches it: the program's one ident client
// (QRIdentManager), registered in QRServices. The calls wait for the
// daemon's answer, as the client does.
class QRIdentServices {
public:
    virtual ~QRIdentServices() = default;
    // A daemon is running and answering the client.
    virtual bool identIsLaunched() const = 0;
    // 1 when the daemon runs (already, or started now); 0 when it was started but never said it
    // was ready; -1 when it may not or cannot be started, or its authorisation was refused.
    virtual int authorizeAndLaunchIfNeeded() = 0;
    // Has the daemon answer ident queries with the user name of the preferences; true when it
    // listens.
    virtual bool startIdent() = 0;
    // The daemon quits.
    virtual void quitIdent() = 0;
    // Why the last launch or start failed, for the user.
    virtual QString lastError() const = 0;
};

// What the preferences window gives its panes. A pane that needs another object of the program
// gets a new accessor here, answering null while the program has none, so every pane keeps
// working whatever the program holds.
class QRPreferencePaneHost {
public:
    virtual ~QRPreferencePaneHost() = default;
    // The shared preference model the pages edit.
    virtual QuorPreferences* preferences() const = 0;
    // The preferences window, as the parent of the panels a pane opens.
    virtual QWidget* window() const = 0;
    // The DCC activity window; null while the program has none.
    virtual QRDCCStatusMonitorServices* dccStatusMonitor() const { return nullptr; }
    // What the plug-in manager knows of the installed plug-ins; null while nothing reports them.
    virtual const QRPlugInCatalogue* plugInCatalogue() const { return nullptr; }
    // The ident daemon's client; null while the program has none.
    virtual QRIdentServices* identServices() const { return nullptr; }
    // Signals that the user asked for something that cannot be done (a remove with no row).
    virtual void beep() const;
};

class QRPreferencePane : public QObject {
    Q_OBJECT
public:
    explicit QRPreferencePane(QObject* parent = nullptr);
    ~QRPreferencePane() override;

    // Keeps the bundle and the host (which must outlive the pane); false when the pane cannot
    // work here. Subclasses call this first.
    virtual bool initWithBundle(const QRPaneBundle& bundle, QRPreferencePaneHost* host);
    // The page's widget, built by assignMainView() on the first call; the pane owns it until the
    // window takes it into a page (it is deleted with the pane either way).
    QWidget* loadMainView();
    QWidget* mainView() const { return m_mainView; }

    virtual void willSelect() {}
    virtual void didSelect() {}
    virtual void willUnselect() {}
    virtual void didUnselect() {}

    const QRPaneBundle& bundle() const { return m_bundle; }
    QRPreferencePaneHost* host() const { return m_host; }
    QuorPreferences* preferences() const;

protected:
    // Builds the page's widget (no parent).
    virtual QWidget* assignMainView() = 0;

private:
    QRPaneBundle m_bundle;
    QRPreferencePaneHost* m_host = nullptr;
    QPointer<QWidget> m_mainView;
};

// The root object of a pane plug-in.
class QRPreferencePaneFactory {
public:
    virtual ~QRPreferencePaneFactory() = default;
    // A new pane; the caller owns it.
    virtual QRPreferencePane* createPane() = 0;
};

#define QRPreferencePaneFactory_iid "org.quor.QRPreferencePaneFactory/1"
Q_DECLARE_INTERFACE(QRPreferencePaneFactory, QRPreferencePaneFactory_iid)
