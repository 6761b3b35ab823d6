#pragma once
// The controller of a window a script made (QRScriptWindow): it fills the window with a message
// view over a context of its own, which it makes and owns, and shows there the lines posted for
// that context or for no context, styled by the windows' own table. The window has no input line.
// It lives as the window's child and goes with it. Main thread only.

#include <QObject>
#include <QPointer>
#include <memory>

class QRChannelView;
class QRContext;
class QRMessage;
class QRScriptWindow;
class QuorWindowController;

class QRScriptWindowController : public QObject {
    Q_OBJECT
public:
    // Fills window (which owns the controller from then on). A window with a title names the new
    // context after it; one without gets the empty title and the context keeps its default name.
    // windows is the main window's controller (not owned).
    QRScriptWindowController(QRScriptWindow* window, QuorWindowController* windows);
    ~QRScriptWindowController() override;

    QRContext* currentContext() const { return m_context.get(); }
    QRChannelView* channelView() const { return m_view; }
    QRScriptWindow* window() const { return m_window; }

    // The display line of a notification, for this window only.
    void messageNeedDisplay(QRContext* object, const std::shared_ptr<const QRMessage>& message);
    // The close item: enabled for the window's context (which is no connection), titled
    // "Close <name>"; it closes the window.
    bool closeChannelEnabled() const;
    QString closeChannelTitle() const;
    void closeCurrentChannel();

private:
    QRScriptWindow* m_window;
    QPointer<QuorWindowController> m_windows;
    std::unique_ptr<QRContext> m_context;
    QRChannelView* m_view = nullptr;
};
