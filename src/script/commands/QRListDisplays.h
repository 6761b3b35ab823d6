#pragma once
// The text tables commands print into a context: the ignore list, the notify list, the timers,
// the external processes, the built-in commands and functions, the plug-ins with their commands
// and functions, and the running AppleScripts. Every line goes through the interpreter's display
// line; header banners are white on blue, footers in the message background colour on blue. The
// commands that own the listed data (HELP, TIMER, EXTPROC, IGNORE, NOTIFY, LOADAS) hand it over
// as rows. Any thread that runs scripts may call these.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class QRContext;
class QRUserParser;

class QRListDisplays {
public:
    struct NotifyRow {
        QString nick;
        QString userHost;
        bool online = false;   // on the listing connection
        QString realname;      // empty when not known
        bool away = false;
        std::optional<QDateTime> lastConnection; // none: never seen on the listing connection
    };
    struct TimerRow {
        QString name;
        double secondsToFire = 0;
        QString code;
    };
    struct ProcessRow {
        qint64 processId = 0;
        QString name; // empty: "<no name>"
        QString launchPath;
    };
    struct PluginRow {
        QString displayName;
        QString commandPrefix;  // empty: "None"
        QString functionPrefix; // empty: "None"
        QStringList commands;
        QStringList functions;
    };
    struct AppleScriptRow {
        QDateTime upTime;
        QString path;
    };

    explicit QRListDisplays(QRUserParser& parser) : m_parser(parser) {}

    // The ignore entries of the context's connection, or the given names only.
    void showIgnoranceList(const QStringList& names, QRContext* context);
    void showNotifies(const QList<NotifyRow>& notifies, QRContext* context);
    void showTimersList(const QList<TimerRow>& timers, QRContext* context);
    void showProcessList(const QList<ProcessRow>& processes, QRContext* context);
    void showCommandsList(QRContext* context);
    void showFunctionsList(QRContext* context);
    void showPluginCommandsAndFunctions(const QList<PluginRow>& plugins, QRContext* context);
    void showRunningAppleScript(const QList<AppleScriptRow>& scripts, QRContext* context);
    // The input history entries (control-coded text), numbered from 0.
    void showCommandsHistory(const QStringList& entries, QRContext* context);

    // text padded with blanks to width, or cut to it.
    static QString pad(const QString& text, int width);
    // The names padded to width (cut to it), three to a line; the text begins and ends with a
    // line break.
    static QString grid(const QStringList& names, int width);

private:
    void header(const QString& text, QRContext* context);
    void footer(const QString& text, int width, QRContext* context);
    void line(const QString& text, QRContext* context);

    QRUserParser& m_parser;
};
