#pragma once
// The sound list editor: a small panel listing the sound files of the user's sound folder
// (SoundFiles::userFolder), with Add (copies chosen files into the folder), Remove (after asking,
// moves the selected sound's file to the trash) and Done. Every change posts "SoundsDidChange"
// with the panel as its object, so open sound menus rebuild at once. A copy or a removal that
// fails is shown with its reason. The list is read when the panel is made; afterwards only its
// own Add and Remove change it. Main thread only.

#include <QDialog>
#include <QPointer>
#include <QStringList>

class QFileDialog;
class QMessageBox;
class QPushButton;
class QRTableView;
class QStandardItemModel;

class QRSoundListController : public QDialog {
    Q_OBJECT
public:
    explicit QRSoundListController(QWidget* parent = nullptr);
    ~QRSoundListController() override;

    // The names (with extension) listed, in table order.
    QStringList sounds() const { return m_sounds; }
    QRTableView* soundListTable() const { return m_soundListTable; }

    // Add: opens the file panel (window-modal on this panel), restricted to sound files.
    void addAction();
    // The file panel ended: with accepted, each file is copied into the sound folder under its own
    // name; failures are shown together. Posts "SoundsDidChange" when any file was chosen.
    void openPanelDidEnd(bool accepted, const QStringList& files);
    // Remove: with a row selected, asks before moving its file to the trash.
    void removeAction();
    // Moves the named sound's file to the trash; false (and shown) when it cannot.
    bool removeSound(const QString& name);
    // Done: hides the panel and ends its modal run.
    void doneAction();

    // The panel, question or message on show, if any (tests).
    QFileDialog* openPanel() const;
    QMessageBox* alert() const;

private:
    void reloadTable();
    void postChange();
    void showAlert(QMessageBox* box);

    QStringList m_sounds;
    QRTableView* m_soundListTable = nullptr;
    QStandardItemModel* m_model = nullptr;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_removeButton = nullptr;
    QPointer<QFileDialog> m_openPanel;
    QPointer<QMessageBox> m_alert;
};
