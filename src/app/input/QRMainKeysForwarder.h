#pragma once
// Typing into a view that only shows text (the message view) types into the input line: a key that
// makes a character (no Ctrl, Alt or Meta) moves the keyboard to the line and goes there; the
// view's own keys (copy, scrolling) stay with it. Main thread only.

#include <QObject>

class QWidget;
class QuorTextView;

class QRMainKeysForwarder : public QObject {
    Q_OBJECT
public:
    // Forwards view's typing to line while both exist (the forwarder belongs to view).
    static void install(QWidget* view, QuorTextView* line);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRMainKeysForwarder(QWidget* view, QuorTextView* line);

    QuorTextView* m_line;
};
