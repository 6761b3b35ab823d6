#pragma once
// Lists the message encryption engines, makes them by name, and protects the keys that contexts
// keep in their stored attributes.

#include "QRCryptEngine.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>

class QRAES256Engine;

class QRCryptManager {
public:
    // The one manager, made on first use; safe to call from any thread.
    static QRCryptManager& sharedCryptManager();

    QRCryptManager(const QRCryptManager&) = delete;
    QRCryptManager& operator=(const QRCryptManager&) = delete;

    // Engine names in the order of the engine menus.
    static QStringList availableEngines();
    // Engine name → {"QRCryptEngineClass": class name, "QRCryptEngineName": engine name}.
    static QVariantMap enginesInfo();

    // A new engine of that name with the keys (an empty key counts as none); null for a name
    // that is not an engine's.
    std::shared_ptr<QRCryptEngine> newCryptEngineWithName(const QString& name,
                                                          const QString& encodingKey,
                                                          const QString& decodingKey) const;

    // Protects a key for storage (encrypt true) or recovers it (encrypt false), with the AES 256
    // engine under the built-in passphrase. Nothing for an empty string, or for a string that
    // is not a protected key.
    std::optional<QString> cryptString(const QString& string, bool encrypt) const;

private:
    QRCryptManager();
    ~QRCryptManager();

    // Keyed once: deriving the key costs a thousand rounds of PBKDF2.
    std::unique_ptr<const QRAES256Engine> m_storedKeyEngine;
};
