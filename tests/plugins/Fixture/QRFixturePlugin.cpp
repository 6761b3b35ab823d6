// A script plug-in of the tests' own. Its behaviour comes from extra keys of the Info.plist of
// the bundle it was loaded from (each bundle holds its own copy of the library), and it records
// what happens to it in the interpreter's global list variables "fixture_log" and
// "fixture_events", as "<bundle>:<what>":
//   FixtureCommandsPrefix / FixtureFunctionsPrefix   the prefixes it answers (default: the
//                                                     bundle's QRPluginScriptPrefix, upper-cased)
//   FixtureShouldUnload   "yes" or "no" (missing: it does not answer)
//   FixtureRefuse         true: it refuses to be made
//   FixtureSubscribe      an event it subscribes to when it has loaded
// Commands HELLO and A.B.C record their rest of line; FAIL fails. Functions ECHO (its parameters
// joined by ","), NOVALUE (no value) and FAIL.
#include "PropertyList.h"
#include "QRDataContainer.h"
#include "QRScriptPluginInterface.h"
#include "QRScriptPluginProtocol.h"
#include <QDir>
#include <QFileInfo>
#include <dlfcn.h>

namespace {

QString bundlePath()
{
    Dl_info info{};
    static int anchor = 0;
    if (!dladdr(&anchor, &info) || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

QVariantMap bundleInfo()
{
    const std::optional<QVariant> plist = PropertyList::readFile(bundlePath() + QStringLiteral("/Info.plist"));
    return plist ? plist->toMap() : QVariantMap();
}

class QRFixturePlugin : public QRScriptPluginProtocol {
    Q_OBJECT
public:
    QRFixturePlugin(QRScriptPluginInterface* host, const QVariantMap& info)
        : m_host(host), m_info(info), m_name(QFileInfo(bundlePath()).completeBaseName())
    {
        const QString prefix = info.value(QStringLiteral("QRPluginScriptPrefix")).toString().toUpper();
        m_commandsPrefix = info.value(QStringLiteral("FixtureCommandsPrefix"), prefix).toString();
        m_functionsPrefix = info.value(QStringLiteral("FixtureFunctionsPrefix"), prefix).toString();
        record(QStringLiteral("fixture_log"), QStringLiteral("made"));
    }

    void pluginDidLoad() override
    {
        record(QStringLiteral("fixture_log"), QStringLiteral("didLoad"));
        const QString event = m_info.value(QStringLiteral("FixtureSubscribe")).toString();
        if (!event.isEmpty())
            m_host->addEvent(event, this, "eventReceived");
    }

    QString displayName() const override { return m_name + QStringLiteral(" Fixture"); }
    QString comment() const override { return QStringLiteral("A plug-in of the tests"); }
    QString version() const override { return QStringLiteral("0.1"); }
    QString author() const override { return QStringLiteral("The tests"); }
    QString copyright() const override { return QStringLiteral("None"); }
    QString commandsPrefix() const override { return m_commandsPrefix; }
    QString functionsPrefix() const override { return m_functionsPrefix; }
    QMap<QString, QString> commandsHelp() const override
    {
        return {{QStringLiteral("HELLO"), QString()}, {QStringLiteral("A.B.C"), QString()}, {QStringLiteral("FAIL"), QString()}};
    }
    QMap<QString, QString> functionsHelp() const override
    {
        return {{QStringLiteral("ECHO"), QString()}, {QStringLiteral("NOVALUE"), QString()}, {QStringLiteral("FAIL"), QString()}};
    }
    std::optional<bool> pluginShouldUnload() const override
    {
        const QString answer = m_info.value(QStringLiteral("FixtureShouldUnload")).toString();
        if (answer.isEmpty())
            return std::nullopt;
        return answer == QLatin1String("yes");
    }
    QRPluginCommand selectorForCommand(const QString& name) const override
    {
        if (name == QLatin1String("FAIL"))
            return [](QRCommand&) { return false; };
        if (name != QLatin1String("HELLO") && name != QLatin1String("A.B.C"))
            return {};
        return [this, name](QRCommand& frame) {
            QString rest;
            if (!m_host->parseCommandFinalPart(frame, rest))
                return false;
            record(QStringLiteral("fixture_log"), name + u' ' + rest);
            return true;
        };
    }
    QRPluginFunction selectorForFunction(const QString& name) const override
    {
        if (name == QLatin1String("ECHO"))
            return [](QRCommand&, const QStringList& params, std::optional<QString>& result) {
                result = params.join(u',');
                return true;
            };
        if (name == QLatin1String("NOVALUE"))
            return [](QRCommand&, const QStringList&, std::optional<QString>&) { return true; };
        if (name == QLatin1String("FAIL"))
            return [](QRCommand&, const QStringList&, std::optional<QString>&) { return false; };
        return {};
    }

    Q_INVOKABLE void eventReceived(const QVariantMap& event)
    {
        record(QStringLiteral("fixture_events"),
               event.value(QStringLiteral("ReferenceID")).toString() + u':'
                   + event.value(QStringLiteral("PositionalParameters")).toStringList().join(u'|'));
    }

private:
    void record(const QString& list, const QString& what) const
    {
        m_host->globalDataContainer()->appendValue(m_name + u':' + what, list);
    }

    QRScriptPluginInterface* m_host;
    const QVariantMap m_info;
    const QString m_name;
    QString m_commandsPrefix;
    QString m_functionsPrefix;
};

} // namespace

class QRFixturePluginFactory : public QObject, public QRScriptPluginFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QRScriptPluginFactory_iid)
    Q_INTERFACES(QRScriptPluginFactory)
public:
    std::unique_ptr<QRScriptPluginProtocol> create(QRScriptPluginInterface* host) override
    {
        const QVariantMap info = bundleInfo();
        if (info.value(QStringLiteral("FixtureRefuse")).toBool())
            return nullptr;
        return std::make_unique<QRFixturePlugin>(host, info);
    }
};

#include "QRFixturePlugin.moc"
