#pragma once
// A text field with a pop-up menu at its left end: the main window's join field, whose menu lists
// the recent channels ("Recent channels", a separator, one "  name" item per channel, a separator
// when there is any, and "Clear Menu"). The menu is made again from the list at every change, so
// it always mirrors the list. Coming back to the field, by the mouse or the keyboard, selects its
// text, so that what is typed next replaces the name joined before. Main thread only.

#include <QLineEdit>
#include <QStringList>
#include <functional>

class QAction;
class QMenu;

class QRComboTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit QRComboTextField(QWidget* parent = nullptr);

    QMenu* recentMenu() const { return m_menu; }
    // Fills the menu with channels (newest first).
    void setRecentChannels(const QStringList& channels);
    // The names the menu offers, in its order.
    QStringList recentChannels() const;
    // Shows the menu below the field's left end.
    void popUpMenu();
    // Whether a channel can be joined now (a registered IRC connection is the current one): the
    // recent channels and "Clear Menu" are enabled only then, each time the menu opens. Without
    // it they are always enabled.
    void setCanJoin(std::function<bool()> canJoin) { m_canJoin = std::move(canJoin); }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

Q_SIGNALS:
    // A recent channel was chosen in the menu.
    void recentChannelChosen(const QString& name);
    void clearMenuChosen();

private:
    QMenu* m_menu;
    QAction* m_menuButton;
    // The press that brought the focus keeps the selection instead of placing the cursor.
    bool m_selectedOnFocus = false;
    std::function<bool()> m_canJoin;
    void validateMenu();
};
