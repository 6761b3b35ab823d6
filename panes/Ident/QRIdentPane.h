#pragma once
// The "Ident" page: a box that switches the ident daemon on and off, and the user name it
// reports. willSelect fills the controls from the preferences, willUnselect stores them back (an
// empty name keeps the old one). Turning the box on stores the name at once (an empty field
// takes the stored name back) and starts the daemon through the host's ident client; the box stays on only when the daemon answers, and the
// reason is shown beside it when it does not. The name can be edited only while the box is off.
// Turning the box off quits the daemon. Without an ident client in the program the box cannot be
// switched and the page says so. Main thread only.

#include "QRPreferencePane.h"

class QCheckBox;
class QLabel;
class QLineEdit;

class QRIdentPane : public QRPreferencePane {
    Q_OBJECT
public:
    void willSelect() override;
    void willUnselect() override;

    // The box's action.
    void enableIdentAction();

protected:
    QWidget* assignMainView() override;

private:
    QCheckBox* m_enableIdent = nullptr;
    QLineEdit* m_identUser = nullptr;
    QLabel* m_status = nullptr;
};
