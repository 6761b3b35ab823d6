/*
 * Starts PulseAudio, speech-dispatcher and parec as child processes and checks what they produce.
 * The start order is fixed: the audio server comes first, since the speech daemon and the recorder
 * both take their server address from it. Each program's sockets and output lie in its own
 * RunningPeer folder, and the later calls find them again by fixed file names there. The two
 * servers get part of their settings through this process's environment, which is changed just
 * before the launch and put back after it, so no other thread should use the environment
 * meanwhile.
 */
#include "SpeechPeers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <functional>
#include <utility>
#include <cstdlib>
#include <cstring>

namespace {

// Waits until file exists or peer has ended.
bool waitForFile(const RunningPeer& peer, const QString& file, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // A peer that dies ends the wait at once, so a failed start is reported without using up the
    // whole timeout.
    while (!deadline.hasExpired() && peer.isRunning()) {
        if (QFileInfo::exists(file))
            return true;
        QThread::msleep(20);
    }
    return false;
}

// Finds the program, makes the peer and starts it with arguments followed by those extra returns.
// The extra callback exists because some arguments and variables need the peer's folder, which is
// known only once the peer is made. It runs after that and before the launch, and not at all when
// the program is missing.
std::unique_ptr<RunningPeer> launch(const QString& name, const QStringList& arguments, QString* why,
                                    const std::function<QStringList(const RunningPeer&)>& extra = nullptr)
{
    const QString program = Peers::findProgram(name);
    if (program.isEmpty()) {
        *why = name + QStringLiteral(" is not installed");
        return nullptr;
    }
    auto peer = std::make_unique<RunningPeer>();
    QStringList all = arguments;
    if (extra)
        all << extra(*peer);
    if (!peer->launch(program, all, why))
        return nullptr;
    return peer;
}

// Waits until speech-dispatcher lists the voices of its output module: it answers before the module
// has started, and a client that connects then finds no voice.
bool waitForVoices(const RunningPeer& speech)
{
    const QString client = Peers::findProgram(QStringLiteral("spd-say"));
    // Without spd-say there is nothing to ask with, so the daemon counts as ready once its socket
    // exists.
    if (client.isEmpty())
        return true;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SPEECHD_ADDRESS"), SpeechPeers::speechAddress(speech));
    // The deadline is looked at only between tries, and one try may take 10 s: a try begun at 19 s
    // can last until 29 s.
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && speech.isRunning()) {
        QProcess list;
        list.setProcessEnvironment(environment);
        list.start(client, {QStringLiteral("--list-synthesis-voices")});
        // The first line of the list is a heading, so one line means no voices yet and two or more
        // mean at least one voice.
        if (list.waitForFinished(10000) && list.readAllStandardOutput().count('\n') > 1)
            return true;
        QThread::msleep(100);
    }
    return false;
}

} // namespace

namespace SpeechPeers {

// A copy of espeak-ng's data (links) without its voice variants: speech-dispatcher lists every
// language with every variant (over 13000 voices), and libspeechd reads that list in quadratic time
// under the sanitizers' string checks. Without them it lists each language once.
bool makeSmallVoiceData(const QString& home, QString* why)
{
    const QDir source(QStringLiteral("/usr/lib/x86_64-linux-gnu/espeak-ng-data"));
    // Checked before anything is created, so home stays untouched when the data is missing.
    if (!source.exists()) {
        *why = QStringLiteral("espeak-ng-data is not installed");
        return false;
    }
    const QDir data(home + QStringLiteral("/espeak-ng-data"));
    // The voices folder is a real, nearly empty one holding just an empty "!v", the place of the
    // variants. Everything else in the data folder is linked.
    bool made = QDir().mkpath(data.filePath(QStringLiteral("voices/!v")));
    const QStringList entries = source.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // Skips "voices", which was made above. After the first link that fails, made stays false and
    // no further link is tried. A link also fails when its name exists, so home must not already
    // hold a copy.
    for (const QString& entry : entries)
        if (entry != QLatin1String("voices"))
            made = made && QFile::link(source.filePath(entry), data.filePath(entry));
    if (!made)
        *why = QStringLiteral("the espeak-ng data could not be linked in ") + home;
    return made;
}


std::unique_ptr<RunningPeer> startAudioServer(QString* why)
{
    // PulseAudio keeps its state under HOME and XDG_RUNTIME_DIR: the peer's folder, set for the
    // server alone through the environment it inherits, then restored.
    const QByteArray home = qgetenv("HOME");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // The server stays in the foreground, so the peer's process is the server itself, and an idle
    // time of -1 keeps it running with no client connected. With -n the default start-up script is
    // not read; the modules come from the two --load arguments below.
    auto peer = launch(QStringLiteral("pulseaudio"),
                       {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                        QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
                        QStringLiteral("-F"), QStringLiteral("/dev/null")},
                       why, [](const RunningPeer& self) {
                           qputenv("HOME", QFile::encodeName(self.dirPath()));
                           qputenv("XDG_RUNTIME_DIR", QFile::encodeName(self.dirPath()));
                           return QStringList{
                               QStringLiteral("--load=module-null-sink sink_name=%1").arg(QLatin1String(NullSink)),
                               QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=%1")
                                   .arg(self.filePath(QStringLiteral("native")))};
                       });
    qputenv("HOME", home);
    // An empty saved value is taken as "was not set", so the variable is removed rather than left
    // empty.
    if (runtime.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", runtime);
    if (!peer)
        return nullptr;
    // The socket file is the sign that clients can connect. On failure the last 2000 characters of
    // the log go into why, and returning drops the peer.
    if (!waitForFile(*peer, peer->filePath(QStringLiteral("native")), 10000)) {
        *why = QStringLiteral("pulseaudio did not open its socket; its log:\n") + peer->log().right(2000);
        return nullptr;
    }
    return peer;
}

QString pulseServer(const RunningPeer& audio)
{
    // The file name must stay the one given to module-native-protocol-unix in startAudioServer.
    return QStringLiteral("unix:") + audio.filePath(QStringLiteral("native"));
}

std::unique_ptr<RunningPeer> startSpeechDispatcher(const RunningPeer& audio, QString* why)
{
    const QByteArray pulse = qgetenv("PULSE_SERVER");
    const QByteArray voices = qgetenv("ESPEAK_DATA_PATH");
    qputenv("PULSE_SERVER", pulseServer(audio).toUtf8());
    // Set by the callback, which cannot stop the launch itself: the daemon may start even when the
    // links failed, and the check after the launch then drops it, with why already filled in.
    bool dataMade = true;
    auto peer = launch(QStringLiteral("speech-dispatcher"),
                       {QStringLiteral("--run-single"), QStringLiteral("--timeout"), QStringLiteral("0"),
                        QStringLiteral("--communication-method"), QStringLiteral("unix_socket")},
                       why, [&](const RunningPeer& self) {
                           dataMade = makeSmallVoiceData(self.dirPath(), why);
                           // The variable names the folder that contains espeak-ng-data, not that
                           // folder itself.
                           qputenv("ESPEAK_DATA_PATH", QFile::encodeName(self.dirPath()));
                           return QStringList{QStringLiteral("--socket-path"), self.filePath(QStringLiteral("speechd.sock")),
                                              QStringLiteral("--pid-file"), self.filePath(QStringLiteral("speechd.pid")),
                                              QStringLiteral("--log-dir"), self.dirPath()};
                       });
    // Runs before any return below, so a failed start restores both variables too.
    for (const auto& [name, value] : {std::pair{"PULSE_SERVER", pulse}, std::pair{"ESPEAK_DATA_PATH", voices}}) {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    if (!peer || !dataMade)
        return nullptr;
    // The socket comes first, as spd-say needs it to connect; the voices are asked for only once
    // it exists.
    if (!waitForFile(*peer, peer->filePath(QStringLiteral("speechd.sock")), 60000) || !waitForVoices(*peer)) {
        *why = QStringLiteral("speech-dispatcher did not get ready; its log:\n") + peer->log().right(2000);
        return nullptr;
    }
    return peer;
}

QString speechAddress(const RunningPeer& speech)
{
    return QStringLiteral("unix_socket:") + speech.filePath(QStringLiteral("speechd.sock"));
}

QStringList voiceNames(const RunningPeer& speech)
{
    QStringList names;
    const QString client = Peers::findProgram(QStringLiteral("spd-say"));
    if (client.isEmpty())
        return names;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SPEECHD_ADDRESS"), speechAddress(speech));
    QProcess list;
    list.setProcessEnvironment(environment);
    list.start(client, {QStringLiteral("--list-synthesis-voices")});
    if (!list.waitForFinished(20000))
        return names;
    // "NAME  LANGUAGE  VARIANT" columns, right-aligned: the name is what comes before the language.
    const QStringList lines = QString::fromUtf8(list.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    static const QRegularExpression columns(QStringLiteral("\\s{2,}"));
    // Starts at 1 to pass over the heading line.
    for (qsizetype at = 1; at < lines.size(); ++at) {
        // Columns are parted by two or more spaces, so a single space stays inside a name:
        // "English (America)  en-US  none" gives three fields, the first being "English
        // (America)". Lines with another number of fields are left out.
        const QStringList fields = lines.at(at).trimmed().split(columns);
        if (fields.size() == 3)
            names.append(fields.first());
    }
    return names;
}

std::unique_ptr<RunningPeer> startRecording(const RunningPeer& audio, QString* why)
{
    const QString program = Peers::findProgram(QStringLiteral("parec"));
    if (program.isEmpty()) {
        *why = QStringLiteral("parec is not installed");
        return nullptr;
    }
    // Made here rather than through launch(), because the recording's path in the peer's folder is
    // one of the arguments.
    auto peer = std::make_unique<RunningPeer>();
    if (!peer->launch(program,
                      {QStringLiteral("--server=") + pulseServer(audio),
                       QStringLiteral("--device=%1.monitor").arg(QLatin1String(NullSink)),
                       QStringLiteral("--format=s16le"), QStringLiteral("--rate=16000"), QStringLiteral("--channels=1"),
                       QStringLiteral("--raw"), peer->filePath(QStringLiteral("recording.raw"))},
                      why))
        return nullptr;
    return peer;
}

int loudestSample(const RunningPeer& recording)
{
    QFile file(recording.filePath(QStringLiteral("recording.raw")));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray bytes = file.readAll();
    int loudest = 0;
    // Takes two bytes at a time and leaves out a last odd byte, which a recording still being
    // written may end in: 5 bytes give the samples at 0 and 2.
    for (qsizetype at = 0; at + 1 < bytes.size(); at += 2) {
        qint16 sample;
        std::memcpy(&sample, bytes.constData() + at, 2);
        // Widened to int before abs, so that -32768 gives 32768, which a qint16 cannot hold.
        loudest = std::max(loudest, std::abs(int(sample)));
    }
    return loudest;
}

} // namespace SpeechPeers
