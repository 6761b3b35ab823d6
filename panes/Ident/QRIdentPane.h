#pragma once
// The Ident page of the preferences: a box that switches the ident daemon on and off, and the
// user name it reports. Made each time the page is shown: willSelect fills the controls from the
// preferences, willUnselect stores them back (an empty name keeps the old one). Turning the box
// on stores the name at once and starts the daemon through the ident manager; the box stays on
// only when the daemon answers, and the reason is shown beside it when it does not. The name can
// be edited only while the box is off. Turning the box off quits the daemon. Main thread only.

#include <QObject>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QRIdentManager;
class QuorPreferences;
class QWidget;

class QRIdentPane : public QObject {
    Q_OBJECT
public:
    QRIdentPane(QuorPreferences* preferences, QRIdentManager* identManager, QObject* parent = nullptr);
    ~QRIdentPane() override;

    // The page; the pane owns it.
    QWidget* mainView() const { return m_view.get(); }
    void willSelect();
    void willUnselect();

    // The box's action.
    void enableIdentAction();

private:
    QuorPreferences* m_preferences;
    QRIdentManager* m_identManager;
    std::unique_ptr<QWidget> m_view;
    QCheckBox* m_enableIdent = nullptr;
    QLineEdit* m_identUser = nullptr;
    QLabel* m_status = nullptr;
};
