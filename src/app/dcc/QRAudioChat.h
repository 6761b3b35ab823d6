#pragma once
// The small window of one voice chat: both nicks with their pictures, a status line with a busy
// indicator, the input (microphone) and output (peer) level meters, and two buttons: "Accept",
// then "Close", and "Refuse". It starts the chat's listening or connecting, follows the chat's
// notifications, redraws the meters every 50 ms from the chat's levels, and owns the chat: closing
// the window ends the chat. Main thread; the window deletes itself when closed.
#include "QRDCCAudioChats.h"

#include <QTimer>
#include <QWidget>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QRDCCAudioChat;
class QRLevelMeterView;

class QRAudioChat : public QWidget {
    Q_OBJECT
public:
    explicit QRAudioChat(std::shared_ptr<QRDCCAudioChat> chat, QWidget* parent = nullptr);
    ~QRAudioChat() override;

    void setSenderImageData(const QByteArray& data);
    void setTargetImageData(const QByteArray& data);

    // Shows the window and starts listening (offering) or connecting.
    bool listen();
    bool connect();

    QRLevelMeterView* inputLevelMeter() const { return m_inLevelMeter; }
    QRLevelMeterView* outputLevelMeter() const { return m_outLevelMeter; }
    QString status() const;
    QRDCCAudioChat* chat() const { return m_chat.get(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ocButtonAction();
    void refuseButtonAction();
    void started(const QString& status);
    void chatEnded(const QString& status);
    void setStatus(const QString& status, bool busy);

    std::shared_ptr<QRDCCAudioChat> m_chat;
    QRLevelMeterView* m_inLevelMeter = nullptr;
    QRLevelMeterView* m_outLevelMeter = nullptr;
    QLabel* m_senderImage = nullptr;
    QLabel* m_targetImage = nullptr;
    QLabel* m_statusField = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_ocButton = nullptr;
    QPushButton* m_refuseButton = nullptr;
    QTimer m_levels;
};

// Opens the voice chat windows for the DCC layer.
class QRAudioChatWindowOpener final : public QRAudioChatWindows {
public:
    bool openWindow(std::shared_ptr<QRDCCAudioChat> chat, Mode mode) override;
};
