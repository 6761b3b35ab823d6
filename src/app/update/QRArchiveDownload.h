#pragma once
// One download of an update archive into a folder (the desktop unless told otherwise). The name
// the service gives is reduced to a plain file name that stays inside the folder, an existing
// file is never replaced (a free name beside it is taken), and the bytes go to a temporary file
// that becomes the archive only when the whole download arrived: a failed or cancelled download
// leaves nothing behind. Nothing is opened. Runs on the event loop of the thread that starts it.

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <memory>

class QNetworkAccessManager;
class AtomicFile;

class QRArchiveDownload : public QObject {
    Q_OBJECT
public:
    explicit QRArchiveDownload(QObject* parent = nullptr);
    ~QRArchiveDownload() override;

    // The folder downloads go to by default: the user's desktop.
    static QString defaultFolder();
    // name reduced to a plain file name: its last "/"-separated part without NULs, leading dots
    // and surrounding white space, cut to a length a file system takes; empty when nothing of it
    // is left.
    static QString safeArchiveName(const QString& name);
    // A path inside folder for name (reduced as above) that no file holds yet: "name", else
    // "name-2", "name-3" ... before the archive suffix ("Quor-1.0-2.tar.gz"). Empty when name has
    // nothing usable or no such path stays inside folder.
    static QString freeDestination(const QString& folder, const QString& name);

    // Gives up when no data came for this long (default: the service's time-out).
    void setTimeout(int milliseconds) { m_timeout = milliseconds; }

    // Starts the GET of url into a free path for archiveName inside folder (made when missing).
    // False with *why set, having made no request, when the name or the folder cannot be used
    // or a download is already running. Then began() follows at once.
    bool start(const QUrl& url, const QString& folder, const QString& archiveName, QString* why = nullptr);
    // Stops the download; the partial file is removed and no further signal comes.
    void cancel();
    bool isRunning() const { return m_reply != nullptr; }
    // Where the archive goes (set by start()).
    QString destinationPath() const { return m_path; }

Q_SIGNALS:
    void began();
    // The answer's headers arrived; expectedLength is -1 when the answer announces no length.
    void receivedResponse(qint64 expectedLength);
    void receivedData(qint64 length);
    // The whole archive is at path.
    void finished(const QString& path);
    // The download failed (code: the network error's number, or -1 for a file that could not
    // be written); nothing was kept.
    void failed(int code, const QString& text);

private:
    void responseArrived();
    void dataArrived();
    void replyFinished();
    void fail(int code, const QString& text);
    void closeReply();

    QNetworkAccessManager* m_manager = nullptr;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<AtomicFile> m_file;
    QString m_path;
    int m_timeout;
    bool m_responded = false;
};
