#pragma once
// A question of a connection put to the user as a window-modal dialog: the title, the message
// and up to three answers of a "ConnectionDidReceiveError" dictionary ("Title", "Message",
// "DefAnswer", "AltAnswer", "ThirdAnswer"). The answer goes back to the connection through
// sheetDidEnd (1 the default answer, 0 the alternate, -1 the third), with the dictionary, unless
// the connection is gone by then. A prompt whose "Controller" is "QuorInputFieldSheet" also has a
// text field, whose text goes back under "InputString". Main thread only.

#include <QDialog>
#include <QPointer>
#include <QVariantMap>

class IRCConnection;
class QuorConnectionController;

class QRPromptDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int DefaultReturn = 1;
    static constexpr int AlternateReturn = 0;
    static constexpr int OtherReturn = -1;

    // Opens the dialog over parent (window-modal) for connection; it deletes itself when closed.
    static QRPromptDialog* showPrompt(QWidget* parent, IRCConnection* connection, const QVariantMap& sheet,
                                      QuorConnectionController* connections);

    QRPromptDialog(QWidget* parent, IRCConnection* connection, const QVariantMap& sheet,
                   QuorConnectionController* connections);

    // The answers' buttons in order (default first), for tests.
    QList<class QPushButton*> answerButtons() const { return m_buttons; }
    class QLineEdit* inputField() const { return m_input; }

private:
    void answer(int returnCode);

    IRCConnection* m_connection;
    QVariantMap m_sheet;
    QuorConnectionController* m_connections;
    QList<QPushButton*> m_buttons;
    class QLineEdit* m_input = nullptr;
    bool m_answered = false;
};
