#include "QRCryptManager.h"

#include "QRAESEngine.h"
#include "QRMIRCryption.h"

#include <array>
#include <functional>

namespace {

using Factory = std::function<std::shared_ptr<QRCryptEngine>(const QString&, const QString&)>;

struct EngineRow {
    QString name;
    QString className;
    Factory make;
};

template <class Engine>
EngineRow row(const char* className)
{
    return {Engine::staticEngineName(), QString::fromLatin1(className),
            [](const QString& encodingKey, const QString& decodingKey) {
                return std::make_shared<Engine>(encodingKey, decodingKey);
            }};
}

// One row per engine, in menu order. A new engine is one more class and one more row here.
const std::array<EngineRow, 4>& engineTable()
{
    static const std::array<EngineRow, 4> table = {
        row<QRMIRCryption>("QRMIRCryption"),
        row<QRAES128Engine>("QRAES128Engine"),
        row<QRAES192Engine>("QRAES192Engine"),
        row<QRAES256Engine>("QRAES256Engine"),
    };
    return table;
}

// The passphrase that protects stored keys. It is built into every copy of the program, so it
// only keeps keys from being read at a glance in the settings; it must never be logged.
QString storedKeyPassphrase()
{
    return QStringLiteral("vento della roccia");
}

} // namespace

QRCryptManager::QRCryptManager()
    : m_storedKeyEngine(std::make_unique<const QRAES256Engine>(storedKeyPassphrase(), QString()))
{
}

QRCryptManager::~QRCryptManager() = default;

QRCryptManager& QRCryptManager::sharedCryptManager()
{
    static QRCryptManager manager;
    return manager;
}

QStringList QRCryptManager::availableEngines()
{
    QStringList names;
    for (const EngineRow& r : engineTable())
        names.append(r.name);
    return names;
}

QVariantMap QRCryptManager::enginesInfo()
{
    QVariantMap info;
    for (const EngineRow& r : engineTable()) {
        info.insert(r.name, QVariantMap{{QStringLiteral("QRCryptEngineClass"), r.className},
                                        {QStringLiteral("QRCryptEngineName"), r.name}});
    }
    return info;
}

std::shared_ptr<QRCryptEngine> QRCryptManager::newCryptEngineWithName(
    const QString& name, const QString& encodingKey, const QString& decodingKey) const
{
    for (const EngineRow& r : engineTable()) {
        if (r.name == name)
            return r.make(encodingKey, decodingKey);
    }
    return nullptr;
}

std::optional<QString> QRCryptManager::cryptString(const QString& string, bool encrypt) const
{
    if (string.isEmpty())
        return std::nullopt;
    QString output;
    const int status = encrypt ? m_storedKeyEngine->encryptString(string, output)
                               : m_storedKeyEngine->decryptString(string, output);
    if (status != QRCryptEngine::StatusSuccess || output.isEmpty())
        return std::nullopt;
    return output;
}
