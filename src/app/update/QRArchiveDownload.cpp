/*
 * Streams one HTTP answer into an AtomicFile and commits it once the reply has finished without an
 * error. start() settles the name and opens the file before it sends the request; the reply's
 * signals then drive responseArrived(), dataArrived() and replyFinished() from the event loop.
 * m_reply doubles as the running flag and m_file exists only while bytes may still be written, so
 * the slots test them before use. Failures after the start go through fail() or the failed commit,
 * and both drop the file and the reply before they emit failed().
 */
#include "QRArchiveDownload.h"

#include "AtomicFile.h"
#include "Paths.h"
#include "QRUpdateService.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// Room kept below the 255 bytes of a file name for "-NNN" and the temporary file's suffix.
constexpr qsizetype MaxNameBytes = 200;
// Counts the plain name as the first try, so the last candidate carries "-1000".
constexpr int MaxFreeNameTries = 1000;

// Where the archive suffix begins: the first of the trailing ".word" parts whose words start
// with a letter ("Quor-1.0.tar.gz" -> ".tar.gz", "Quor.zip" -> ".zip"); the end when none.
qsizetype suffixStart(const QString& name)
{
    // Each part must start with a letter, so in "Quor-1.0.tar.gz" the match cannot begin at ".0";
    // a word longer than six characters is no suffix either.
    static const QRegularExpression suffix(QStringLiteral("(\\.[A-Za-z][A-Za-z0-9]{0,5})+$"));
    const QRegularExpressionMatch match = suffix.match(name);
    if (!match.hasMatch() || match.capturedStart() == 0)
        return name.size();
    return match.capturedStart();
}

} // namespace

QRArchiveDownload::QRArchiveDownload(QObject* parent)
    : QObject(parent)
    , m_timeout(QRUpdateService::TimeoutMilliseconds)
{
}

QRArchiveDownload::~QRArchiveDownload()
{
    cancel();
}

QString QRArchiveDownload::defaultFolder()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return desktop.isEmpty() ? QDir::homePath() + QStringLiteral("/Desktop") : desktop;
}

QString QRArchiveDownload::safeArchiveName(const QString& name)
{
    // For "../a/ ..Quor.zip " this keeps " ..Quor.zip "; the trim and the loop below turn that
    // into "Quor.zip". A name that ends in "/" leaves nothing and is refused.
    QString plain = name.section(QLatin1Char('/'), -1);
    plain.remove(QChar(u'\0'));
    plain = plain.trimmed();
    while (plain.startsWith(QLatin1Char('.')))
        plain.remove(0, 1);
    // Removing the dots can bring white space to the front, as in ". Quor.zip", hence the second
    // trim.
    plain = plain.trimmed();
    if (plain.isEmpty())
        return {};
    return Paths::safeFileName(plain, MaxNameBytes);
}

QString QRArchiveDownload::freeDestination(const QString& folder, const QString& name)
{
    const QString plain = safeArchiveName(name);
    if (plain.isEmpty() || folder.isEmpty())
        return {};
    const QDir dir(folder);
    const qsizetype split = suffixStart(plain);
    for (int n = 1; n <= MaxFreeNameTries; ++n) {
        // "Quor.zip" splits at 4, so n = 2 gives "Quor-2.zip".
        const QString candidate = n == 1 ? plain
                                         : plain.left(split) + QStringLiteral("-%1").arg(n) + plain.mid(split);
        const QString path = dir.absoluteFilePath(candidate);
        // A dangling link counts as taken: writing there would follow it.
        if (QFileInfo(path).exists() || QFileInfo(path).isSymLink())
            continue;
        // The first free candidate decides: if it falls outside the folder the result is empty and
        // no further number is tried.
        return Paths::isInside(dir.absolutePath(), path) ? path : QString();
    }
    return {};
}

// The checks run from cheap to costly, and the request comes last, so a refusal leaves no reply
// behind. A refusal is told only through the return value and *why; failed() is not emitted, and
// callers have to handle it themselves.
bool QRArchiveDownload::start(const QUrl& url, const QString& folder, const QString& archiveName, QString* why)
{
    auto refuse = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    // Must come first: the steps below overwrite m_path and m_file, which a running download still
    // uses.
    if (m_reply)
        return refuse(tr("A download is already running."));
    if (url.isEmpty() || !url.isValid())
        return refuse(tr("The archive has no valid address."));
    if (safeArchiveName(archiveName).isEmpty())
        return refuse(tr("The update service named no usable archive (\"%1\").").arg(archiveName));
    if (!Paths::ensureDir(folder))
        return refuse(tr("The folder %1 cannot be made.").arg(folder));
    m_path = freeDestination(folder, archiveName);
    if (m_path.isEmpty())
        return refuse(tr("No free name for the archive \"%1\" in %2.").arg(archiveName, folder));
    m_file = std::make_unique<AtomicFile>(m_path);
    if (!m_file->open()) {
        // The text is taken before reset() destroys the object that holds it.
        const QString error = m_file->errorString();
        m_file.reset();
        return refuse(tr("%1 cannot be written: %2").arg(m_path, error));
    }
    if (!m_manager)
        m_manager = new QNetworkAccessManager(this);
    m_responded = false;
    m_reply = m_manager->get(QRUpdateService::request(url, m_timeout));
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &QRArchiveDownload::responseArrived);
    connect(m_reply, &QNetworkReply::readyRead, this, &QRArchiveDownload::dataArrived);
    connect(m_reply, &QNetworkReply::finished, this, &QRArchiveDownload::replyFinished);
    // Emitted before start() returns, so a listener must be connected before the call.
    Q_EMIT began();
    return true;
}

// May be called with nothing running; the destructor and fail() rely on that.
void QRArchiveDownload::cancel()
{
    if (m_file)
        m_file->cancel();
    m_file.reset();
    closeReply();
}

void QRArchiveDownload::closeReply()
{
    if (!m_reply)
        return;
    // abort() emits finished() at once, so the member is cleared and the signals are disconnected
    // first; otherwise replyFinished() would run in the middle of a cancel. deleteLater() is
    // needed because this can be called from a slot of the same reply.
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void QRArchiveDownload::responseArrived()
{
    // metaDataChanged can come more than once, while listeners get one receivedResponse per
    // download.
    if (m_responded || !m_reply)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status < 400)
        return; // a redirect: the answer that counts comes next
    m_responded = true;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    Q_EMIT receivedResponse(length.isValid() ? length.toLongLong() : -1);
}

void QRArchiveDownload::dataArrived()
{
    if (!m_reply || !m_file)
        return;
    if (m_reply->error() != QNetworkReply::NoError)
        return; // an error page is no archive; finished() reports the error
    const QByteArray block = m_reply->readAll();
    if (block.isEmpty())
        return;
    if (!m_file->write(block)) {
        // fail() clears m_reply and m_file, so nothing below may touch them.
        fail(-1, tr("%1 cannot be written: %2").arg(m_path, m_file->errorString()));
        return;
    }
    Q_EMIT receivedData(block.size());
}

void QRArchiveDownload::replyFinished()
{
    if (!m_reply)
        return;
    // Bytes still buffered when the reply ends have to reach the file before the commit.
    if (m_reply->error() == QNetworkReply::NoError && m_reply->bytesAvailable() > 0)
        dataArrived();
    if (!m_reply)
        return; // failed while writing
    if (m_reply->error() != QNetworkReply::NoError) {
        fail(int(m_reply->error()), m_reply->errorString());
        return;
    }
    // The file and the reply are let go before any signal goes out, so a listener sees isRunning()
    // false and may start the next download from its slot.
    const bool committed = m_file->commit();
    const QString error = m_file->errorString();
    m_file.reset();
    closeReply();
    if (!committed) {
        Q_EMIT failed(-1, tr("%1 cannot be written: %2").arg(m_path, error));
        return;
    }
    Q_EMIT finished(m_path);
}

void QRArchiveDownload::fail(int code, const QString& text)
{
    // Cleans up first, so the partial file is already dropped when listeners hear of the failure.
    cancel();
    Q_EMIT failed(code, text);
}
