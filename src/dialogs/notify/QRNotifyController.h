#pragma once
// The notify entry sheet: the nick of a watched person, the connection profile the entry is
// watched on ("All": every connection) and the user@host masks that must match for the person to
// count as on line. For a new entry OK hands it to the notify list; an existing entry is changed
// as it is edited (profile and masks at once, the nick at OK), and the list saves it and has its
// pollers take it up again when the sheet ends, whether by OK or Cancel.
//
// A mask that is already in the list has to be edited again: the sheet beeps and keeps editing
// that row, and while such a mask is pending (containsDuplicate), OK, Add and Remove only beep.
//
// A window-modal dialog over the main window. Main thread only; the entry is shared with the
// connections' pollers and changed only through its own setters, one whole value at a time.

#include "QRNotify.h"

#include <QDialog>
#include <memory>

class QComboBox;
class QLineEdit;
class QPushButton;
class QRFieldNote;
class QRNotifyList;
class QRNotifyMaskTable;
class QuorPreferences;
class QAbstractItemModel;

class QRNotifyController : public QDialog {
    Q_OBJECT
public:
    // Opens the sheet over parent: with entry (an entry of list) to edit it, without one for a
    // new entry. The sheet deletes itself when closed.
    static QRNotifyController* open(QWidget* parent, QRNotifyList* list, const std::shared_ptr<QRNotify>& entry);

    // A sheet for a new entry: the nick "<no nick>", the mask "*@*", "All" chosen, OK off. The
    // connection pop-up lists the profiles of preferences.
    QRNotifyController(QWidget* parent, QRNotifyList* list, QuorPreferences* preferences);
    ~QRNotifyController() override;

    // Shows an existing entry instead; an entry whose profile no longer exists is kept as one
    // for every connection.
    void setEditNotify(const std::shared_ptr<QRNotify>& entry);

    std::shared_ptr<QRNotify> notify() const { return m_notify; }
    bool editingMode() const { return m_editingMode; }
    bool containsDuplicate() const { return m_containsDuplicate; }
    QRNotifyMaskTable* maskTable() const { return m_maskTable; }

    // The controls' actions.
    void connectionsPopUpAction();
    void addMaskAction();
    void removeMaskAction();
    void okAction();
    void cancelAction();

    // The mask table's data source: the entry's masks.
    int numberOfRows() const;
    QString maskAtRow(int row) const;
    // Commits the edited text of a row (see the header's note on masks already in the list).
    void setMaskAtRow(int row, const QString& text);
    bool shouldSelectRow(int row);

    // Escape and closing the window cancel.
    void reject() override;

private:
    void buildLayout();
    void fillConnectionsPopUp();
    void selectConnection(qlonglong profileID);
    void controlTextDidChange();
    bool nickIsWellFormed() const;
    // Edits row again once the current edit has closed.
    void editRowLater(int row);
    void beep() const;
    // The end of the sheet: an edited entry is saved and taken up by the pollers.
    void endSheet(int returnCode);

    QRNotifyList* const m_list;
    QuorPreferences* const m_preferences;
    QRNotifyMaskTable* m_maskTable = nullptr;
    QAbstractItemModel* m_masks = nullptr;
    QComboBox* m_connectionsPopUp = nullptr;
    QLineEdit* m_nickField = nullptr;
    QRFieldNote* m_nickNote = nullptr;
    QPushButton* m_addMaskButton = nullptr;
    QPushButton* m_removeMaskButton = nullptr;
    QPushButton* m_okButton = nullptr;
    bool m_editingMode = false;
    std::shared_ptr<QRNotify> m_notify;
    // The entry as it was shown, to tell whether the sheet changed it.
    QVariantMap m_shownAs;
    bool m_containsDuplicate = false;
    bool m_ended = false;
};
