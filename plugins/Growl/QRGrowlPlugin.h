#pragma once
// The desktop notification plug-in (prefix GROWL): chosen IRC events and the notifications of
// action rules go to the desktop's notifications, and scripts get GROWL.NOTIFY. Built twice from
// this source: Growl, and Yawper (QUOR_YAWPER), which refuses to load where no notification service
// owns or can start org.freedesktop.Notifications and leaves out what it has no text for instead of
// sending empty texts. Its seven settings live in the user defaults ("GP..."), edited by its
// information view.
//
// Event methods run on the thread that fires the event, action notifications on the posting
// thread, GROWL.NOTIFY on the script's thread, the view on the main thread; the plug-in's own state
// does not change after it is made (the settings store guards itself).
#include "QRScriptPluginProtocol.h"
#include <QPointer>
#include <memory>

class QRGrowlNotifier;
class UserDefaults;
class QCheckBox;

class QRGrowlPlugin : public QRScriptPluginProtocol {
    Q_OBJECT
public:
    // The application counts as a newer host: server notices, and on-line events named
    // "OnNotifyOnLine"/"OnNotifyOffLine".
    static constexpr int HostVersion = 206;

    QRGrowlPlugin(QRScriptPluginInterface* host, std::unique_ptr<QRGrowlNotifier> notifier);
    ~QRGrowlPlugin() override;

    void pluginDidLoad() override;
    QWidget* infoView() override;
    QString displayName() const override { return QStringLiteral("Growl Plugin"); }
    QString comment() const override { return QStringLiteral("Growl notifications"); }
    QString version() const override;
    QString author() const override { return QStringLiteral("The Quor developers"); }
    QString copyright() const override { return QStringLiteral("Copyright 2026 The Quor developers"); }
    QString commandsPrefix() const override { return QStringLiteral("GROWL"); }
    QMap<QString, QString> commandsHelp() const override;
    std::optional<bool> pluginShouldUnload() const override { return false; }
    QRPluginCommand selectorForCommand(const QString& name) const override;

    // A settings check box changed (key of the table below).
    void switchAction(const QString& key, bool on);

    Q_INVOKABLE void privateMessageEvent(const QVariantMap& event);
    Q_INVOKABLE void channelNoticeEvent(const QVariantMap& event);
    Q_INVOKABLE void privateNoticeEvent(const QVariantMap& event);
    Q_INVOKABLE void serverNoticeEvent(const QVariantMap& event);
    Q_INVOKABLE void onlineEvent(const QVariantMap& event);
    Q_INVOKABLE void offlineEvent(const QVariantMap& event);

private:
    struct Setting {
        QString key;
        QString defaultValue;
        QString label;
        QString event;   // empty: the sticky flag
        QByteArray method;
    };
    static const QList<Setting>& settings();
    bool cmdNotify(QRCommand& frame);
    void actionManagerNotify(const QVariantMap& info);
    void post(const QString& name, const QString& title, const std::optional<QString>& description,
              const QImage& image, const QString& iconName, bool sticky, bool withTitle = true);
    bool stickyEvents() const;

    QRScriptPluginInterface* m_host;
    std::unique_ptr<QRGrowlNotifier> m_notifier;
    std::shared_ptr<UserDefaults> m_ud;
    QPointer<QWidget> m_view;
};

class QRGrowlPluginFactory : public QObject, public QRScriptPluginFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QRScriptPluginFactory_iid)
    Q_INTERFACES(QRScriptPluginFactory)
public:
    std::unique_ptr<QRScriptPluginProtocol> create(QRScriptPluginInterface* host) override;
};
