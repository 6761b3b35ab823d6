/*
 * Runs a Python HTTPS server out of a temporary directory and makes this process accept its
 * certificate. start() creates the CA and the server's certificate, launches the script and points
 * SSL_CERT_FILE at the CA; the destructor undoes that. The write methods fill one subdirectory per
 * case, and the base URLs name that case in their path. The URLs, connectionCount() and requests()
 * use the running peer, so start() must have succeeded before they are called.
 */
#include "LocalUpdateService.h"

#include "PythonTools.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

LocalUpdateService::~LocalUpdateService()
{
    m_peer.reset();
    // A start() that failed never touched the environment, so there is nothing to put back.
    if (!m_started)
        return;
    // A variable that was unset is removed again rather than left set to an empty value.
    if (m_hadCertFile)
        qputenv("SSL_CERT_FILE", m_savedCertFile);
    else
        qunsetenv("SSL_CERT_FILE");
}

bool LocalUpdateService::start(QString* why)
{
    if (!hasPython()) {
        *why = QStringLiteral("python3 is not installed");
        return false;
    }
    if (!Peers::makeCA(m_dir.path(), QStringLiteral("ca"), &m_ca, why))
        return false;
    if (!Peers::makeServerCertificate(m_dir.path(), QStringLiteral("server"), QStringLiteral("localhost"),
                                      {QStringLiteral("DNS:localhost"), QStringLiteral("IP:127.0.0.1")}, &m_ca,
                                      &m_server, why))
        return false;
    m_peer = std::make_unique<RunningPeer>();
    const QString script =
        qEnvironmentVariable("QUOR_SOURCE_DIR") + QStringLiteral("/tests/app/update/update_server.py");
    const quint16 port = Peers::freePort();
    // With -u Python does not buffer its output, so the lines that connectionCount() and
    // requests() look for reach the log as they are printed.
    if (!m_peer->start(pythonProgram(), {QStringLiteral("-u"), script, QString::number(port), m_server.cert,
                                         m_server.key, m_dir.path()},
                       port, why))
        return false;
    // Saved and replaced only once the server runs, so each earlier return leaves the environment
    // as it was.
    m_hadCertFile = qEnvironmentVariableIsSet("SSL_CERT_FILE");
    m_savedCertFile = qgetenv("SSL_CERT_FILE");
    qputenv("SSL_CERT_FILE", QFile::encodeName(m_ca.cert));
    m_started = true;
    return true;
}

QString LocalUpdateService::baseURL(const QString& caseName, const QString& mode) const
{
    return QStringLiteral("https://127.0.0.1:%1/%2/%3").arg(m_peer->port()).arg(mode, caseName);
}

QString LocalUpdateService::baseURLWithScheme(const QString& scheme, const QString& caseName) const
{
    return QStringLiteral("%1://127.0.0.1:%2/ok/%3").arg(scheme).arg(m_peer->port()).arg(caseName);
}

bool LocalUpdateService::writeAnswer(const QString& caseName, const QVariantMap& answer) const
{
    QDir(m_dir.path()).mkpath(caseName);
    const QString path = m_dir.filePath(caseName + QStringLiteral("/version"));
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(answer)).toJson(QJsonDocument::Compact);
    bool ok = false;
    // The path and the JSON travel as arguments, not inside the Python source, so they need no
    // quoting there.
    runPython(QStringLiteral("import json, plistlib, sys\n"
                             "open(sys.argv[1], 'wb').write(plistlib.dumps(json.loads(sys.argv[2])))\n"),
              {path, QString::fromUtf8(json)}, &ok);
    return ok;
}

bool LocalUpdateService::writeFile(const QString& caseName, const QString& name, const QByteArray& bytes) const
{
    QDir(m_dir.path()).mkpath(caseName);
    QFile file(m_dir.filePath(caseName + QLatin1Char('/') + name));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

int LocalUpdateService::connectionCount() const
{
    return int(m_peer->log().count(QRegularExpression(QStringLiteral("^connection "),
                                                      QRegularExpression::MultilineOption)));
}

QStringList LocalUpdateService::requests() const
{
    QStringList paths;
    for (const QString& line : m_peer->log().split(QLatin1Char('\n'))) {
        // The 8 is the length of "request ", so "request /ok/a" gives "/ok/a".
        if (line.startsWith(QStringLiteral("request ")))
            paths.append(line.mid(8));
    }
    return paths;
}
