#pragma once
// The contract between the program and a script plug-in. A plug-in is a bundle folder
// "<Name>.plugin" in the tree's PlugIns folder holding "Info.plist" and the Qt plug-in its
// "CFBundleExecutable" names. The plug-in's root object is a QRScriptPluginFactory that makes a
// fresh QRScriptPluginProtocol for every load (the code of a loaded library is never unloaded, so
// an object it made stays callable). Keys of Info.plist the manager reads:
//   QRPluginScriptPrefix       the script prefix (required, looked up upper-cased)
//   QRLoadOnStartup            a number (or numeric text) not 0 loads the plug-in at start-up
//   QRMinAppKitVersionNumber   lowest host plug-in version accepted (missing or 0: no bound)
//   QRMaxAppKitVersionNumber   highest host plug-in version accepted (missing or 0: no bound)
// A plug-in's commands and functions run on the thread of the calling script; its event methods
// on the thread that fires the event. It reaches the program only through the host object it is
// made with (QRScriptPluginInterface).
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtPlugin>
#include <functional>
#include <memory>
#include <optional>

class QRCommand;
class QRScriptPluginInterface;
class QWidget;

// A command: the frame of the calling statement (switches already read, cursor after them); false
// fails the statement without a message of the host's own.
using QRPluginCommand = std::function<bool(QRCommand& frame)>;
// A function: the frame, its evaluated parameters, and its value (left unset: no value); false
// fails the expression.
using QRPluginFunction = std::function<bool(QRCommand& frame, const QStringList& params, std::optional<QString>& result)>;

// One loaded plug-in. Event subscriptions name an invokable method of the plug-in object (or of an
// object it owns) taking the event's QVariantMap {"ReferenceID", "PositionalParameters"}.
class QRScriptPluginProtocol : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~QRScriptPluginProtocol() override = default;

    // Called once right after the plug-in was made.
    virtual void pluginDidLoad() {}
    // The plug-in's settings view, owned by the plug-in, made on the main thread; null: none.
    virtual QWidget* infoView() { return nullptr; }
    virtual QString displayName() const = 0;
    virtual QString comment() const = 0;
    virtual QString version() const = 0;
    virtual QString author() const = 0;
    virtual QString copyright() const = 0;
    // The upper-case prefix of its commands (functions); a null string: none.
    virtual QString commandsPrefix() const { return {}; }
    virtual QMap<QString, QString> commandsHelp() const { return {}; }
    virtual QString functionsPrefix() const { return {}; }
    virtual QMap<QString, QString> functionsHelp() const { return {}; }
    // Whether the host may drop the plug-in at a sweep; nullopt: the plug-in does not answer, and
    // stays.
    virtual std::optional<bool> pluginShouldUnload() const { return std::nullopt; }
    // The entry point of an upper-case name; an empty function when there is none.
    virtual QRPluginFunction selectorForFunction(const QString& name) const { Q_UNUSED(name); return {}; }
    virtual QRPluginCommand selectorForCommand(const QString& name) const { Q_UNUSED(name); return {}; }
};

// The root object of a plug-in library.
class QRScriptPluginFactory {
public:
    virtual ~QRScriptPluginFactory() = default;
    // A new plug-in keeping host (without owning it); null refuses the load.
    virtual std::unique_ptr<QRScriptPluginProtocol> create(QRScriptPluginInterface* host) = 0;
};

#define QRScriptPluginFactory_iid "org.quor.QRScriptPluginFactory/1"
Q_DECLARE_INTERFACE(QRScriptPluginFactory, QRScriptPluginFactory_iid)
