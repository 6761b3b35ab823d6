#pragma once
// Test fakes of the engine's services from higher layers: script events that record every call
// and halt the event types a test names, actions that record what they are asked, and contact
// pictures a test sets. Registered for the life of the object.

#include "IRCEngineServices.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

class FakeScriptEvents : public IRCScriptEvents {
public:
    struct Call {
        QString type;      // event type, or the numeric for numeric events
        bool numeric = false;
        QRContext* context = nullptr;
        QStringList params;
    };

    FakeScriptEvents();
    ~FakeScriptEvents() override;

    // Event types (or numerics) that have a handler; every type when empty and triggerAll.
    QSet<QString> triggering;
    bool triggerAll = true;
    // Types whose handler halts.
    QSet<QString> halting;

    bool checkIfTriggeringEventForType(const QString& type) const override;
    bool doEventForType(const QString& type, QRContext* context, const QStringList& params) override;
    bool checkIfTriggeringRawEventForType(const QString& numeric) const override;
    bool doRawEventForType(const QString& numeric, QRContext* context, const QStringList& params) override;
    bool parseCommandBuffer(const QString& script, QRContext* context, const QStringList& params) override;

    QList<Call> calls() const;
    // The calls of one event type (or numeric), in the order fired.
    QList<Call> callsOf(const QString& type) const;
    // The parameters of every firing of one event type (numeric events left out), in order.
    QList<QStringList> paramsOf(const QString& type) const;
    // "OnRaw", "001", ... in the order fired.
    QStringList types() const;
    QStringList scripts() const;
    // Every event type (or numeric) asked about, in order, whether or not it triggered.
    QStringList checked() const;
    void clear();

private:
    bool triggers(const QString& type) const;
    mutable QMutex m_mutex;
    mutable QStringList m_checked;
    QList<Call> m_calls;
    QStringList m_scripts;
};

// Actions that record every evaluation and performance. Every evaluation matches (one opaque
// entry) unless matchNone; performances consume the message for the display types in consuming.
class FakeActions : public IRCActions {
public:
    struct Evaluation {
        int event = 0;
        IRCConnection* connection = nullptr;
        QString from, channel, userhost, message;
    };
    struct Performance {
        QRContext* channel = nullptr;
        QString nick, source;
        QRContext* context = nullptr;
        QString text;
        int display = 0;
    };

    FakeActions();
    ~FakeActions() override;

    bool matchNone = false;
    QSet<int> consuming;

    ActionList evaluateActionsForEvent(int event, IRCConnection* connection, const QString& from,
                                       const QString& channel, const QString& userhost,
                                       const QString& message) override;
    bool performResponsesForActions(const ActionList& actions, IRCConnection* connection, QRContext* channel,
                                    const QString& nick, const QString& source, QRContext* context,
                                    const QString& text, QRMessage::Type display) override;

    QList<Evaluation> evaluations() const;
    QList<Performance> performances() const;
    void clear();

private:
    mutable QMutex m_mutex;
    QList<Evaluation> m_evaluations;
    QList<Performance> m_performances;
};

// Contact pictures by nick (ignoring case), counting every look-up.
class FakeUserPictures : public IRCUserPictures {
public:
    FakeUserPictures();
    ~FakeUserPictures() override;

    void setPicture(const QString& nick, const QByteArray& data);
    QByteArray pictureDataForNick(const QString& nick) const override;
    // Look-ups so far, and for one nick.
    int searches() const;
    int searchesFor(const QString& nick) const;

private:
    mutable QMutex m_mutex;
    QHash<QString, QByteArray> m_pictures;
    mutable QStringList m_searched;
};

// Wait queues that record what the connections asked of them: "resume", "checkPendingWait",
// "checkPendingRedirect", "processNextRedirect" and "removeAndResetAllPendings", each with the
// connection.
class FakeWaitControllers : public IRCWaitControllers {
public:
    struct Call {
        QString operation;
        IRCConnection* connection = nullptr;
    };

    FakeWaitControllers();
    ~FakeWaitControllers() override;

    void resume(IRCConnection* connection) override;
    void checkPendingWait(IRCConnection* connection) override;
    void checkPendingRedirect(IRCConnection* connection) override;
    void processNextRedirect(IRCConnection* connection) override;
    void removeAndResetAllPendings(IRCConnection* connection) override;

    QList<Call> calls() const;
    QStringList operations() const;

private:
    mutable QMutex m_mutex;
    QList<Call> m_calls;
};

// Processes known by number or name (case-insensitive, as the process registry matches names);
// records what was written to each.
class FakeProcessTargets : public IRCProcessTargets {
public:
    FakeProcessTargets();
    ~FakeProcessTargets() override;

    QStringList processes; // the references that name a process
    bool writeStringToProcess(const QString& reference, const QString& text) override;
    // (reference, text) in the order written.
    QList<QPair<QString, QString>> written() const;

private:
    mutable QMutex m_mutex;
    QList<QPair<QString, QString>> m_written;
};

// Records every error reply handed over, as its token lists.
class FakeErrorReplies : public IRCErrorReplies {
public:
    FakeErrorReplies();
    ~FakeErrorReplies() override;

    void catchError(IRCConnection* connection, const IRCTokens& tokens) override;
    void sheetDidEnd(IRCConnection* connection, int returnCode, const QVariantMap& contextInfo) override;
    QList<QStringList> caught() const;
    // The answers handed over, as (answer code, prompt dictionary).
    QList<QPair<int, QVariantMap>> answers() const;

private:
    mutable QMutex m_mutex;
    QList<QStringList> m_caught;
    QList<QPair<int, QVariantMap>> m_answers;
};
