#pragma once
// The Address Book window: the people of the contacts folder, the selected person's name, first
// e-mail address and picture, and the IRC nicks linked to the person (what the users table's
// pictures are found by). Nicks are added, edited, removed and dropped as text; a person is added
// through a small sheet and deleted only after the user said yes to a question naming them; a
// picture dropped or pasted on the well is saved at once.
//
// Every change is written to the folder when it is made (AddressBook: atomic, keeping every
// line of the card it does not edit). A new nick shows as "<nick>" while it is edited; that text
// and an empty one are never stored, and Return on them keeps the row in editing. A change to
// the folder by another program reloads the lists; the selected person stays selected, found
// again by the card's UID, or the details empty when the person is gone.
//
// One window at a time (sharedABManager); it deletes itself when closed. Main thread only.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class AddressBook;
class QDialog;
class QImage;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QRABPictureWell;
class QRNotifyMaskTable;
struct AddressBookPerson;

class QREditableListModel;
class QRABManager : public QWidget {
    Q_OBJECT
public:
    // The text a new nick row shows until the user types the nick.
    static inline const QString PlaceholderNick = QStringLiteral("<nick>");
    // Dropped pictures are kept at most this many pixels on their longer side.
    static constexpr int MaximumPictureSide = 512;

    // The open window, shown and brought forward; made over the contacts folder when none is open.
    static QRABManager* sharedABManager();
    static QRABManager* existingABManager();

    // A window over folder (default: the contacts folder).
    explicit QRABManager(const QString& folder = QString(), QWidget* parent = nullptr);
    ~QRABManager() override;

    AddressBook* addressBook() const { return m_ab; }
    // The selected person's id (the card's UID), empty when none is selected.
    QString selectedPersonID() const { return m_selectedID; }
    void selectPerson(const QString& id);
    // The nicks rows as shown (the stored nicks and a "<nick>" row being added).
    QStringList shownNicks() const;
    // What the last refused step said (also shown in the window's status line).
    QString lastError() const { return m_lastError; }

    // The actions of the buttons, the sheet and the well.
    void addAction();
    void removeAction();
    void addPersonAction();
    void removePersonAction();
    void okAction();
    void cancelAction();
    void imageChangedAction(const QImage& image);
    // Text dropped on the nicks table: one nick per line. False (with a beep) when refused.
    bool dropNicks(const QString& text);

    // The nick table's model calls these.
    int numberOfNicks() const;
    QString nickAtRow(int row) const;
    void setNickAtRow(int row, const QString& text);

    QDialog* newPersonSheet() const { return m_npWin; }
    // The question asked before a person is deleted, while it is open.
    QMessageBox* removeQuestion() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();
    void buildNewPersonSheet();
    void addressBookChanged();
    void fillDetails();
    void validateButtons();
    void peopleSelectionChanged();
    void controlTextDidChange();
    void newPersonSheetDidEnd(int returnCode);
    bool storeNicks(const QStringList& nicks);
    void editNickLater(int row);
    // Edits row now, unless a row is in editing already (that row keeps the keyboard).
    void editNick(int row);
    void refuse(const QString& why);
    const AddressBookPerson* selectedPerson() const;

    AddressBook* m_ab;
    class PeopleModel;
    PeopleModel* m_peopleModel = nullptr;
    QREditableListModel* m_nicksModel = nullptr;
    QRABPictureWell* m_imageView = nullptr;
    QRNotifyMaskTable* m_peopleView = nullptr;
    QRNotifyMaskTable* m_nicksView = nullptr;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_removeButton = nullptr;
    QPushButton* m_addPersonButton = nullptr;
    QPushButton* m_removePersonButton = nullptr;
    QLineEdit* m_nameField = nullptr;
    QLineEdit* m_emailField = nullptr;
    QLabel* m_statusLine = nullptr;
    QDialog* m_npWin = nullptr;
    QLineEdit* m_fnField = nullptr;
    QLineEdit* m_lnField = nullptr;
    QLineEdit* m_neField = nullptr;
    QPushButton* m_npOkButton = nullptr;
    QPointer<QMessageBox> m_question;

    QString m_selectedID;
    QStringList m_nicks;       // the selected person's stored nicks
    bool m_pendingNick = false; // a "<nick>" row after them, not stored
    bool m_reloading = false;
    QString m_lastError;
};
