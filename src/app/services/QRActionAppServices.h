#pragma once
// What the responses of action rules ask of the application: sounds through the sound
// controller, the user's attention through the window system's alert on the main window, speech
// through the speech synthesizer and user scripts through the script thread (a rule's desktop
// notification goes to the notification plug-in, which observes it itself). Registered once at
// start-up; every call may come from any thread and returns at once, the work moved to the main
// thread where it belongs.
#include "QRActionServices.h"

#include <QObject>
#include <QPointer>
#include <optional>

class QRSoundController;
class QWidget;

class QRActionAppServices : public QObject, public QRActionServices {
    Q_OBJECT
public:
    // The attention alert is given to window. sounds and window are not owned and must outlive
    // the services.
    QRActionAppServices(QRSoundController* sounds, QWidget* window, QObject* parent = nullptr);
    ~QRActionAppServices() override;

    // Makes these the services of the action responses; the destructor takes them back.
    void registerShared();

    bool playSound(const QString& name) override;
    void requestAttention(int type) override;
    void speak(const QString& text, const QString& voice) override;
    QStringList availableVoices() override;
    void runUserScript(const QString& path) override;

    // How long the window asks for attention for a request of type while the application is in
    // the state active: 0 until the window is activated, a positive time for one short alert,
    // nullopt for no alert at all.
    static std::optional<int> alertDuration(int type, bool active);
    static constexpr int ShortAlertMs = 1000;

private:
    QRSoundController* m_sounds;
    QPointer<QWidget> m_window;
};
