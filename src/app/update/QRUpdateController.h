#pragma once
// The update check. The automatic one (a few seconds after launch) asks the update service
// quietly: a failure or an answer that cannot be read shows nothing, and only a newer revision
// than this build's asks the user "New version detected"; "Yes" downloads through the
// QRNewVersionLoader window. The manual one (the menu item) always answers: the offer, "No new
// version detected", or why the service could not be asked (none set up, not https, no answer,
// an unreadable answer); its download runs in the background and ends with a line in the main
// window. Every request runs on the main thread's event loop; nothing waits. Main thread only.

#include "QRVersionAnswer.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QMainWindow;
class QNetworkAccessManager;
class QNetworkReply;
class QWidget;

class QRUpdateController : public QObject {
    Q_OBJECT
public:
    // The service's base URL, read at every check.
    using BaseURLSource = std::function<QString()>;
    // Shows a line of the client's own to the user (the end of a background download).
    using Announce = std::function<void(const QString&)>;

    static constexpr int AutomaticCheckDelayMilliseconds = 3000;

    // window (not owned, may be null) is the alerts' parent.
    QRUpdateController(QWidget* window, BaseURLSource baseURL, Announce announce, QObject* parent = nullptr);
    ~QRUpdateController() override;

    // The controller of the main window: the base URL from the preference "UpdateCheckBaseURL" and
    // the automatic check scheduled; the Help menu's "Check for Updates..." calls
    // checkForUpdatesAction().
    static std::unique_ptr<QRUpdateController> installInMainWindow(QMainWindow* window, Announce announce);

    // The automatic check: quiet unless a newer version is offered.
    void checkForUpdates();
    // The manual check (the menu item).
    void checkForUpdatesAction();
    // Runs checkForUpdates() once, AutomaticCheckDelayMilliseconds from now.
    void scheduleAutomaticCheck();

    // For the tests: the network time-out, the folder downloads go to (default: the desktop),
    // and the alert shown last while it is open.
    void setTimeout(int milliseconds) { m_timeout = milliseconds; }
    void setDownloadFolder(const QString& folder) { m_folder = folder; }
    QMessageBox* openAlert() const { return m_alert; }

Q_SIGNALS:
    // A check has ended: its alert (if any) is open now.
    void checkEnded();
    // A download the manual check started has ended (path empty when it failed).
    void backgroundDownloadEnded(const QString& path);

private:
    enum class Mode { Automatic, Manual };

    void fetchAnswer(Mode mode);
    void answerArrived(QNetworkReply* reply, Mode mode, const QString& baseURL);
    void evaluateAnswer(const QRVersionAnswer& answer, Mode mode, const QString& baseURL);
    void offerDownload(const QRVersionAnswer& answer, Mode mode, const QString& baseURL);
    void startDownload(const QRVersionAnswer& answer, Mode mode, const QString& baseURL);
    void downloadInBackground(const QRVersionAnswer& answer, const QString& baseURL);
    void showAlert(const QString& title, const QString& message);
    void cannotCheck(Mode mode, const QString& why);

    QPointer<QWidget> m_window;
    BaseURLSource m_baseURL;
    Announce m_announce;
    QNetworkAccessManager* m_manager = nullptr;
    QPointer<QMessageBox> m_alert;
    QString m_folder;
    int m_timeout;
};
