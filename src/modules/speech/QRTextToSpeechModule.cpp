// The speech module: speaks texts and lists the voices through Qt TextToSpeech, each text on a
// speaker of its own. Loaded by the program on its first speech call (QRSpeechSynthesizer); main
// thread only.
#include "QRSpeechModule.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTextToSpeech>
#include <QVoice>

namespace {

QRSpeechObserver& observer()
{
    static QRSpeechObserver shared;
    return shared;
}

void notify(QRSpeechEvent event, const QString& voice)
{
    if (observer())
        observer()(event, voice);
}

// Why an engine cannot be used, or empty when it can: it works and has voices.
QString unusable(const QTextToSpeech& engine)
{
    if (engine.state() == QTextToSpeech::Error)
        return engine.engine() + QStringLiteral(": ") + engine.errorString();
    if (engine.availableVoices().isEmpty())
        return engine.engine() + QStringLiteral(": no voices are installed");
    return QString();
}

// The engine chosen among the installed ones: Qt's default (the one of highest priority,
// speech-dispatcher where it is installed) when it works and has voices, else the first other that
// does (Flite speaks without a daemon). Null, with why, when none does.
QTextToSpeech* chooseEngine(QString* why)
{
    const QStringList engines = QTextToSpeech::availableEngines();
    if (engines.isEmpty()) {
        *why = QStringLiteral("no speech engine is installed");
        return nullptr;
    }
    auto* chosen = new QTextToSpeech(qApp);
    QStringList reasons;
    const QString first = chosen->engine();
    QString reason = unusable(*chosen);
    if (reason.isEmpty())
        return chosen;
    reasons << reason;
    delete chosen;
    for (const QString& name : engines) {
        if (name == first)
            continue;
        chosen = new QTextToSpeech(name, qApp);
        reason = unusable(*chosen);
        if (reason.isEmpty())
            return chosen;
        reasons << reason;
        delete chosen;
    }
    *why = reasons.join(QStringLiteral("; "));
    return nullptr;
}

// The chosen engine, kept for the run (it answers the voice list; speakers take its name). The
// choice, and why none could be chosen, are made once.
QTextToSpeech* engine(QString* error)
{
    static QPointer<QTextToSpeech> chosen;
    static bool tried = false;
    static QString why;
    if (!QCoreApplication::instance()) {
        if (error)
            *error = QStringLiteral("there is no application");
        return nullptr;
    }
    if (!tried) {
        tried = true;
        chosen = chooseEngine(&why);
    }
    if (!chosen && error)
        *error = why.isEmpty() ? QStringLiteral("the speech engine is gone") : why;
    return chosen;
}

// Makes a speaker on the engine with the named voice when it has one, else its default voice.
QTextToSpeech* makeSpeaker(const QTextToSpeech& model, const QString& voice)
{
    auto* speaker = new QTextToSpeech(model.engine(), qApp);
    if (!voice.isEmpty()) {
        const QList<QVoice> voices = speaker->availableVoices();
        for (const QVoice& candidate : voices) {
            if (candidate.name() == voice) {
                speaker->setVoice(candidate);
                break;
            }
        }
    }
    return speaker;
}

} // namespace

extern "C" Q_DECL_EXPORT bool quorSpeechSpeak(const QString& text, const QString& voice,
                                              const QRSpeechErrorHandler& onError, QString* error)
{
    QTextToSpeech* model = engine(error);
    if (!model)
        return false;
    QTextToSpeech* speaker = makeSpeaker(*model, voice);
    const QString chosen = speaker->voice().name();
    notify(QRSpeechEvent::Made, chosen);
    QObject::connect(speaker, &QObject::destroyed, [chosen] { notify(QRSpeechEvent::Freed, chosen); });
    auto fail = [speaker, onError] {
        if (onError)
            onError(speaker->errorString());
        speaker->deleteLater();
    };
    if (speaker->state() == QTextToSpeech::Error) {
        fail();
        return true;
    }
    // Freed once it has spoken (back to Ready) or failed.
    QObject::connect(speaker, &QTextToSpeech::stateChanged, speaker, [speaker, chosen, fail](QTextToSpeech::State state) {
        if (state == QTextToSpeech::Speaking)
            notify(QRSpeechEvent::Speaking, chosen);
        else if (state == QTextToSpeech::Error)
            fail();
        else if (state == QTextToSpeech::Ready)
            speaker->deleteLater();
    });
    speaker->say(text);
    return true;
}

extern "C" Q_DECL_EXPORT bool quorSpeechVoices(QStringList* voices, QString* error)
{
    QTextToSpeech* model = engine(error);
    if (!model)
        return false;
    voices->clear();
    const QList<QVoice> all = model->availableVoices();
    for (const QVoice& voice : all)
        voices->append(voice.name());
    return true;
}

extern "C" Q_DECL_EXPORT bool quorSpeechDefaultVoice(QString* voice, QString* error)
{
    QTextToSpeech* model = engine(error);
    if (!model)
        return false;
    *voice = model->voice().name();
    return true;
}

extern "C" Q_DECL_EXPORT void quorSpeechSetObserverForTesting(const QRSpeechObserver& watcher)
{
    observer() = watcher;
}
