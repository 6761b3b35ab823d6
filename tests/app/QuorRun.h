#pragma once
// The real `quor` program for a test: an Xvfb display of its own, a private home with its own
// settings and data folders, the preferences the test writes, and the program started on that
// display. Screenshots of the whole screen go to the test's output folder. Everything it started
// is stopped when it goes.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>
#include <memory>

class QuorRun {
public:
    QuorRun();
    ~QuorRun();

    // Starts Xvfb; false with why set when it cannot run.
    bool startDisplay(QString* why);
    // Starts openbox as the display's window manager (after startDisplay), for what only a window
    // manager does: the close key (Alt+F4), window frames. False with why set when it cannot run.
    bool startWindowManager(QString* why);
    // Writes the preference store (Preferences.plist) before the start.
    bool writePreferences(const QVariantMap& preferences);
    QVariantMap readPreferences() const;
    // Starts quor with arguments; false when it did not show a window in time.
    bool start(const QStringList& arguments = {}, QString* why = nullptr);
    // Runs another quor with arguments in the same environment and waits for its end: its exit
    // status, or -1 when it did not end in time.
    int runSecond(const QStringList& arguments, int timeoutMs = 20000);
    // Runs program with arguments in quor's environment (same home, display and folders) and
    // waits for its end: its exit status, -1 when it did not end in time.
    int runInEnvironment(const QString& program, const QStringList& arguments, int timeoutMs = 20000) const;

    qint64 pid() const;
    bool isRunning() const;
    // Waits for the end: the exit code (-1 when it did not end in time or crashed without one).
    int waitForExit(int timeoutMs);
    void sendSignal(int signalNumber);
    // Output of quor so far (stdout and stderr).
    QString output() const;

    // xdotool with arguments on the display; its output.
    QString xdotool(const QStringList& arguments) const;
    // The ids of quor's visible windows.
    QStringList windows() const;
    // Types text with the keyboard into the focused window, then presses Return when asked.
    void type(const QString& text, bool pressReturn = true) const;
    void key(const QString& keys) const;
    // A screenshot of the screen as <output folder>/<name>.png; its path, empty on failure.
    QString screenshot(const QString& name) const;

    QString homeDir() const { return m_home.path(); }
    QString dataDir() const { return m_home.filePath(QStringLiteral("data/Quor")); }
    QString logsDir() const { return m_home.filePath(QStringLiteral("logs")); }
    static QString outputDir();
    static QString binary();

private:
    QProcessEnvironment environment() const;
    bool startOnce(const QStringList& arguments, QString* why);

    QTemporaryDir m_home;
    std::unique_ptr<QProcess> m_display;
    std::unique_ptr<QProcess> m_windowManager;
    QString m_displayName;
    std::unique_ptr<QProcess> m_quor;
    mutable QString m_output;
};
