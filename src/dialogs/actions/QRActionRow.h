#pragma once
// One row of the action editor's condition or response list: a coloured band holding the kind
// pop-up, the controls of its kind, and the buttons that remove the row and add one beneath it.
// The row's tag is its kind. Main thread only.

#include "QRColorBackgroundView.h"

class QHBoxLayout;
class QRActionPopUp;
class QToolButton;
struct QRActionMenuItem;

class QRActionRow : public QRColorBackgroundView {
    Q_OBJECT
public:
    // Every row of the editor has this height, so a row whose kind changes keeps its size.
    static constexpr int RowHeight = 36;

    int kind() const { return tag(); }
    QRActionPopUp* kindPopUp() const { return m_kindPopUp; }
    QToolButton* removeButton() const { return m_removeButton; }
    QToolButton* addButton() const { return m_addButton; }
    // The row's controls in the order the keyboard reaches them: left to right.
    QList<QWidget*> focusChain() const;

Q_SIGNALS:
    void removeRequested(QRActionRow* row);
    void addRequested(QRActionRow* row);
    // The user chose another kind in the row's pop-up.
    void kindChosen(QRActionRow* row, int kind);

protected:
    // A row of kind whose pop-up offers kinds; the controls go into controlsLayout().
    QRActionRow(int kind, const QList<QRActionMenuItem>& kinds, QWidget* parent);
    QHBoxLayout* controlsLayout() const { return m_controls; }

private:
    QRActionPopUp* m_kindPopUp;
    QHBoxLayout* m_controls;
    QToolButton* m_removeButton;
    QToolButton* m_addButton;
};
