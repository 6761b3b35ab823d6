#pragma once
// The small window that downloads a new version after the automatic check: a status line, a
// progress bar (determinate once the answer announces its length) and a Cancel button. Only one
// exists at a time: asking again while it is open gives the same loader. When the download ends
// the window says so and closes a second later; the archive is never opened. Main thread only.

#include "QRVersionAnswer.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QRArchiveDownload;

class QRNewVersionLoader : public QWidget {
    Q_OBJECT
public:
    // The open loader, or a new one for info that downloads from baseURL into folder (the
    // desktop when empty), starting on the next turn of the event loop.
    static QRNewVersionLoader* downloadWithInfo(const QRVersionAnswer& info, const QString& baseURL,
                                                const QString& folder = QString());
    // The open loader, or null.
    static QRNewVersionLoader* current();
    ~QRNewVersionLoader() override;

    QString archiveName() const { return m_info.archiveName(); }
    QString version() const { return m_info.version(); }
    int revision() const { return m_info.revision(); }

    // The Cancel button: stops the download (nothing is kept) and closes the window.
    void cancelDownload();

    // Widgets, for the tests.
    QLabel* statusField() const { return m_statusField; }
    QProgressBar* progress() const { return m_progress; }
    QPushButton* cancelButton() const { return m_cancel; }
    QRArchiveDownload* download() const { return m_download; }
    // How long the window stays after the end (1 s).
    static constexpr int CloseDelayMilliseconds = 1000;

Q_SIGNALS:
    // The download ended: the archive is at path, or it failed with code and text.
    void downloadSucceeded(const QString& path);
    void downloadFailed(int code, const QString& text);

private:
    QRNewVersionLoader(const QRVersionAnswer& info, const QString& baseURL, const QString& folder);
    void startDownload();
    void downloadDidBegin();
    void downloadDidReceiveResponse(qint64 expectedLength);
    void downloadDidReceiveData(qint64 length);
    void downloadDidFinish(const QString& path);
    void downloadDidFail(int code, const QString& text);
    void closeLater();

    QRVersionAnswer m_info;
    QString m_baseURL;
    QString m_folder;
    QRArchiveDownload* m_download = nullptr;
    QLabel* m_statusField = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_cancel = nullptr;
    qint64 m_received = 0;
};
