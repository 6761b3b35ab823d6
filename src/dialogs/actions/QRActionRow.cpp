/*
 * Lays out the frame of a row: the kind pop-up at the left, an inner layout for the derived
 * class's controls, then the two buttons. The row only reports what the user asks for: its signals
 * carry the row itself, and adding, removing or swapping rows is left to the receiver. The inner
 * layout exists once this constructor ends, so derived constructors can fill it at once.
 */
#include "QRActionRow.h"

#include "QRActionPopUp.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace {

QToolButton* rowButton(const QString& text, const QString& name, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(tip);
    button->setFixedSize(24, 24);
    // Tab reaches the buttons, but a click on one does not take the focus from a field.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

QRActionRow::QRActionRow(int kind, const QList<QRActionMenuItem>& kinds, QWidget* parent)
    : QRColorBackgroundView(parent)
{
    setTag(kind);
    setFixedHeight(RowHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 3, 8, 3);
    layout->setSpacing(6);

    m_kindPopUp = new QRActionPopUp(this);
    m_kindPopUp->setObjectName(QStringLiteral("kindPopUp"));
    // The items go in before the width is taken from the size hint, which depends on them.
    m_kindPopUp->setItems(kinds);
    // One width for every row of a list, so that the controls after it line up.
    m_kindPopUp->setFixedWidth(m_kindPopUp->sizeHint().width());
    m_kindPopUp->selectTag(kind);
    connect(m_kindPopUp, &QComboBox::activated, this, [this] {
        const int chosen = m_kindPopUp->selectedTag();
        // activated also fires when the current item is picked again, which is ignored here. The
        // explicit this is needed because the constructor's parameter kind hides the method.
        if (chosen != this->kind())
            Q_EMIT kindChosen(this, chosen);
    });
    layout->addWidget(m_kindPopUp);

    m_controls = new QHBoxLayout();
    m_controls->setSpacing(6);
    layout->addLayout(m_controls, 1);

    m_removeButton = rowButton(QStringLiteral("\u2212"), QStringLiteral("removeButton"), tr("Remove this row"), this);
    m_addButton = rowButton(QStringLiteral("+"), QStringLiteral("addButton"), tr("Add a row below this one"), this);
    connect(m_removeButton, &QToolButton::clicked, this, [this] { Q_EMIT removeRequested(this); });
    connect(m_addButton, &QToolButton::clicked, this, [this] { Q_EMIT addRequested(this); });
    layout->addWidget(m_removeButton);
    layout->addWidget(m_addButton);
}

QList<QWidget*> QRActionRow::focusChain() const
{
    QList<QWidget*> chain{m_kindPopUp};
    for (int i = 0; i < m_controls->count(); ++i) {
        // The stretch among the controls is a layout item without a widget and is skipped.
        if (QWidget* control = m_controls->itemAt(i)->widget())
            chain.append(control);
    }
    chain << m_removeButton << m_addButton;
    return chain;
}
