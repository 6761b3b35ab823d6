/*
 * Asks the update service for its version answer, compares it with the running build and, if the
 * user agrees, downloads the archive. A check runs from fetchAnswer() through answerArrived() to
 * evaluateAnswer(), or drops out into cannotCheck(); both ends emit checkEnded(). The Mode travels
 * with the check and decides how much the user sees: an automatic check speaks up only for a new
 * version and downloads in the loader window, a manual one reports every outcome and downloads
 * without a window. Results of downloads are told through the m_announce callback.
 */
#include "QRUpdateController.h"

#include "QRArchiveDownload.h"
#include "QRNewVersionLoader.h"
#include "QRUpdateService.h"
#include "QuorPreferences.h"
#include "SysLog.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTimer>

namespace {

// Marks a reply that was aborted for its size, so that answerArrived() can tell it from a network
// error.
const char* const TooLongProperty = "quorTooLong";

} // namespace

// The base URL comes as a function, so each check reads the setting as it is at that moment. Both
// callbacks may be empty and are tested before each call.
QRUpdateController::QRUpdateController(QWidget* window, BaseURLSource baseURL, Announce announce, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_baseURL(std::move(baseURL))
    , m_announce(std::move(announce))
    , m_timeout(QRUpdateService::TimeoutMilliseconds)
{
}

QRUpdateController::~QRUpdateController()
{
    // The message box is a child of the window, not of this object, so it would not go with the
    // controller by itself.
    if (m_alert)
        delete m_alert.data();
    // The loader's download ends with the program; its partial file goes with it.
    delete QRNewVersionLoader::current();
}

// The caller owns the controller, and the automatic check lasts only as long as it does:
// destroying the controller before the delay is over drops the check.
std::unique_ptr<QRUpdateController> QRUpdateController::installInMainWindow(QMainWindow* window, Announce announce)
{
    auto controller = std::make_unique<QRUpdateController>(
        window, [] { return QuorPreferences::sharedPreferences()->updateCheckBaseURL(); }, std::move(announce));
    controller->scheduleAutomaticCheck();
    return controller;
}

void QRUpdateController::scheduleAutomaticCheck()
{
    QTimer::singleShot(AutomaticCheckDelayMilliseconds, this, &QRUpdateController::checkForUpdates);
}

void QRUpdateController::checkForUpdates()
{
    fetchAnswer(Mode::Automatic);
}

void QRUpdateController::checkForUpdatesAction()
{
    fetchAnswer(Mode::Manual);
}

void QRUpdateController::fetchAnswer(Mode mode)
{
    // Read once and handed along, so the archive is fetched from the same service that gave the
    // version answer, even if the setting changes while the question is open.
    const QString baseURL = m_baseURL ? m_baseURL() : QString();
    const QUrl url = QRUpdateService::versionURL(baseURL);
    if (url.isEmpty()) {
        // Without a usable service no request is made; only the user who asked is told why.
        cannotCheck(mode, QRUpdateService::refusalText(baseURL));
        return;
    }
    if (!m_manager)
        m_manager = new QNetworkAccessManager(this);
    QNetworkReply* reply = m_manager->get(QRUpdateService::request(url, m_timeout));
    reply->setParent(this);
    // The answer is small: more than it may hold ends the request.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > QRVersionAnswer::MaxBytes) {
            // Must be set before abort(), which emits finished() at once and so runs
            // answerArrived() before it returns.
            reply->setProperty(TooLongProperty, true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, mode, baseURL] { answerArrived(reply, mode, baseURL); });
}

void QRUpdateController::answerArrived(QNetworkReply* reply, Mode mode, const QString& baseURL)
{
    // This runs inside the reply's own signal, so the reply may not be deleted directly.
    reply->deleteLater();
    // One byte more than allowed is asked for: a body of MaxBytes + 1 proves the answer too long
    // without reading the rest. An aborted reply is closed and gives an empty body.
    const QByteArray body = reply->isOpen() ? reply->read(QRVersionAnswer::MaxBytes + 1) : QByteArray();
    if (reply->error() != QNetworkReply::NoError || body.size() > QRVersionAnswer::MaxBytes) {
        // The size is tested before the network error is quoted, since an abort for length also
        // sets an error and its text would hide the real reason.
        const QString why = reply->property(TooLongProperty).toBool() || body.size() > QRVersionAnswer::MaxBytes
                                ? tr("The update service's answer is too long.")
                                : tr("The update service gave no answer: %1").arg(reply->errorString());
        cannotCheck(mode, why);
        return;
    }
    QString error;
    const std::optional<QRVersionAnswer> answer = QRVersionAnswer::fromData(body, &error);
    if (!answer) {
        cannotCheck(mode, tr("The update service's answer cannot be read: %1.").arg(error));
        return;
    }
    evaluateAnswer(*answer, mode, baseURL);
}

void QRUpdateController::evaluateAnswer(const QRVersionAnswer& answer, Mode mode, const QString& baseURL)
{
    // An automatic check that finds nothing newer ends without a message.
    if (answer.isNewerThan(QRUpdateService::BuildRevision))
        offerDownload(answer, mode, baseURL);
    else if (mode == Mode::Manual)
        showAlert(tr("No new version detected"), tr("Your current version of Quor is the latest available."));
    // The boxes do not block, so this goes out while the question may still be open; it marks the
    // end of the check, not of the user's choice or of a download.
    Q_EMIT checkEnded();
}

void QRUpdateController::cannotCheck(Mode mode, const QString& why)
{
    if (mode == Mode::Automatic) {
        // With no base URL set, an automatic check leaves no log line at all; a base URL that is
        // set but unusable, or a failed request, is logged.
        if (!why.isEmpty() && QRUpdateService::checkBaseURL(m_baseURL ? m_baseURL() : QString())
                                  != QRUpdateService::BaseURLState::Empty)
            SysLog::log(QStringLiteral("Update check: %1").arg(why));
    } else {
        showAlert(tr("Unable to check for updates"), why);
    }
    Q_EMIT checkEnded();
}

void QRUpdateController::showAlert(const QString& title, const QString& message)
{
    auto* box = new QMessageBox(QMessageBox::Information, title, message, QMessageBox::Ok, m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Remembered so that the destructor can remove a box that is still open.
    m_alert = box;
    // open() returns at once, unlike exec(), so no nested event loop runs inside the reply's slot.
    box->open();
}

void QRUpdateController::offerDownload(const QRVersionAnswer& answer, Mode mode, const QString& baseURL)
{
    auto* box = new QMessageBox(
        QMessageBox::Information, tr("New version detected"),
        tr("A new version of Quor (%1) is available on internet. Would you like to download it now?")
            .arg(answer.version()),
        QMessageBox::NoButton, m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* yes = box->addButton(tr("Yes"), QMessageBox::YesRole);
    box->addButton(tr("Maybe later"), QMessageBox::NoRole);
    box->setDefaultButton(yes);
    // The answer, mode and base URL are captured by value because the user replies long after
    // evaluateAnswer() has returned and its arguments are gone.
    connect(box, &QMessageBox::finished, this, [this, box, yes, answer, mode, baseURL] {
        // Any other way of ending the box starts nothing; the next check asks again.
        if (box->clickedButton() == yes)
            startDownload(answer, mode, baseURL);
    });
    m_alert = box;
    box->open();
}

void QRUpdateController::startDownload(const QRVersionAnswer& answer, Mode mode, const QString& baseURL)
{
    // A newer revision may come without an archive name; there is then nothing to fetch in either
    // mode.
    if (!answer.hasArchive()) {
        if (m_announce)
            m_announce(tr("The update service names no archive to download."));
        return;
    }
    if (mode == Mode::Manual) {
        downloadInBackground(answer, baseURL);
        return;
    }
    // One download at a time: while the loader is open, asking again brings the same one forward.
    QRNewVersionLoader* open = QRNewVersionLoader::current();
    QRNewVersionLoader* loader = QRNewVersionLoader::downloadWithInfo(answer, baseURL, m_folder);
    // The loader that was already open has its connections from the first time; connecting again
    // would announce its result twice.
    if (loader == open) {
        loader->raise();
        return;
    }
    // Still in time, since the loader starts its download only on the next turn of the event loop;
    // the connections below depend on that too.
    loader->download()->setTimeout(m_timeout);
    connect(loader, &QRNewVersionLoader::downloadSucceeded, this, [this](const QString& path) {
        if (m_announce)
            m_announce(tr("The new version of Quor was saved to %1").arg(path));
    });
    connect(loader, &QRNewVersionLoader::downloadFailed, this, [this](int code, const QString& text) {
        if (m_announce)
            m_announce(tr("Error during download (%1): %2").arg(code).arg(text));
    });
}

// Each call makes its own download object, which deletes itself after the end. Whatever happens,
// backgroundDownloadEnded is emitted once, with an empty path for a failure.
void QRUpdateController::downloadInBackground(const QRVersionAnswer& answer, const QString& baseURL)
{
    auto* download = new QRArchiveDownload(this);
    download->setTimeout(m_timeout);
    connect(download, &QRArchiveDownload::finished, this, [this, download](const QString& path) {
        // The signal comes from this very object, so its deletion has to wait for the event loop.
        download->deleteLater();
        if (m_announce)
            m_announce(tr("The new version of Quor was saved to %1").arg(path));
        Q_EMIT backgroundDownloadEnded(path);
    });
    connect(download, &QRArchiveDownload::failed, this, [this, download](int code, const QString& text) {
        download->deleteLater();
        if (m_announce)
            m_announce(tr("Error during download (%1): %2").arg(code).arg(text));
        Q_EMIT backgroundDownloadEnded(QString());
    });
    QString why;
    const QString folder = m_folder.isEmpty() ? QRArchiveDownload::defaultFolder() : m_folder;
    // A refused start() sends no failed(), so the same clean-up and report are done here, and
    // backgroundDownloadEnded goes out before this method returns.
    if (!download->start(QRUpdateService::archiveURL(baseURL, answer.archiveName()), folder, answer.archiveName(),
                         &why)) {
        download->deleteLater();
        if (m_announce)
            m_announce(tr("Error during download: %1").arg(why));
        Q_EMIT backgroundDownloadEnded(QString());
    }
}
