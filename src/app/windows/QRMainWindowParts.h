#pragma once
// The parts the main window's controller (QuorWindowController) is made of, and the widgets they
// share: each part reaches the others through this record, which the controller fills as it makes
// them. Main thread only.

class QDockWidget;
class QMainWindow;
class QMenu;
class QPushButton;
class QRChannelBarController;
class QRChannelTable;
class QRChannelView;
class QRDisplayRoad;
class QREmoticons;
class QRFramePacer;
class QRMainContext;
class QRMainDisplay;
class QRMainOutline;
class QRMainTypedLines;
class QRMainUsersList;
class QRMainWindowBuilder;
class QRMainWindowNotifications;
class QRScriptHost;
class QRToolTipView;
class QRTopicField;
class QRUsersTable;
class QSplitter;
class QuorConnectionController;
class QuorStylesColorsView;
class QuorWindowController;

// The widgets of the main window, made by QRMainWindowBuilder and owned by the window.
struct QRMainWindowWidgets {
    QMainWindow* window = nullptr;
    QRChannelTable* channelTable = nullptr;
    QSplitter* mainSplit = nullptr;
    QDockWidget* chanDrawer = nullptr;
    QDockWidget* drawer = nullptr;
    QRChannelView* channelView = nullptr;
    QRFramePacer* framePacer = nullptr;
    QRUsersTable* usersTable = nullptr;
    QRToolTipView* userTip = nullptr;
    QRChannelBarController* channelBar = nullptr;
    QRTopicField* topic = nullptr;
    QPushButton* nickButton = nullptr;
    QuorStylesColorsView* stylesColorsView = nullptr;
    QMenu* recentMenu = nullptr;
};

struct QRMainWindowParts {
    QuorWindowController* controller = nullptr;
    QuorConnectionController* connections = nullptr;
    QREmoticons* emoticons = nullptr;
    QRDisplayRoad* road = nullptr;
    QRMainWindowWidgets widgets;
    QRMainWindowBuilder* window = nullptr;
    QRMainContext* context = nullptr;
    QRMainOutline* outline = nullptr;
    QRMainUsersList* users = nullptr;
    QRMainTypedLines* lines = nullptr;
    QRMainDisplay* display = nullptr;
    QRMainWindowNotifications* notifications = nullptr;

    QRScriptHost* scripts() const;
};
