#pragma once
// What the "quor" object of a user script calls to reach the object model (QRScriptObjectModel)
// and the commands (QRScriptCommands): the same calls, objects, keys and selectors the D-Bus
// service serves, made on the main thread like the service's. The script's side of it (the
// application object, its element lists, the command functions) is made in JavaScript over this
// object when the "quor" object is made (install()); scripts never see the bridge itself.
//
// Called on the script thread. While the main thread works on a call, the script thread keeps
// handling the work queued for it (timers excepted): the main thread's work may itself wait for a
// script (a script line that calls a script's handler), which would otherwise never run.
// Errors (a path that names nothing, a value that cannot be set) are thrown into the script.
#include <QJSValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

class QJSEngine;
class QRContext;
class QRScriptObjectModel;
class QuorConnectionController;

class PWScriptModelBridge : public QObject {
    Q_OBJECT
public:
    explicit PWScriptModelBridge(QJSEngine& engine, QObject* parent = nullptr);

    // Adds the application object and the commands to quor (the script's "quor" object).
    void install(QJSValue quor);

    // Runs work on the main thread and returns when it has run, handling the script thread's
    // queued work meanwhile. False (and work not run) when there is no application or it is
    // shutting down. Any thread; on the main thread work runs at once.
    static bool onMainThread(const std::function<void()>& work);
    // The registry scripts' model reads (null, the default: the shared one). Main thread.
    static void setRegistry(QuorConnectionController* registry);

    // --- The object model ------------------------------------------------------------------
    // {"elements": true} for an element key of the object at path, else {"value": v}.
    Q_INVOKABLE QJSValue read(const QStringList& path, const QString& key);
    // The element of key chosen by selector: {"path": its path} for an object (a context by
    // ["contexts", "id:<n>"], anything else by its container's path and "id:<n>"), a text for a
    // mask; undefined when the selector names nothing.
    Q_INVOKABLE QJSValue select(const QStringList& path, const QString& key, const QString& selector);
    // Every element of key, as select() gives them, in list order.
    Q_INVOKABLE QJSValue all(const QStringList& path, const QString& key);
    Q_INVOKABLE int count(const QStringList& path, const QString& key);
    Q_INVOKABLE void set(const QStringList& path, const QString& key, const QJSValue& value);
    Q_INVOKABLE void insert(const QStringList& path, const QString& key, const QJSValue& value, int index);
    Q_INVOKABLE void remove(const QStringList& path, const QString& key, int index);
    // {"class", "uniqueID", "name"} of the object at path.
    Q_INVOKABLE QJSValue describe(const QStringList& path);

    // --- The commands (target: an object path, empty for the front window's context) --------
    Q_INVOKABLE void getURL(const QString& url);
    Q_INVOKABLE void openURL(const QString& url);
    Q_INVOKABLE QString doScript(const QString& line, const QStringList& target);
    Q_INVOKABLE int echo(const QString& text, const QStringList& target, const QString& type, const QString& from);
    Q_INVOKABLE QString extractNick(const QString& address);
    Q_INVOKABLE QString extractUser(const QString& address);
    Q_INVOKABLE QString extractHost(const QString& address);
    Q_INVOKABLE QString getGlobal(const QString& name);
    Q_INVOKABLE QString setGlobal(const QString& name, const QJSValue& to);
    Q_INVOKABLE int match(const QString& text, const QString& pattern);
    Q_INVOKABLE int send(const QString& text, const QStringList& target);
    Q_INVOKABLE int sendMe(const QString& text, const QStringList& target);
    Q_INVOKABLE QString crypt(const QString& text, const QString& engineType, const QString& key, bool encrypt);

private:
    // Runs work with the shared model on the main thread; false after throwing its error (or
    // the closing program's) into the script.
    bool withModel(const std::function<bool(QRScriptObjectModel& model, QString* error)>& work);
    // The context target names (null for an empty path) into *context, on the main thread.
    static bool targetContext(QRScriptObjectModel& model, const QStringList& target, QRContext** context,
                              QString* error);
    // send or sendMe of the commands, to the context target names, on the main thread.
    int sendTo(const QString& text, const QStringList& target, int (*command)(const QString&, QRContext*));
    QJSValue toScript(const QVariant& value);

    QJSEngine& m_engine;
    QJSValue m_factory;
};
