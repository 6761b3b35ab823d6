#pragma once
// Test fakes of the engine's services from higher layers: script events that record every call
// and halt the event types a test names, and channel waits a test sets. Registered for the life
// of the object.

#include "IRCEngineServices.h"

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
    void parseCommandBuffer(const QString& script, QRContext* context, const QStringList& params) override;

    QList<Call> calls() const;
    // "OnRaw", "001", ... in the order fired.
    QStringList types() const;
    QStringList scripts() const;
    void clear();

private:
    bool triggers(const QString& type) const;
    mutable QMutex m_mutex;
    QList<Call> m_calls;
    QStringList m_scripts;
};

class FakeChannelWaits : public IRCChannelWaits {
public:
    FakeChannelWaits();
    ~FakeChannelWaits() override;

    // Channel names (as given) and what each waits for.
    QList<QPair<QString, Wait>> waiting;
    bool channelWaits(const IRCConnection* connection, const QString& channel, Wait wait) const override;
};
