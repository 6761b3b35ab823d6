#pragma once
// The floating list of nicks that Ctrl+Space (or Alt+Tab) opens beside the caret of an input line: every nick of
// the line's channel, sorted ignoring case, the row of the typed word selected and its nick put in
// place of the word with the remainder selected. Up and Down choose another nick, typing narrows
// the choice, Escape takes the proposal back, Return, Tab and the side arrows keep it, Space keeps
// it and types a space. It closes by fading out, and when it loses the keyboard. Main thread only.

#include <QStringList>
#include <QWidget>

class QListWidget;
class QTimer;
class QuorTextView;

class QRCompletionWindow : public QWidget {
    Q_OBJECT
public:
    // textView is the input line it serves (not owned; it owns the list).
    explicit QRCompletionWindow(QuorTextView* textView);
    ~QRCompletionWindow() override;

    // Opens beside the caret when the channel has nicks (else nothing happens).
    void open();
    // Fades out, then hides.
    void close();
    bool isClosing() const;
    // The candidates and the chosen row (for the tests).
    QStringList nickList() const { return m_nickList; }
    int currentRow() const;
    // The first candidate whose first characters (as many as prefix has, at most the nick's length)
    // compare equal to or after prefix, ignoring case; -1 when none does.
    static int indexOfNick(const QStringList& sortedNicks, const QString& prefix);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The typed word again: the row of its nick chosen and proposed.
    void reloadNickList();
    void proposeRow(int row);
    void placeBesideCaret();
    void acceptProposal();

    QuorTextView* m_textView;
    QListWidget* m_completionTV;
    QStringList m_nickList;
    int m_markedRange = 0;
    QTimer* m_fade;
};
