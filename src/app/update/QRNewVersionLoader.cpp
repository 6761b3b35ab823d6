/*
 * Shows a single download in a window of its own and follows it through the signals of a
 * QRArchiveDownload child. The constructor builds the widgets, connects the signals and shows the
 * window, and startDownload() runs from the event loop afterwards. Success and failure both pass
 * through closeLater(), while Cancel closes at once; closing deletes the window and with it the
 * download. A static guarded pointer holds the one open loader.
 */
#include "QRNewVersionLoader.h"

#include "QRArchiveDownload.h"
#include "QRUpdateService.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <limits>

namespace {

QPointer<QRNewVersionLoader>& sharedLoader()
{
    // A QPointer does not own the loader: it turns null by itself when the window is deleted.
    static QPointer<QRNewVersionLoader> loader;
    return loader;
}

} // namespace

QRNewVersionLoader* QRNewVersionLoader::downloadWithInfo(const QRVersionAnswer& info, const QString& baseURL,
                                                         const QString& folder)
{
    // While a loader is open the arguments are ignored, so it keeps the version, address and
    // folder it was made with.
    if (QRNewVersionLoader* loader = sharedLoader())
        return loader;
    auto* loader = new QRNewVersionLoader(info, baseURL, folder);
    sharedLoader() = loader;
    return loader;
}

QRNewVersionLoader* QRNewVersionLoader::current()
{
    return sharedLoader();
}

QRNewVersionLoader::QRNewVersionLoader(const QRVersionAnswer& info, const QString& baseURL, const QString& folder)
    : QWidget(nullptr, Qt::Dialog)
    , m_info(info)
    , m_baseURL(baseURL)
    , m_folder(folder.isEmpty() ? QRArchiveDownload::defaultFolder() : folder)
{
    // Closing the window by any route destroys the download child, whose destructor cancels what
    // is still running.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString());
    m_statusField = new QLabel(this);
    m_statusField->setMinimumWidth(360);
    m_statusField->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 0); // indeterminate until a length is known
    m_progress->setTextVisible(false);
    m_cancel = new QPushButton(tr("Cancel"), this);
    connect(m_cancel, &QPushButton::clicked, this, &QRNewVersionLoader::cancelDownload);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_statusField);
    layout->addWidget(m_progress);
    layout->addLayout(buttons);
    m_download = new QRArchiveDownload(this);
    connect(m_download, &QRArchiveDownload::began, this, &QRNewVersionLoader::downloadDidBegin);
    connect(m_download, &QRArchiveDownload::receivedResponse, this, &QRNewVersionLoader::downloadDidReceiveResponse);
    connect(m_download, &QRArchiveDownload::receivedData, this, &QRNewVersionLoader::downloadDidReceiveData);
    connect(m_download, &QRArchiveDownload::finished, this, &QRNewVersionLoader::downloadDidFinish);
    connect(m_download, &QRArchiveDownload::failed, this, &QRNewVersionLoader::downloadDidFail);
    show();
    raise();
    activateWindow();
    // The delay lets the caller set the time-out and connect to the signals first; a refused start
    // would otherwise report its failure before anyone listens.
    QTimer::singleShot(0, this, &QRNewVersionLoader::startDownload);
}

QRNewVersionLoader::~QRNewVersionLoader()
{
    if (sharedLoader() == this)
        sharedLoader() = nullptr;
}

void QRNewVersionLoader::startDownload()
{
    QString why;
    const QUrl url = QRUpdateService::archiveURL(m_baseURL, m_info.archiveName());
    // A refused start() emits no failed(), so its reason is handed on here with the code -1.
    if (!m_download->start(url, m_folder, m_info.archiveName(), &why))
        downloadDidFail(-1, why);
}

void QRNewVersionLoader::cancelDownload()
{
    // Cancelling emits neither downloadSucceeded nor downloadFailed.
    m_download->cancel();
    close();
}

void QRNewVersionLoader::downloadDidBegin()
{
    m_statusField->setText(tr("Downloading Quor v%1 (%2)").arg(m_info.version()).arg(m_info.revision()));
}

void QRNewVersionLoader::downloadDidReceiveResponse(qint64 expectedLength)
{
    m_received = 0;
    // Covers both an unknown length (-1) and an empty one (0); the bar then stays indeterminate.
    if (expectedLength < 1)
        return;
    // The bar counts in kilobytes past what an int holds.
    const int scale = expectedLength > std::numeric_limits<int>::max() ? 1024 : 1;
    // Kept on the bar for downloadDidReceiveData(). For 3221225472 bytes the scale is 1024 and the
    // maximum 3145728.
    m_progress->setProperty("scale", scale);
    m_progress->setRange(0, int(expectedLength / scale));
    m_progress->setValue(0);
}

void QRNewVersionLoader::downloadDidReceiveData(qint64 length)
{
    m_received += length;
    if (m_progress->maximum() == 0)
        return;
    const int scale = qMax(1, m_progress->property("scale").toInt());
    // Scales the running total, not each block: two blocks of 1000 bytes at scale 1024 give 1,
    // where separate divisions would give 0. The cap holds the bar at its end if more arrives than
    // was announced.
    m_progress->setValue(int(qMin<qint64>(m_received / scale, m_progress->maximum())));
}

void QRNewVersionLoader::downloadDidFinish(const QString& path)
{
    // Also ends the indeterminate state when no length was announced, so the bar shows full.
    m_progress->setRange(0, 1);
    m_progress->setValue(1);
    m_statusField->setText(tr("Saved to %1").arg(path));
    Q_EMIT downloadSucceeded(path);
    closeLater();
}

void QRNewVersionLoader::downloadDidFail(int code, const QString& text)
{
    // The window shows only the code; the text goes out with the signal.
    m_statusField->setText(tr("Error during download (%1)").arg(code));
    Q_EMIT downloadFailed(code, text);
    closeLater();
}

void QRNewVersionLoader::closeLater()
{
    m_cancel->setEnabled(false);
    // The timer is tied to this window, so it does nothing if the user closes it sooner.
    QTimer::singleShot(CloseDelayMilliseconds, this, &QWidget::close);
}
