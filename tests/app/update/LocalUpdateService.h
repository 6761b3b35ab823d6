#pragma once
// A local HTTPS update service for the tests: update_server.py on a free loopback port, behind a
// certificate signed by a test CA that this process trusts (SSL_CERT_FILE) while the service
// runs. Answers are written with Python's plistlib. Main thread only.

#include "Peers.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>
#include <memory>

class LocalUpdateService {
public:
    LocalUpdateService() = default;
    ~LocalUpdateService();

    // Starts the service; false with why set when it cannot.
    bool start(QString* why);

    // The base URL whose requests are answered from the files of caseName in the given mode
    // ("ok", "nolength" or "stall", see update_server.py).
    QString baseURL(const QString& caseName, const QString& mode = QStringLiteral("ok")) const;
    // The same address with another scheme ("http"), for refusals.
    QString baseURLWithScheme(const QString& scheme, const QString& caseName) const;

    // The version answer of caseName: answer as an XML property list written by plistlib.
    bool writeAnswer(const QString& caseName, const QVariantMap& answer) const;
    // Any file of caseName (an archive, or an answer that is no property list).
    bool writeFile(const QString& caseName, const QString& name, const QByteArray& bytes) const;

    // The connections the service accepted and the paths it was asked for, so far.
    int connectionCount() const;
    QStringList requests() const;

    QString caFile() const { return m_ca.cert; }

private:
    QTemporaryDir m_dir;
    Peers::CertificateFiles m_ca;
    Peers::CertificateFiles m_server;
    std::unique_ptr<RunningPeer> m_peer;
    QByteArray m_savedCertFile;
    bool m_hadCertFile = false;
    bool m_started = false;
};
