#include "QRActionAppServices.h"

#include "NotificationCenter.h"
#include "QRActionResponse.h"
#include "QRSoundController.h"
#include "QRSpeechSynthesizer.h"
#include "QRUserScripts.h"

#include <QApplication>
#include <QFileInfo>
#include <QThread>
#include <QWidget>

QRActionAppServices::QRActionAppServices(QRSoundController* sounds, QWidget* window, QObject* parent)
    : QObject(parent), m_sounds(sounds), m_window(window)
{
    // A rule's notification ("QRActionManagerNotification") reaches the desktop through the
    // notification plug-in, which observes it itself.
}

QRActionAppServices::~QRActionAppServices()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
    if (QRActionServicesRegistry::get() == this)
        QRActionServicesRegistry::set(nullptr);
}

void QRActionAppServices::registerShared()
{
    QRActionServicesRegistry::set(this);
}

bool QRActionAppServices::playSound(const QString& name)
{
    // A stored name may carry its extension ("Glass.wav") or not; a folder part is never taken.
    return m_sounds && m_sounds->playSystemSound(QFileInfo(name).fileName());
}

std::optional<int> QRActionAppServices::alertDuration(int type, bool active)
{
    switch (type) {
    case 0: return ShortAlertMs;
    case 1: return active ? std::nullopt : std::optional<int>(0);
    default: return 0;
    }
}

void QRActionAppServices::requestAttention(int type)
{
    QMetaObject::invokeMethod(this, [this, type] {
        const bool active = QGuiApplication::applicationState() == Qt::ApplicationActive;
        const std::optional<int> duration = alertDuration(type, active);
        if (duration && m_window)
            QApplication::alert(m_window, *duration);
    }, Qt::QueuedConnection);
}

void QRActionAppServices::speak(const QString& text, const QString& voice)
{
    QRSpeechSynthesizer::speakText(text, voice);
}

QStringList QRActionAppServices::availableVoices()
{
    return QRSpeechSynthesizer::availableVoices();
}

void QRActionAppServices::runUserScript(const QString& path)
{
    // Run again when loaded, else loaded; on the script thread, not waited for.
    QRUserScripts::shared()->runAppleScriptLater(path);
}
