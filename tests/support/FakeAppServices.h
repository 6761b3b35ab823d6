#pragma once
// Test stand-in for the application delegate: registered by the test main for every test process.

#include "QRAppServices.h"

#include <QList>
#include <QMutex>
#include <QStringList>
#include <atomic>

class FakeAppServices : public QRAppServices {
public:
    QRUserParser* userParser() const override { return nullptr; }
    void beep() override { ++m_beeps; }
    void removeSpinningCellForItem(const QString& contextID) override;
    void toggleContext(QRContext* context) override;
    void playSoundForType(const QString& type) override;
    bool playSystemSound(const QString& name) override;

    int beeps() const { return m_beeps; }
    QStringList spinnersRemoved() const;
    // Contexts made current, in order.
    QList<QRContext*> contextsToggled() const;
    // Sound types played, in order; system sounds as "system:<name>".
    QStringList soundsPlayed() const;
    void clearSounds();
    // Names playSystemSound answers true for.
    void setSystemSounds(const QStringList& names);

    // The instance the test main registers.
    static FakeAppServices& instance();

private:
    std::atomic<int> m_beeps{0};
    mutable QMutex m_mutex;
    QStringList m_spinnersRemoved;
    QList<QRContext*> m_contextsToggled;
    QStringList m_sounds;
    QStringList m_systemSounds;
};
