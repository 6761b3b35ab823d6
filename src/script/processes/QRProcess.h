#pragma once
// One external program started by a script: its standard input, its standard output and error
// (merged) cut into lines, the signals a script sends it by name, the script commands to run when
// it exits, and where its output lines go (QRProcessController routes them).
//
// Threads: a process lives on the thread of the process controller (the main thread); its members
// are called there. The controller hands other threads' requests over to it.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

// Cuts a program's output, ISO Latin-1 bytes, into lines as it arrives. A line ends at LF, CR,
// CR LF or NEL (0x85); an empty line is the text "\n". Each byte is looked at once, however the
// output is split into reads. A line longer than MaxLineLength is cut: its first MaxLineLength
// characters are handed over as soon as they are in and the rest of it, up to its end, is dropped,
// so an unfinished line never holds more than that.
class QRProcessOutputLines {
public:
    static constexpr qsizetype MaxLineLength = 16384;

    struct Line {
        QString text;
        bool cut = false; // the line went on past MaxLineLength; its rest is dropped
        bool operator==(const Line&) const = default;
    };

    // The lines that bytes completes, in order.
    QList<Line> feed(QByteArrayView bytes);
    // The unfinished last line of output that ended without a line end (empty when there is
    // none), forgotten.
    QString finish();

private:
    void append(QList<Line>& lines, const char* from, qsizetype count);
    void endLine(QList<Line>& lines);

    QByteArray m_line;
    bool m_skipping = false; // the line was cut; its rest is passed over up to its end
    bool m_afterCR = false;  // the last byte was a CR: an LF first in the next read belongs to it
};

class QRProcess : public QObject {
    Q_OBJECT
public:
    // Where the output lines go.
    enum OutputType : int {
        NoOutput = 0,
        CurrentChannel = 1, // messages to the channel or query selected in the window
        Message = 2,        // messages to outputTo
        Notice = 3,         // notices to outputTo
        Display = 4,        // client lines in the window, from the program's file name
    };

    QRProcess(const QString& name, const QString& contextID, QObject* parent = nullptr);
    ~QRProcess() override;

    void setLaunchPath(const QString& path) { m_launchPath = path; }
    const QString& launchPath() const { return m_launchPath; }
    void setArguments(const QStringList& arguments) { m_arguments = arguments; }
    const QStringList& arguments() const { return m_arguments; }
    void setOutputTo(const QString& target) { m_outputTo = target; }
    const QString& outputTo() const { return m_outputTo; }
    void setOutputType(int type) { m_outputType = type; }
    int outputType() const { return m_outputType; }
    void setQuiet(bool quiet) { m_quiet = quiet; }
    bool quiet() const { return m_quiet; }
    void setProcessId(int id) { m_procId = id; }
    int processId() const { return m_procId; }
    const QString& processName() const { return m_procName; }
    // The name, or the number in decimal when it has none.
    QString displayName() const;
    // The last signal sent successfully; 0 when none.
    int signal() const { return m_signal; }
    const QString& stringContextID() const { return m_cid; }
    // The context the process was started in (its exit line and its lines for the user go there).
    void setReportContextID(const QString& contextID) { m_reportCid = contextID; }
    const QString& reportContextID() const { return m_reportCid; }
    // The last component of the launch path.
    QString programName() const;

    // Starts the program (without a launch path nothing runs). False when it could not start: the
    // reason is then shown as a client line.
    bool launch();
    bool isRunning() const;
    // The program's process id; 0 when it does not run.
    qint64 pid() const { return m_task.processId(); }
    void terminate();
    // Blocks until the program has exited (at most timeoutMs).
    bool waitUntilExit(int timeoutMs = 30000);
    // The program's exit code, or the number of the signal that ended it.
    int terminationStatus() const;
    // The signal the exit report names: the last one sent, else the one that ended the program.
    int exitSignal() const;

    // Sends the signal of that name (any case, "SIG" optional; Linux numbers). A name Linux has
    // no signal for sends 0, which only probes. True when it was delivered.
    bool sendSignal(const QString& name);
    // The signal number of a name, or 0.
    static int signalNumber(const QString& name);
    void executeCommandOnExit(const QString& command);
    const QStringList& commandsOnExit() const { return m_cmds; }
    // Writes the text and a line feed to the program's input, as ISO Latin-1. False (nothing
    // written) without a running program or for text Latin-1 cannot hold.
    bool writeString(const QString& text);
    bool writeData(const QByteArray& data);

Q_SIGNALS:
    // Complete output lines, in order.
    void outputAvailable(const QStringList& lines);
    // The last line of the outputAvailable before was cut to QRProcessOutputLines::MaxLineLength.
    void outputLineCut();
    // The program ended (its last unfinished line was delivered, its exit commands ran).
    void didExit();

private:
    void readOutput();
    void processFinished();
    void deliver(const QList<QRProcessOutputLines::Line>& lines);

    QProcess m_task;
    QString m_launchPath;
    QStringList m_arguments;
    int m_procId = -1;
    QString m_procName;
    int m_signal = 0;
    QRProcessOutputLines m_outBuffer;
    QString m_cid;
    QString m_reportCid;
    QString m_outputTo;
    int m_outputType = NoOutput;
    bool m_quiet = false;
    QStringList m_cmds;
    bool m_started = false;
};
