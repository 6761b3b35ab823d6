#pragma once
// The program's service on the session D-Bus, "com.Korvane.Quor" at "/com/Korvane/Quor"
// (interface "com.Korvane.Quor"): outside programs read and change the object model
// (QRScriptObjectModel: Get, Count, Set, Insert, Remove, an object named by a path of element
// keys and selectors) and call the commands (QRScriptCommands: GetURL, OpenURL, DoScript, Echo,
// ExtractNick, ExtractUser, ExtractHost, GetGlobal, SetGlobal, Match, Send, SendMe, Crypt). A
// command's target is an object path too; an empty one means the front window's context.
// A path that names nothing, and a command that cannot do what it was asked, answer with a
// D-Bus error ("com.Korvane.Quor.Error.NoSuchObject", "com.Korvane.Quor.Error.Failed").
//
// It is also what the model asks of the windows (QRScriptModelServices), which any thread may
// call: the windows are read on the main thread. The D-Bus methods run on the main thread, where
// D-Bus delivers them.

#include "QRScriptObjectModel.h"

#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>
#include <QStringList>
#include <functional>

class QuorWindowController;

class QRDBusService : public QObject, protected QDBusContext, public QRScriptModelServices {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.Korvane.Quor")
public:
    static const QString ServiceName; // "com.Korvane.Quor"
    static const QString ObjectPath;  // "/com/Korvane/Quor"

    // windowController answers for the front window; openURL opens an address as the program does.
    QRDBusService(QuorWindowController* windowController, std::function<void(const QString&)> openURL,
                  QObject* parent = nullptr);
    ~QRDBusService() override;

    // Registers the object and takes the service name on the session bus; false with *error
    // when there is no bus or the name is taken.
    bool registerOnSessionBus(QString* error);

    // QRScriptModelServices
    QRContext* frontContext() const override;
    QString selection() const override;
    void openURL(const QString& url) override;
    QList<QRContext*> windowContexts() const override;
    QRContext* makeWindow(const QString& title) override;

    static QVariant toDBus(const QVariant& value);

public Q_SLOTS:
    QDBusVariant Get(const QStringList& object, const QString& key);
    int Count(const QStringList& object, const QString& key);
    void Set(const QStringList& object, const QString& key, const QDBusVariant& value);
    void Insert(const QStringList& object, const QString& key, const QDBusVariant& value, int index);
    void Remove(const QStringList& object, const QString& key, int index);

    void GetURL(const QString& url);
    void OpenURL(const QString& url);
    QString DoScript(const QString& line, const QStringList& target);
    int Echo(const QString& text, const QStringList& target, const QString& type, const QString& from);
    QString ExtractNick(const QString& address);
    QString ExtractUser(const QString& address);
    QString ExtractHost(const QString& address);
    QString GetGlobal(const QString& name);
    QString SetGlobal(const QString& name, const QDBusVariant& to);
    int Match(const QString& text, const QString& pattern);
    int Send(const QString& text, const QStringList& target);
    int SendMe(const QString& text, const QStringList& target);
    QString Crypt(const QString& text, const QString& engineType, const QString& key, bool encrypt);

private:
    // The context a command's target path names (null for an empty path); false after the error
    // reply when it names nothing or no context.
    bool targetContext(const QStringList& target, QRContext** context);
    void replyError(const QString& name, const QString& message);

    QuorWindowController* m_windowController;
    std::function<void(const QString&)> m_openURL;
    QRScriptObjectModel m_model;
    bool m_registered = false;
};
