#include "QRSpeechSynthesizer.h"

#include "QRModule.h"
#include "QRSpeechModule.h"
#include "SysLog.h"

#include <QCoreApplication>
#include <QSet>
#include <QThread>
#include <mutex>

namespace {

std::mutex reportMutex;
std::function<void(const QString&)>& reporter()
{
    static std::function<void(const QString&)> shared;
    return shared;
}

// What is reported once a run: a missing module or engine, or an audio device that cannot be
// used, would otherwise fill the console at every request.
enum class Failure { Unavailable, Unspoken };

// Shows line in the console unless a failure of that kind was shown before. Main thread.
void reportOnce(Failure kind, const QString& line)
{
    static QSet<int> reported;
    if (reported.contains(int(kind)))
        return;
    reported.insert(int(kind));
    std::function<void(const QString&)> report;
    {
        std::lock_guard<std::mutex> lock(reportMutex);
        report = reporter();
    }
    if (report)
        report(line);
    else
        SysLog::log(line);
}

QString unavailable(const QString& why)
{
    return QCoreApplication::translate("QRSpeechSynthesizer", "Speech is not available: %1").arg(why);
}

// The module's function, or null after reporting why. Main thread.
template<typename F>
F moduleFunction(const char* name)
{
    QString error;
    const F found = QRModule::function<F>(QString::fromLatin1(QRSpeechModuleName), name, &error);
    if (!found)
        reportOnce(Failure::Unavailable, unavailable(error));
    return found;
}

bool onMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// What the module's query function (bool (*)(Value*, QString* error)) called name answers; empty
// off the main thread or after reporting why it could not answer.
template<typename Value, typename Query>
Value askModule(const char* name)
{
    Value value;
    if (!onMainThread())
        return value;
    const auto query = moduleFunction<Query>(name);
    QString error;
    if (query && !query(&value, &error))
        reportOnce(Failure::Unavailable, unavailable(error));
    return value;
}

void speakNow(const QString& text, const QString& voice)
{
    const auto speak = moduleFunction<QRSpeechSpeak>(QRSpeechSpeakName);
    if (!speak)
        return;
    QString error;
    const bool spoken = speak(text, voice, [](const QString& why) {
        reportOnce(Failure::Unspoken, QCoreApplication::translate("QRSpeechSynthesizer", "The text cannot be spoken: %1").arg(why));
    }, &error);
    if (!spoken)
        reportOnce(Failure::Unavailable, unavailable(error));
}

} // namespace

bool QRSpeechSynthesizer::speakText(const QString& text, const QString& voice)
{
    // Queued even on the main thread: making a speaker loads the engine and its voices.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [text, voice] { speakNow(text, voice); }, Qt::QueuedConnection);
    return true;
}

QStringList QRSpeechSynthesizer::availableVoices()
{
    return askModule<QStringList, QRSpeechVoices>(QRSpeechVoicesName);
}

QString QRSpeechSynthesizer::defaultVoice()
{
    return askModule<QString, QRSpeechDefaultVoice>(QRSpeechDefaultVoiceName);
}

void QRSpeechSynthesizer::setReport(std::function<void(const QString&)> report)
{
    std::lock_guard<std::mutex> lock(reportMutex);
    reporter() = std::move(report);
}
