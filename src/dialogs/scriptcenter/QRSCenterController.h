#pragma once
// The Script Center: the one window in which the user edits the popup menus, the aliases and the
// event handlers. Left, the outline of the entries of the collection chosen in the pop-up
// ("Popups & Menus", "Aliases", "Events"); right, the chosen pane's editing area. Choosing
// another collection commits the shown pane's pending edits first. OK commits them, writes the
// popup file and closes. Closing otherwise asks first when the selected entry has edits not yet
// committed (Save commits them, Discard drops them, Cancel keeps the window open); everything
// committed before stays. The panes live while the window is open; a later opening makes fresh
// ones that show the current models. Main thread only.
#include <QWidget>
#include <array>

class QComboBox;
class QRSCPane;
class QRScriptCenterOutlineView;
class QSplitter;
class QStackedWidget;
class QTreeWidgetItem;

class QRSCenterController : public QWidget {
    Q_OBJECT
public:
    enum PaneType { Popups = 0, Aliases = 1, Events = 2 };

    // The open Script Center, made and shown when there is none, raised when there is.
    static QRSCenterController* sharedController();
    // Whether a Script Center is open.
    static bool scriptCenterIsLoading();

    // Shows the pane of that collection, committing the shown pane first.
    void selectType(int index);
    // The OK button: commit, write the popup file, close.
    void okAction();
    void saveAllData();

    QRScriptCenterOutlineView* outlineView() const { return m_outline; }
    QRSCPane* currentPane() const { return m_pane; }
    QComboBox* typePopUp() const { return m_popUp; }
    QRSCPane* pane(int index);

    // Opens the popups pane with the user menu of that title expanded and selected.
    void customizeMenu(const QString& title);

Q_SIGNALS:
    // Posted when the window is about to close; the panes go with it.
    void scriptCenterWillClose();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QRSCenterController();
    ~QRSCenterController() override;

    QComboBox* m_popUp;
    QRScriptCenterOutlineView* m_outline;
    QSplitter* m_splitView;
    QStackedWidget* m_workBox;
    QWidget* m_emptyBox;
    std::array<QRSCPane*, 3> m_panes{};
    QRSCPane* m_pane = nullptr;
    bool m_okClosing = false;
};
