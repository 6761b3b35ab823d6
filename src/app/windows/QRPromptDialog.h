#pragma once
// The questions of a connection put to the user: the title, the message and up to three answers
// of a "ConnectionDidReceiveError" dictionary ("Title", "Message", "DefAnswer", "AltAnswer",
// "ThirdAnswer"). The answer goes back to the connection through sheetDidEnd (1 the default
// answer, 0 the alternate, -1 the third), with the dictionary, unless the connection is gone by
// then. A prompt whose "Controller" is "QuorInputFieldSheet" also has a text field, whose text goes
// back under "InputString".
//
// A connection has one prompt window at a time: questions that come while it is open wait in it,
// one after the other, and the window says how many wait. The window never blocks the other
// windows and never takes the keyboard by itself: it is shown without activation (the user
// clicks it to answer), and keys reach its answers only a moment after it was activated or showed
// its next question, so keys meant for another window never answer it. Main thread only.

#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QVariantMap>

class IRCConnection;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QuorConnectionController;

class QRPromptDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int DefaultReturn = 1;
    static constexpr int AlternateReturn = 0;
    static constexpr int OtherReturn = -1;
    // How long after activation, or after the next question shows, keys are not taken.
    static constexpr int KeyGuardMs = 400;

    // Puts the question over parent for connection: in the connection's open prompt window when
    // it has one (behind the questions already waiting there), else in a new one, shown without
    // taking the keyboard. The window deletes itself when its last question is answered.
    static QRPromptDialog* showPrompt(QWidget* parent, IRCConnection* connection, const QVariantMap& sheet,
                                      QuorConnectionController* connections);
    // The connection's open prompt window; null when it has none.
    static QRPromptDialog* openPromptFor(const IRCConnection* connection);

    QRPromptDialog(QWidget* parent, IRCConnection* connection, const QVariantMap& sheet,
                   QuorConnectionController* connections);
    ~QRPromptDialog() override;

    // Adds a question behind the shown one.
    void enqueue(const QVariantMap& sheet);
    int waitingCount() const { return int(m_queue.size()); }
    const QVariantMap& currentSheet() const { return m_sheet; }

    // The answers' buttons of the shown question in order (default first), for tests.
    QList<QPushButton*> answerButtons() const { return m_buttons; }
    QLineEdit* inputField() const { return m_input; }
    QLabel* waitingLabel() const { return m_waiting; }

    // Escape and the window's close button take the answer that commits to least.
    void reject() override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showSheet(const QVariantMap& sheet);
    void answer(int returnCode);
    int leastAnswer() const;
    void updateWaiting();
    bool keysGuarded() const;

    IRCConnection* m_connection;
    QVariantMap m_sheet;
    QList<QVariantMap> m_queue;
    QuorConnectionController* m_connections;
    QLabel* m_heading = nullptr;
    QLabel* m_message = nullptr;
    QLabel* m_waiting = nullptr;
    QLineEdit* m_input = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
    QList<QPushButton*> m_buttons;
    QElapsedTimer m_keysSince;
    bool m_answering = false;
    bool m_closing = false;
};
