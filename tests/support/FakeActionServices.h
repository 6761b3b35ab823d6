#pragma once
// Test stand-in for what the action responses ask of the application: it records every request
// (from any thread) and is registered for its lifetime.
#include "QRActionServices.h"

#include <QMutex>
#include <QStringList>

class FakeActionServices : public QRActionServices {
public:
    FakeActionServices();
    ~FakeActionServices() override;

    bool playSound(const QString& name) override;
    void requestAttention(int type) override;
    void speak(const QString& text, const QString& voice) override;
    QStringList availableVoices() override { return {QStringLiteral("Alice"), QStringLiteral("Bob")}; }
    void runUserScript(const QString& path) override;

    // Every request in order: "sound:<name>", "attention:<type>", "speak:<voice>:<text>",
    // "script:<path>".
    QStringList requests() const;
    void clear();

private:
    void record(const QString& request);
    mutable QMutex m_mutex;
    QStringList m_requests;
};
