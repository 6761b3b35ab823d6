#pragma once
// The crash reporter's window and its controller. It looks at the crash log every 0.8 seconds,
// at most 100 times; when the log holds a new report it cuts the last one out, shows it with
// fields for the user's e-mail address, a short description and an explanation, and sends it
// with the Send button to the support address (the setting "CrashReportAddress" of Quor's
// preferences) through QRMailDelivery. Without a real support address (none, or one of the
// reserved ".invalid" domain) there is no Send button: the window says so and offers, as it
// always does, to save the report to a file or copy it, for the user to send. When no report
// comes it ends by itself; closing the window ends it too. The e-mail address entered is
// remembered for the next report. Main thread only.

#include "QRMailDelivery.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <memory>

class QLineEdit;
class QPlainTextEdit;
class QTimer;
class QWidget;
class UserDefaults;

class QRCrashReporter : public QObject {
    Q_OBJECT
public:
    // The key of the remembered e-mail address, in the reporter's own settings.
    static constexpr const char* EmailAddressKey = "QuorCrashReporterEmailAddress";
    // The key of the support address in Quor's preferences, and the address used without one.
    static constexpr const char* SupportAddressKey = "CrashReportAddress";
    static constexpr const char* DefaultSupportAddress = "crash-reports@quor.invalid";
    static constexpr int CheckIntervalMs = 800;
    static constexpr int MaxChecks = 100;

    // Watches crashLog (a file, whose whole content is new), or, when crashLog is empty, the
    // report files (Quor_*.crash) in reportsDir, of which a new one or one that grew counts.
    QRCrashReporter(const QString& crashLog, const QString& reportsDir, std::shared_ptr<UserDefaults> settings,
                    QString supportAddress, QRMailDelivery delivery = QRMailDelivery());
    ~QRCrashReporter() override;

    // Starts the checks; the first is made at once.
    void start();
    // One check: true when a new report was found and the window shown.
    bool reportCrash();

    QWidget* window() const { return m_window.get(); }
    QString crashLog() const { return m_crashLog; }
    // The Send button.
    void sendReportAction();
    // Whether reports can be mailed to address: a mailbox at a domain, not at a reserved
    // ".invalid" one (the address used without a setting).
    static bool isRealAddress(const QString& address);
    // The report as mailed (the user's address and words, then the cut report).
    QString reportText() const;
    // The Save Report... button: a file panel, then the report written to the file chosen.
    void saveReportAction();
    // Writes the report to path; false with a box saying why when it cannot.
    bool saveReport(const QString& path);
    // The Copy Report button: the report on the clipboard.
    void copyReportAction();

Q_SIGNALS:
    // No report came within the checks, or the window was closed: the reporter is done.
    void finished();

private:
    void delayedCrashLogDiscovery();
    QString grownLog() const;
    QHash<QString, qint64> reportSizes() const;
    void buildWindow();
    bool sendReport(const QString& email, const QString& description, const QString& explanation);
    void windowClosing();

    QString m_watchedLog;
    QString m_reportsDir;
    std::shared_ptr<UserDefaults> m_settings;
    QString m_supportAddress;
    QRMailDelivery m_delivery;
    QHash<QString, qint64> m_sizesAtStart;
    QString m_crashLog;
    QString m_reportPath;
    int m_checksLeft = MaxChecks;
    QTimer* m_timer = nullptr;
    std::unique_ptr<QWidget> m_window;
    QLineEdit* m_emailField = nullptr;
    QLineEdit* m_shortDescField = nullptr;
    QPlainTextEdit* m_explaView = nullptr;
    QPlainTextEdit* m_reportView = nullptr;
};
