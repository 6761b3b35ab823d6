#pragma once
// The views around a channel's messages in the main window, built and kept up to date in one
// place: the topic bar (topic, channel-mode discs over the lag meter) in the divider below the
// context outline, the split between messages and users list with the list's resize grip, the
// split above the input bar, the user-mode discs and the user-commands button. The discs show the
// modes of the window's current context, read under the channel's lock (its getters) whenever the
// engine announces a change; clicking one asks the server for that change (MODE), or for the key
// and the limit, the value first. Main thread only.

#include "QRBarView.h"
#include "QRChanSplitGrip.h"
#include "QRModeDiscs.h"
#include "QRModeView.h"
#include "QRUCButton.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <functional>

class IRCChannel;
class IRCConnection;
class QDialog;
class QRBarView;
class QRChanSplitGrip;
class QRChanSplitView;
class QRContext;
class QRLagMeterModeView;
class QRLineSplitView;
class QRMainSplitView;
class QRModeView;
class QRScriptHost;
class QRUCButton;
class QWidget;
struct Notification;

class QRChannelBarController : public QObject {
    Q_OBJECT
public:
    // The disc indexes of the two rows (QRModeDiscs: the lock, t n s i p m, the key and the
    // limit; away, then i w s o).
    using enum QRModeDiscs::ChannelDisc;
    using enum QRModeDiscs::UserDisc;

    using CurrentContext = std::function<QRContext*()>;
    using ScriptHost = std::function<QRScriptHost*()>;

    // currentContext answers the context the window shows; scripts the interpreter's entry points
    // (both are asked at each use). lagConnection answers the connection whose lag is shown.
    QRChannelBarController(CurrentContext currentContext, std::function<QRContext*()> lagConnection,
                           ScriptHost scripts, QObject* parent = nullptr);
    ~QRChannelBarController() override;

    // Lays out outline (above), messages and users pane (side by side) and input bar (below) in
    // the split views; answers the outer split view, which the caller places in its window.
    QRMainSplitView* buildSplitViews(QWidget* outline, QWidget* messages, QWidget* usersPane, QWidget* inputBar);

    QRMainSplitView* mainSplitView() const { return m_mainSplit; }
    QRChanSplitView* chanSplitView() const { return m_chanSplit; }
    QRLineSplitView* lineSplitView() const { return m_lineSplit; }
    QRBarView* barView() const { return m_barView; }

    QRLagMeterModeView* channelModeView() const { return m_chanModes; }
    QRModeView* userModeView() const { return m_userModes; }
    QRChanSplitGrip* usersGrip() const { return m_grip; }
    QRUCButton* userCommandsButton() const { return m_ucButton; }

    // The context shown changed: both disc rows and the lag meter follow it.
    void contextDidChange(QRContext* context);
    void refreshChanAttributeDisc();
    void refreshUserAttributeDisc();

    // Disc clicks.
    void channelMode(int index);
    void userMode(int index);
    // The question open now (key or limit), for tests.
    QDialog* openQuestion() const { return m_question; }

Q_SIGNALS:
    // A line of the client's own for the context shown (a disc that cannot act says why).
    void clientLine(const QString& text);

private:
    IRCChannel* currentChannel() const;
    IRCConnection* currentConnection() const;
    // One question at a time: nothing while another is open.
    void ask(const QString& label, const QString& text, std::function<void(const QString&)> answered);
    void userCommandsClicked();

    CurrentContext m_currentContext;
    ScriptHost m_scripts;
    QRLagMeterModeView* m_chanModes;
    QPointer<QRBarView> m_barView;
    QPointer<QRModeView> m_userModes;
    QPointer<QRUCButton> m_ucButton;
    QRMainSplitView* m_mainSplit = nullptr;
    QRChanSplitView* m_chanSplit = nullptr;
    QRLineSplitView* m_lineSplit = nullptr;
    QRChanSplitGrip* m_grip = nullptr;
    QPointer<QDialog> m_question;
};
