#pragma once
// The window of a script context (opened by $window.open): the context's lines in a message area
// above an input bar whose lines run in that context ("OnTextInput" first). It takes the lines
// posted for its context and those posted for no context, styled by the windows' own table, and
// writes nothing to the context's buffer or log (the display road does). The context belongs to
// the registry and stays there when the window closes; the window closes when the context goes.
// The window deletes itself when closed. Main thread only.

#include <QPointer>
#include <QWidget>
#include <memory>

class QRContext;
class QRChannelView;
class QRMessage;
class QSplitter;
class QuorStylesColorsView;
class QuorTextView;
class QuorWindowController;

class QRSMWindowController : public QWidget {
    Q_OBJECT
public:
    static constexpr int MinimumWidth = 250;
    static constexpr int MinimumHeight = 270;
    static constexpr int MaximumWidth = 1600;
    static constexpr int MaximumHeight = 1100;

    // windows is the main window's controller (its formatter styles the lines); not owned.
    QRSMWindowController(QRContext* context, QuorWindowController* windows);
    ~QRSMWindowController() override;

    QRContext* currentContext() const;
    QRChannelView* channelView() const { return m_view; }
    // The input bar and its editor.
    QuorStylesColorsView* stylesColorsView() const { return m_input; }
    QuorTextView* lineView() const;
    QSplitter* lineSplitView() const { return m_lineSplit; }

    // A typed line, run in this window's context.
    void sendInputLine(const QString& line);
    // The display line of a notification, for this window only.
    void messageNeedDisplay(QRContext* object, const std::shared_ptr<const QRMessage>& message);
    // A right click in the message area fires its popup event ("OnDefaultViewPopup", or the
    // link's) in this window's context when a script handles it.
    void messageViewPopup(const QString& event, const QStringList& params);
    // The close item closes this window only: its context stays for the script that made it.
    void closeCurrentChannel();
    QString closeChannelTitle() const;

private:
    QPointer<QRContext> m_context;
    QPointer<QuorWindowController> m_windows;
    QRChannelView* m_view = nullptr;
    QSplitter* m_lineSplit = nullptr;
    QuorStylesColorsView* m_input = nullptr;
};
