#include "QRSpeechSynthesizer.h"

#include "QRModule.h"
#include "QRSpeechModule.h"
#include "QuorThread.h"
#include "SysLog.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSemaphore>
#include <QSet>
#include <memory>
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

// Runs work on the main thread (from the speech thread).
void onMainThread(std::function<void()> work)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, QuorThread::handedOver(std::move(work)), Qt::QueuedConnection);
}

void speakNow(const QString& text, const QString& voice)
{
    const auto speakInModule = moduleFunction<QRSpeechSpeak>(QRSpeechSpeakName);
    if (!speakInModule)
        return;
    speakInModule(text, voice, [](bool engineUnavailable, const QString& why) {
        onMainThread([engineUnavailable, why] {
            if (engineUnavailable)
                reportOnce(Failure::Unavailable, unavailable(why));
            else
                reportOnce(Failure::Unspoken,
                           QCoreApplication::translate("QRSpeechSynthesizer", "The text cannot be spoken: %1").arg(why));
        });
    });
}

// The voices, waited for. Main thread.
QRSpeechVoiceList listNow()
{
    const auto list = moduleFunction<QRSpeechListVoices>(QRSpeechListVoicesName);
    if (!list)
        return {};
    struct Reply {
        QSemaphore done;
        QRSpeechVoiceList list;
    };
    // Released once the handler is gone: after it ran, or when the speech thread ended first.
    struct Release {
        std::shared_ptr<Reply> reply;
        ~Release()
        {
            // The semaphore is Qt's, which ThreadSanitizer does not see: the list is handed over.
            QuorThread::releaseHandOver();
            reply->done.release();
        }
    };
    const auto reply = std::make_shared<Reply>();
    {
        const std::shared_ptr<Release> release(new Release{reply});
        list([release](const QRSpeechVoiceList& listed) { release->reply->list = listed; });
    }
    reply->done.acquire();
    QuorThread::acquireHandOver();
    if (!reply->list.error.isEmpty())
        reportOnce(Failure::Unavailable, unavailable(reply->list.error));
    return reply->list;
}

} // namespace

bool QRSpeechSynthesizer::speakText(const QString& text, const QString& voice)
{
    // Queued even on the main thread: the module is loaded there.
    onMainThread([text, voice] { speakNow(text, voice); });
    return true;
}

void QRSpeechSynthesizer::listVoices(QObject* context, std::function<void(const QRSpeechVoiceList&)> done)
{
    const QPointer<QObject> guard(context);
    const auto list = moduleFunction<QRSpeechListVoices>(QRSpeechListVoicesName);
    if (!list) {
        onMainThread([guard, done] {
            if (guard)
                done({});
        });
        return;
    }
    list([guard, done](const QRSpeechVoiceList& listed) {
        onMainThread([guard, done, listed] {
            if (!listed.error.isEmpty())
                reportOnce(Failure::Unavailable, unavailable(listed.error));
            if (guard)
                done(listed);
        });
    });
}

QStringList QRSpeechSynthesizer::availableVoices()
{
    QStringList names;
    for (const QRSpeechVoice& voice : listNow().voices)
        names.append(voice.name);
    return names;
}

QString QRSpeechSynthesizer::defaultVoice()
{
    return listNow().defaultVoice;
}

void QRSpeechSynthesizer::setReport(std::function<void(const QString&)> report)
{
    std::lock_guard<std::mutex> lock(reportMutex);
    reporter() = std::move(report);
}
