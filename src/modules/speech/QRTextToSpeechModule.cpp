// The speech module: speaks texts, one after another, and lists the voices through Qt
// TextToSpeech, on a thread of its own. Loaded by the program on its first speech call
// (QRSpeechSynthesizer); its functions are called on the main thread and return at once.
#include "QRSpeechModule.h"

#include "QuorThread.h"
#include "SysLog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocale>
#include <QMutex>
#include <QSet>
#include <QTextToSpeech>
#include <QThread>
#include <QVoice>
#include <optional>

namespace {

// How long a quit waits for the speech thread to end: it cannot end while it makes the engine
// (a daemon that is slow to answer), and a quit is not held for that.
constexpr int StopWaitMs = 5000;

QMutex observerMutex;
QRSpeechObserver& observer()
{
    static QRSpeechObserver shared;
    return shared;
}

void notify(QRSpeechEvent event, const QString& voice)
{
    QMutexLocker lock(&observerMutex);
    if (observer())
        observer()(event, voice);
}

// A text of the engine's (a voice's name, an error) with data of its own. The engine shares its
// texts' data; a copy handed to another thread would let that thread drop the last reference to
// data the engine frees in Qt's own code, which ThreadSanitizer does not see ordered after it.
QString own(const QString& text)
{
    return QString(text.constData(), text.size());
}
QString ownName(const QVoice& voice) { return own(voice.name()); }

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
    auto* chosen = new QTextToSpeech;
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
        chosen = new QTextToSpeech(name);
        reason = unusable(*chosen);
        if (reason.isEmpty())
            return chosen;
        reasons << reason;
        delete chosen;
    }
    *why = reasons.join(QStringLiteral("; "));
    return nullptr;
}

struct Request {
    QString text;
    QString voice;
    QRSpeechErrorHandler onError;
};

// The speech thread's object: the engine, chosen once a run, with its voices (each with the locale
// it is listed under: the engine lists the voices of one locale at a time), and the turns of the
// texts. One engine speaks every text, each with its own voice: speakers side by side do not work
// with Qt's engines here (Flite's speakers share Flite's voices, which a speaker that goes
// unregisters under the others, and two that synthesize at once crash; speech-dispatcher's speakers
// each list every voice when made, all hear every speaker's events, and the daemon speaks their
// texts one after another anyway).
class Speaker : public QObject {
public:
    ~Speaker() override { delete m_engine; }

    void speak(Request request)
    {
        QString why;
        if (!ready(&why)) {
            if (request.onError)
                request.onError(true, why);
            return;
        }
        m_waiting.append(std::move(request));
        if (!m_current)
            next();
    }

    void list(const QRSpeechVoicesHandler& done)
    {
        QString why;
        QRSpeechVoiceList list;
        if (ready(&why)) {
            list.defaultVoice = ownName(m_defaultVoice);
            for (const Entry& entry : std::as_const(m_voices))
                list.voices.append({ownName(entry.voice), entry.language});
        } else {
            list.error = why;
        }
        done(list);
    }

private:
    struct Entry {
        QVoice voice;
        QLocale locale;
        QString language;
    };

    // The engine, made on the first request; false with why when none can be used.
    bool ready(QString* why)
    {
        if (!m_tried) {
            m_tried = true;
            m_engine = chooseEngine(&m_why);
            if (m_engine)
                takeVoices();
        }
        if (!m_engine)
            *why = m_why.isEmpty() ? QStringLiteral("the speech engine is gone") : m_why;
        return m_engine != nullptr;
    }

    // Every voice of every locale, each name once, and the engine's own choice kept as the default.
    void takeVoices()
    {
        m_defaultLocale = m_engine->locale();
        m_defaultVoice = m_engine->voice();
        QList<QLocale> locales = m_engine->availableLocales();
        if (locales.isEmpty())
            locales.append(m_defaultLocale);
        QSet<QString> names;
        for (const QLocale& locale : std::as_const(locales)) {
            if (m_engine->locale() != locale)
                m_engine->setLocale(locale);
            const QString language =
                locale.language() == QLocale::C ? QString() : QLocale::languageToString(locale.language());
            const QList<QVoice> voices = m_engine->availableVoices();
            for (const QVoice& voice : voices) {
                // A voice without a name cannot be asked for.
                if (voice.name().isEmpty() || names.contains(voice.name()))
                    continue;
                names.insert(voice.name());
                m_voices.append({voice, locale, language});
            }
        }
        useVoice(QString());
    }

    // The voice of that name, or the default voice when the name is empty or none has it.
    void useVoice(const QString& name)
    {
        QLocale locale = m_defaultLocale;
        QVoice voice = m_defaultVoice;
        if (!name.isEmpty()) {
            for (const Entry& entry : std::as_const(m_voices)) {
                if (entry.voice.name() == name) {
                    locale = entry.locale;
                    voice = entry.voice;
                    break;
                }
            }
        }
        if (m_engine->locale() != locale)
            m_engine->setLocale(locale);
        m_engine->setVoice(voice);
    }

    void next()
    {
        if (m_waiting.isEmpty() || QCoreApplication::closingDown())
            return;
        if (!m_watching) {
            m_watching = true;
            QObject::connect(m_engine, &QTextToSpeech::stateChanged, this,
                             [this](QTextToSpeech::State state) { changed(state); });
        }
        m_current = m_waiting.takeFirst();
        useVoice(m_current->voice);
        m_voice = ownName(m_engine->voice());
        notify(QRSpeechEvent::Begun, m_voice);
        // An engine that failed for good (no audio device) stays in Error and tells no more.
        if (m_engine->state() == QTextToSpeech::Error) {
            changed(QTextToSpeech::Error);
            return;
        }
        m_engine->say(m_current->text);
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
        if (state == QTextToSpeech::Error && m_current->onError)
            m_current->onError(false, own(m_engine->errorString()));
        m_current.reset();
        notify(QRSpeechEvent::Ended, m_voice);
        QMetaObject::invokeMethod(this, [this] { if (!m_current) next(); }, Qt::QueuedConnection);
    }

    QTextToSpeech* m_engine = nullptr;
    bool m_tried = false;
    QString m_why;
    QLocale m_defaultLocale;
    QVoice m_defaultVoice;
    QList<Entry> m_voices;
    bool m_watching = false;
    QList<Request> m_waiting;
    std::optional<Request> m_current;
    QString m_voice;
};

// The speech thread and its speaker: made on the first call, ended when the application quits.
// Main thread only.
struct SpeechThread {
    QThread* thread = nullptr;
    Speaker* speaker = nullptr;
    bool stopped = false;
};

SpeechThread& speechThread()
{
    static SpeechThread shared;
    return shared;
}

// Ends the thread: the texts still waiting are dropped and the engine goes with the speaker (its
// connection to the speech daemon closes). A thread still making the engine is left to end with
// the process.
void stopSpeech()
{
    SpeechThread& s = speechThread();
    if (!s.thread || s.stopped)
        return;
    s.stopped = true;
    s.thread->quit();
    if (s.thread->wait(QDeadlineTimer(StopWaitMs))) {
        delete s.thread;
        s.thread = nullptr;
    } else {
        SysLog::log(QStringLiteral("Quor: the speech engine was still starting when the program quit"));
    }
    s.speaker = nullptr;
}

// The speaker, its thread started on the first call; null once the application quits.
Speaker* speaker()
{
    SpeechThread& s = speechThread();
    if (s.stopped || !QCoreApplication::instance())
        return nullptr;
    if (!s.thread) {
        s.thread = new QThread;
        s.thread->setObjectName(QStringLiteral("Quor speech"));
        s.speaker = new Speaker;
        s.speaker->moveToThread(s.thread);
        // Deleted on its thread as the thread ends, and the engine with it.
        QObject::connect(s.thread, &QThread::finished, s.speaker, &QObject::deleteLater);
        s.thread->start();
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, QCoreApplication::instance(),
                         &stopSpeech);
        qAddPostRoutine(&stopSpeech);
    }
    return s.speaker;
}

} // namespace

extern "C" Q_DECL_EXPORT bool quorSpeechSpeak(const QString& text, const QString& voice,
                                              const QRSpeechErrorHandler& onError)
{
    Speaker* target = speaker();
    // An engine never finishes an empty text: its turn would never end.
    if (!target || text.trimmed().isEmpty())
        return true;
    QMetaObject::invokeMethod(target, QuorThread::handedOver([target, request = Request{text, voice, onError}]() mutable {
        target->speak(std::move(request));
    }), Qt::QueuedConnection);
    return true;
}

extern "C" Q_DECL_EXPORT void quorSpeechListVoices(const QRSpeechVoicesHandler& done)
{
    Speaker* target = speaker();
    if (!target) {
        done({{}, {}, QStringLiteral("the program is quitting")});
        return;
    }
    QMetaObject::invokeMethod(target, QuorThread::handedOver([target, done] { target->list(done); }), Qt::QueuedConnection);
}

extern "C" Q_DECL_EXPORT void quorSpeechSetObserverForTesting(const QRSpeechObserver& watcher)
{
    QMutexLocker lock(&observerMutex);
    observer() = watcher;
}
