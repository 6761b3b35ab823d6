#pragma once
// The main window's side of the display road: lines of the shown context go to the message view,
// the outline and the listeners hear of a context's lines once a turn of the event loop, the read
// context's unread counts stay at 0, and private messages that come while the application is
// inactive are counted for the tray until the window comes back. Main thread only.

#include <QObject>
#include <QPointer>
#include <vector>

class AttributedText;
class QRContext;
struct QRMainWindowParts;

class QRMainDisplay final : public QObject {
public:
    explicit QRMainDisplay(QRMainWindowParts& parts);
    ~QRMainDisplay() override;

    // Watches the window (made since) for its coming back.
    void connectWidgets();
    void appendToShownView(const AttributedText& line);
    void contextDidReceiveLine(QRContext* context);
    void privateMessageArrived(bool requestAttention);
    void requestAttention();
    int privateMessageCount() const { return m_privMsgCounter; }
    // The window came back: the private messages counted while it was away are seen.
    void windowCameBack();
    void applicationResignActive();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Tells of the lines the contexts received since the event loop last came round.
    void announceReceivedLines();

    QRMainWindowParts& m_parts;
    int m_privMsgCounter = 0;
    // The contexts that received lines since the event loop last came round, in that order.
    std::vector<QPointer<QRContext>> m_contextsWithLines;
};
