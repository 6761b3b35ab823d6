#pragma once
// The window of a script context (opened by $window.open): the context's lines in a message area
// above an input line whose lines run in that context ("OnTextInput" first). It shows the lines
// the display road stores for its context; the context stays in the registry when the window
// closes. The window deletes itself when closed. Main thread only.

#include <QPointer>
#include <QWidget>

class QLineEdit;
class QRContext;
class QRChannelView;
class QuorWindowController;

class QRScriptContextWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int MinimumWidth = 250;
    static constexpr int MinimumHeight = 270;
    static constexpr int MaximumWidth = 1600;
    static constexpr int MaximumHeight = 1100;

    // windows is the main window's controller (its display road feeds this window); not owned.
    QRScriptContextWindow(QRContext* context, QuorWindowController* windows);

    QRContext* context() const;
    QRChannelView* channelView() const { return m_view; }
    QLineEdit* lineView() const { return m_input; }

private:
    void contextReceivedLine(QRContext* context);
    void sendInputLine();

    QPointer<QRContext> m_context;
    QPointer<QuorWindowController> m_windows;
    QRChannelView* m_view = nullptr;
    QLineEdit* m_input = nullptr;
};
