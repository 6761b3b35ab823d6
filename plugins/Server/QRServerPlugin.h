#pragma once
// The Server plug-in: thirteen SERVER.* functions that read facts about one IRC connection and
// the commands SERVER.LOGOPEN and SERVER.LOGCLOSE. A connection is named by its context id as a
// decimal parameter; without one the current connection is used. Its tables never change after
// it is made, so it needs no lock and may be dropped and made again at any time.
#include "QRScriptPluginProtocol.h"
#include <QHash>

class QRServerPlugin : public QRScriptPluginProtocol {
    Q_OBJECT
public:
    explicit QRServerPlugin(QRScriptPluginInterface* host);

    QString displayName() const override { return QStringLiteral("Server Plugin"); }
    QString comment() const override { return QStringLiteral("IRC connection info functions"); }
    QString version() const override { return QStringLiteral("1.0"); }
    QString author() const override { return QStringLiteral("The Quor developers"); }
    QString copyright() const override { return QStringLiteral("Copyright 2026 The Quor developers"); }
    QString commandsPrefix() const override { return QStringLiteral("SERVER"); }
    QString functionsPrefix() const override { return QStringLiteral("SERVER"); }
    QMap<QString, QString> commandsHelp() const override { return m_commandsHelp; }
    QMap<QString, QString> functionsHelp() const override { return m_functionsHelp; }
    std::optional<bool> pluginShouldUnload() const override { return true; }
    QRPluginFunction selectorForFunction(const QString& name) const override { return m_functions.value(name); }
    QRPluginCommand selectorForCommand(const QString& name) const override { return m_commands.value(name); }

private:
    using Getter = std::function<void(uint id, QRCommand& frame, std::optional<QString>& result)>;
    // A function whose server reference is parameter index, validated before getter runs.
    QRPluginFunction serverFunction(int index, Getter getter) const;
    // The connection named by text (empty: the current one); 0 after a warning when there is none.
    uint findConnection(QRCommand& frame, const QString& text) const;
    bool channelFunction(QRCommand& frame, const QStringList& params, std::optional<QString>& result) const;
    bool channelListFunction(QRCommand& frame, const QStringList& params, std::optional<QString>& result) const;
    bool isIgnoredFunction(QRCommand& frame, const QStringList& params, std::optional<QString>& result) const;
    bool logCommand(QRCommand& frame, bool open) const;

    QRScriptPluginInterface* m_host;
    QHash<QString, QRPluginFunction> m_functions;
    QMap<QString, QString> m_functionsHelp;
    QHash<QString, QRPluginCommand> m_commands;
    QMap<QString, QString> m_commandsHelp;
};

class QRServerPluginFactory : public QObject, public QRScriptPluginFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QRScriptPluginFactory_iid)
    Q_INTERFACES(QRScriptPluginFactory)
public:
    std::unique_ptr<QRScriptPluginProtocol> create(QRScriptPluginInterface* host) override;
};
