#pragma once
// The questions of a connection put to the user: the title, the message and up to three answers
// of a "ConnectionDidReceiveError" dictionary ("Title", "Message", "DefAnswer", "AltAnswer",
// "ThirdAnswer"). The answer goes back to the connection through sheetDidEnd (1 the default
// answer, 0 the alternate, -1 the third), with the dictionary, unless the connection is gone by
// then. A prompt whose "Controller" is "QuorInputFieldSheet" also has a text field, whose text goes
// back under "InputString"; a "ToolTip" is the message's tool tip (what it shows cut, whole).
//
// A connection has one prompt window at a time. A question that comes while it is open waits in
// it behind the shown one; the window says how many wait and shows them one after the other, in
// the order they came. The window blocks no other window and never takes the keyboard by itself:
// it is raised, shown without activation, and answered by a click or, once the user has given it
// the keyboard (a click, the window manager's focus keys), by the keyboard. A key held down or
// repeated by the keyboard never answers a question, and a double click answers one question
// only. Main thread only.

#include <QDialog>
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
    // Room beside the title for the title bar's buttons, and the narrowest window.
    static constexpr int TitleBarButtonsWidth = 120;
    static constexpr int MinimumWidth = 320;

    // Puts the question over parent for connection: in the connection's open prompt window (behind
    // the questions already waiting there), else in a new one. Either way the window is raised
    // without taking the keyboard. The window deletes itself once its last question is answered.
    static QRPromptDialog* showPrompt(QWidget* parent, IRCConnection* connection, const QVariantMap& sheet,
                                      QuorConnectionController* connections);
    // The connection's open prompt window; null when it has none.
    static QRPromptDialog* openPromptFor(const IRCConnection* connection);
    // The application quits, its connections closed: every prompt window goes, with its questions
    // (shown and waiting) unanswered, as nobody is left to act on an answer.
    static void closeAll();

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

    // Escape and the window's close button answer the shown question with the answer that
    // commits to least; the next waiting question then shows.
    void reject() override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void showSheet(const QVariantMap& sheet);
    void answer(int returnCode);
    // "Always trust" given to a certificate answers the same question (same certificate, same
    // server) waiting in every other connection's window too.
    void answerSameCertificateElsewhere(const QVariantMap& answered);
    int leastAnswer() const;
    void updateWaiting();
    void finish(bool hadKeyboard);
    // Whether event, on its way to a widget of this window (or the window), is a key or a click
    // that must not answer.
    bool isRefused(QObject* watched, const QEvent* event) const;

    QPointer<IRCConnection> m_connection;
    QVariantMap m_sheet;
    QList<QVariantMap> m_queue;
    QuorConnectionController* m_connections;
    QLabel* m_heading = nullptr;
    QLabel* m_message = nullptr;
    QLabel* m_waiting = nullptr;
    QLineEdit* m_input = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
    QList<QPushButton*> m_buttons;
    bool m_answering = false;
    bool m_closing = false;
};
