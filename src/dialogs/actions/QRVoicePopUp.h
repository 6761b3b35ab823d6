#pragma once
// The voice pop-up of a speak row: a pop-up over the editor's shared voice menu (a flat list:
// "Default", a separator, then the voices, each with its language, or one item saying the voices
// are still being listed). What opens is a menu grouped so that thousands of voices can be gone
// through: "Default", then one submenu per language (the default voice's first), and within a
// language one submenu per family of variants ("English (America)" with "English (America)+Alex"
// and the rest) where a language has them. Main thread only.
#include <QComboBox>
#include <QMenu>
#include <QPointer>

class QStandardItemModel;

class QRVoicePopUp : public QComboBox {
    Q_OBJECT
public:
    // The data roles of the voice menu's items: a voice's language ("Other languages" when the
    // engine does not tell), and the item that says the voices are being listed.
    static constexpr int LanguageRole = Qt::UserRole + 2;
    static constexpr int LoadingRole = Qt::UserRole + 3;

    explicit QRVoicePopUp(QWidget* parent = nullptr);

    // Whether the menu shown is still waiting for the voices.
    bool isLoading() const;
    // The grouped menu while it is open (tests).
    QMenu* openMenu() const { return m_menu && m_menu->isVisible() ? m_menu.data() : nullptr; }

    void showPopup() override;
    void hidePopup() override;

private:
    QMenu* buildMenu();

    QPointer<QMenu> m_menu;
};
