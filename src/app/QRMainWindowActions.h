#pragma once
// What the main window does when the user clicks its controls: the nick button asks for a new
// nick and sends NICK, a click on a channel's topic asks for a new topic and sends TOPIC (an emptied
// field clears it), and the users list's selection becomes the channel's selected users (the
// commands and functions that act on the selection read it there). Text goes to the server only
// through the connection's send layer. The questions are window-modal over the main window.
// Main thread only.

#include <QInputDialog>
#include <QObject>
#include <QPointer>

class QuorWindowController;

class QRMainWindowActions : public QObject {
    Q_OBJECT
public:
    // windows is not owned and must outlive the actions.
    explicit QRMainWindowActions(QuorWindowController* windows, QObject* parent = nullptr);

    // Open the questions (nothing when the current context has no registered connection, or for
    // the topic, is not a channel).
    void changeNickAction();
    void chanTopicAction();
    // The question open now, for tests (null: none).
    QInputDialog* openQuestion() const { return m_question; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QInputDialog* ask(const QString& label, const QString& text);

    QuorWindowController* m_windows;
    QPointer<QInputDialog> m_question;
};
