// The speech module: speaks texts, one after another, and lists the voices through Qt
// TextToSpeech. Loaded by the program on its first speech call (QRSpeechSynthesizer); main
// thread only.
#include "QRSpeechModule.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTextToSpeech>
#include <QVoice>
#include <optional>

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

// The chosen engine, kept for the run: it answers the voice list and speaks every text. The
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

// The speaker's voice of that name, or its default voice when the name is empty or none has it.
QVoice voiceNamed(const QTextToSpeech& speaker, const QString& name, const QVoice& fallback)
{
    if (!name.isEmpty()) {
        const QList<QVoice> voices = speaker.availableVoices();
        for (const QVoice& voice : voices)
            if (voice.name() == name)
                return voice;
    }
    return fallback;
}

struct Request {
    QString text;
    QString voice;
    QRSpeechErrorHandler onError;
};

void fail(const QTextToSpeech& speaker, const Request& request)
{
    if (request.onError)
        request.onError(speaker.errorString());
}

// The engine kept for the run speaks every text in turn, each with its own voice. Speakers side
// by side do not work with Qt's engines here: Flite's speakers share Flite's voices, which a
// speaker that goes unregisters under the others, and two that synthesize at once crash;
// speech-dispatcher's speakers each list every voice when made (over 13000 with espeak-ng, more
// than a second on the main thread), all hear every speaker's events, and the daemon speaks their
// texts one after another anyway.
class Turns {
public:
    explicit Turns(QTextToSpeech* speaker) : m_speaker(speaker), m_defaultVoice(speaker->voice())
    {
        QObject::connect(speaker, &QTextToSpeech::stateChanged, speaker, [this](QTextToSpeech::State state) {
            changed(state);
        });
    }

    void add(Request request)
    {
        m_waiting.append(std::move(request));
        if (!m_current)
            next();
    }

private:
    void next()
    {
        if (m_waiting.isEmpty() || QCoreApplication::closingDown())
            return;
        m_current = m_waiting.takeFirst();
        m_speaker->setVoice(voiceNamed(*m_speaker, m_current->voice, m_defaultVoice));
        m_voice = m_speaker->voice().name();
        notify(QRSpeechEvent::Begun, m_voice);
        // An engine that failed for good (no audio device) stays in Error and tells no more.
        if (m_speaker->state() == QTextToSpeech::Error) {
            changed(QTextToSpeech::Error);
            return;
        }
        m_speaker->say(m_current->text);
    }

    // A turn ends when the speaker is back to Ready or has failed. A failed speaker may still
    // report Ready for the same text: the next turn starts after the events already posted, so
    // that Ready comes while no turn is on and is ignored.
    void changed(QTextToSpeech::State state)
    {
        if (!m_current)
            return;
        if (state == QTextToSpeech::Speaking) {
            notify(QRSpeechEvent::Speaking, m_voice);
            return;
        }
        if (state != QTextToSpeech::Ready && state != QTextToSpeech::Error)
            return;
        if (state == QTextToSpeech::Error)
            fail(*m_speaker, *m_current);
        m_current.reset();
        notify(QRSpeechEvent::Ended, m_voice);
        QMetaObject::invokeMethod(m_speaker, [this] { if (!m_current) next(); }, Qt::QueuedConnection);
    }

    QTextToSpeech* m_speaker;
    QVoice m_defaultVoice;
    QList<Request> m_waiting;
    std::optional<Request> m_current;
    QString m_voice;
};

} // namespace

extern "C" Q_DECL_EXPORT bool quorSpeechSpeak(const QString& text, const QString& voice,
                                              const QRSpeechErrorHandler& onError, QString* error)
{
    QTextToSpeech* model = engine(error);
    if (!model)
        return false;
    // An engine never finishes an empty text: its speaker would stay.
    if (text.trimmed().isEmpty())
        return true;
    // Made with the engine and gone with it (the application's end).
    static Turns* turns = nullptr;
    static QPointer<QTextToSpeech> owner;
    if (!turns || owner != model) {
        turns = new Turns(model);
        owner = model;
        QObject::connect(model, &QObject::destroyed, [held = turns] { delete held; });
    }
    turns->add(Request{text, voice, onError});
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
        if (!voice.name().isEmpty()) // a voice without a name cannot be asked for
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
