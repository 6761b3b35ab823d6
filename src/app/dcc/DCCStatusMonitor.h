#pragma once
// The DCC activity window: one row per file transfer, live ones with their progress, finished
// ones with their size and a button that shows the file; finished rows are kept across launches
// in "dccentries.plist" (an array of dictionaries, written whole and atomically after every
// change of the finished rows and at quit; a damaged file is kept aside and the user told).
//
// The shared controller is made when the first transfer starts (the application hands it that
// start): it sees every transfer start ("DCCConnectionDidEstablished" of a QRDCCSend, a live row
// holding the transfer) and end ("DCCConnectionDidClose": the row is marked finished and lets the
// transfer go). The
// once-a-second update runs only while a row is live. Main thread only.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

class DCCStatusEntry;
class QLabel;
class QMenu;
class QPushButton;
class QRDCCSend;
class QScrollArea;
struct Notification;

// The stack of rows: each under the one before, as wide as the view, alternating backgrounds, one
// selected row.
class DCCStatusView : public QWidget {
    Q_OBJECT
public:
    explicit DCCStatusView(QWidget* parent = nullptr);
    void addRow(DCCStatusEntry* row);
    void removeRow(DCCStatusEntry* row);
    QList<DCCStatusEntry*> rows() const { return m_rows; }
    // Stacks the rows again from the top (heights may have changed).
    void adjustSubviews();
    int selectedRow() const { return m_selectedRow; }
    void selectRow(int index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<DCCStatusEntry*> m_rows;
    int m_selectedRow = -1;
};

class DCCStatusMonitor : public QObject {
    Q_OBJECT
public:
    // The shared controller (made on first use) and whether it exists.
    static DCCStatusMonitor* sharedDCCStatusMonitor();
    static bool isInitializedShared();
    // Ends the shared controller (at quit, after saveEntries).
    static void releaseShared();

    // entriesPath: the entries file (empty: "dccentries.plist" in the data folder).
    explicit DCCStatusMonitor(const QString& entriesPath = QString(), QObject* parent = nullptr);
    ~DCCStatusMonitor() override;

    QWidget* window() const { return m_window.get(); }
    DCCStatusView* view() const { return m_docView; }
    QList<DCCStatusEntry*> entries() const { return m_entries; }
    bool timerIsActive() const { return m_updateTimer.isActive(); }
    QString entriesPath() const { return m_path; }

    // Shows the window and makes it key; closes it.
    void open();
    void close();
    void toggleDCCStatusMonitor() { open(); }

    void addEntryWithDCCConnection(std::shared_ptr<QRDCCSend> transfer);
    // A transfer started: its live row, unless it has one (opens the window when the preference
    // OpenDCCVisor says so).
    void transferDidStart(QRDCCSend* transfer);
    void markAsCompleted(const QRDCCSend* transfer);
    void checkActiveConnections();
    bool saveEntries();
    void loadEntries();

    // The row menu's actions on the selected row, and the "Clear" button.
    void openFile();
    void showInFileManager();
    void removeFromList();
    void clearAction();
    QMenu* rowMenu() const { return m_menu; }

Q_SIGNALS:
    // A sheet was shown for a file that is gone (title, message).
    void fileMissingShown(const QString& title, const QString& message);

private:
    void dccConnectionDidEstablished(const Notification& n);
    void dccConnectionDidClose(const Notification& n);
    void appendRow(DCCStatusEntry* row);
    void removeRow(DCCStatusEntry* row);
    DCCStatusEntry* selectedEntry() const;
    void validateMenu();
    void scrollToBottom();
    void showMissing(const QString& title, const QString& message);

    QString m_path;
    bool m_fileBlocked = false;
    std::unique_ptr<QWidget> m_window;
    DCCStatusView* m_docView = nullptr;
    QScrollArea* m_scrollView = nullptr;
    bool m_followBottom = false; // new rows are scrolled into view once the range takes them
    QPushButton* m_clearButton = nullptr;
    QLabel* m_statusField = nullptr;
    QList<DCCStatusEntry*> m_entries;
    QTimer m_updateTimer;
    QMenu* m_menu = nullptr;
    QAction* m_openItem = nullptr;
    QAction* m_revealItem = nullptr;
    QAction* m_removeItem = nullptr;
};
