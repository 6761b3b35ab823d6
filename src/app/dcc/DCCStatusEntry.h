#pragma once
// One row of the DCC activity window: a file transfer, live (a progress bar, the amount done, the
// speed and the time left, and a button that stops it) or finished (its size on disk and a button
// that shows the file in the file manager). A live row shares the ownership of its transfer, so
// it never reads one that was freed; it lets the transfer go once marked finished. Finished rows
// are saved as dictionaries (properties()) and made again from them. Main thread only.
#include <QIcon>
#include <QVariantMap>
#include <QWidget>
#include <memory>

class QDBusConnection;
class QProgressBar;
class QToolButton;
class QRDCCSend;

class DCCStatusEntry : public QWidget {
    Q_OBJECT
public:
    static constexpr int LiveHeight = 50;
    static constexpr int FinishedHeight = 38;

    // A live row of transfer.
    DCCStatusEntry(std::shared_ptr<QRDCCSend> transfer, QWidget* parent = nullptr);
    // A finished row from saved properties ("QRFilePath", "QRRemoteNickName", "QRFileSize",
    // "QRSending", "QRTransferCompleted").
    DCCStatusEntry(const QVariantMap& properties, QWidget* parent = nullptr);
    ~DCCStatusEntry() override;

    // The live transfer (null once finished).
    const std::shared_ptr<QRDCCSend>& dccConnection() const { return m_transfer; }
    bool sending() const { return m_sending; }
    bool resuming() const { return m_resuming; }
    bool completed() const { return m_completed; }
    QString remoteNick() const { return m_remoteNick; }
    QString fileName() const { return m_fileName; }
    QString filePath() const { return m_filePath; }
    quint64 fileSize() const { return m_fileSize; }
    QString title() const { return m_title; }
    QString subTitle() const { return m_msg; }
    int progressValue() const;
    bool hasProgressBar() const { return m_progress != nullptr; }
    bool showsAlert() const { return !m_completed; }
    // The icon of the file's type the row shows (the badges are drawn over it).
    QIcon fileIcon() const { return m_icon; }

    bool highlight() const { return m_highlight; }
    void setHighlight(bool on);
    void setBackgroundColor(const QColor& color);

    // Reads the transfer again (once a second while it lives): the subtitle and the bar.
    void update();
    // The transfer ended: takes its completion, lets it go, shows the size on disk.
    void markAsCompleted();
    // What is saved of a finished row.
    QVariantMap properties() const;

    // "%.1f bytes" up to 1024 bytes, "%.1f KB" up to 1 MiB, "%.1f MB" above.
    static QString stringForSize(quint64 bytes);
    // done as a percentage of size, 0 to 100, computed in 64 bits and floating point.
    static int progressPercent(quint64 done, quint64 size);
    // "1 hour and 0 minutes", "1 minute and 1 second", "59 seconds".
    static QString stringForTimeLeft(qint64 seconds);

Q_SIGNALS:
    // The stop button of a finished row found no file to show.
    void fileMissing(DCCStatusEntry* entry);
    // The row asks for its menu at a global position (after it was selected).
    void menuRequested(DCCStatusEntry* entry, const QPoint& globalPosition);
    void clicked(DCCStatusEntry* entry);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void stopDCCSend();
    void setButtonLook(bool rollover);
    void makeIcon();
    void layoutControls();

    std::shared_ptr<QRDCCSend> m_transfer;
    QProgressBar* m_progress = nullptr;
    QToolButton* m_stopButton = nullptr;
    QIcon m_icon;
    QString m_title;
    QString m_msg;
    QColor m_background;
    bool m_highlight = false;
    bool m_sending = false;
    bool m_resuming = false;
    bool m_completed = true;
    bool m_noUpdate = false;
    QString m_remoteNick;
    QString m_fileName;
    QString m_filePath;
    quint64 m_fileSize = 0;
    QString m_totalSize;
};

// Opens file's folder in the file manager with the file selected (org.freedesktop.FileManager1 on
// bus, the session bus when none is given), or the folder itself where no file manager answers.
// False when the file is not there.
bool DCCRevealFile(const QString& path);
bool DCCRevealFile(const QString& path, const QDBusConnection& bus);
