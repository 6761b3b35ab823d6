#pragma once
// The ignore entry sheet: a nick or mask with the kinds of traffic to ignore and, on a second
// page of the same switches, the kinds never to ignore. It works on a copy of the entry given and
// hands back the edited copy on accept; the opener gives it to the connection's ignore manager.
// A window-modal dialog; main thread only.

#include "QRIgnore.h"

#include <QDialog>
#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class QuorNewIgnoreSheet : public QDialog {
    Q_OBJECT
public:
    explicit QuorNewIgnoreSheet(QWidget* parent = nullptr);

    void setSheetTitle(const QString& title);
    // In modify mode the nick is fixed and accept is enabled at once. Otherwise accept is enabled
    // while the field holds a nick or mask (one word; a note says why text with blanks is not);
    // an empty field shows "<ignored user>" as a hint.
    void setModifyMode(bool modify);
    bool modifyMode() const { return m_modify; }
    void setIgnoredUser(const QRIgnore& entry);
    // The edited entry (same serial number as the one given).
    QRIgnore ignoredUser() const { return m_user; }

    // The bits of the switches that are on ("all" not counted).
    int currentTypes() const;
    // Shows the ignore list (false) or the don't-ignore list (true) of the working copy.
    void setForDontIgnoredTypes(bool dont);
    void allMsgAction();
    void ignoreAction();
    void acceptAction();

    QLineEdit* nickField() const { return m_nick; }
    QComboBox* listPopUp() const { return m_list; }
    QCheckBox* allSwitch() const { return m_all; }
    QCheckBox* typeSwitch(int index) const { return m_switches.at(std::size_t(index)); }
    QPushButton* acceptButton() const { return m_accept; }

private:
    QRIgnore m_user;
    bool m_modify = false;
    int m_shownList = 0;
    QLabel* m_title;
    QLineEdit* m_nick;
    QLabel* m_nickNote;
    QComboBox* m_list;
    QCheckBox* m_all;
    std::array<QCheckBox*, 9> m_switches{};
    QPushButton* m_accept;
};
