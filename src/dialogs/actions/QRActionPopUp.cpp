/*
 * A combo box whose items are found by an integer tag kept as item data. A validator, when set,
 * decides which tags are enabled, and it is asked again just before the user can pick: on opening
 * the list, on a key and on the wheel. Selecting by tag or title from code does not ask it.
 */
#include "QRActionPopUp.h"

#include <QStandardItemModel>

QRActionPopUp::QRActionPopUp(QWidget* parent) : QComboBox(parent)
{
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
}

void QRActionPopUp::setItems(const QList<QRActionMenuItem>& items)
{
    clear();
    for (const QRActionMenuItem& item : items)
        addItem(item.title, item.tag);
}

int QRActionPopUp::selectedTag() const
{
    const QVariant tag = currentData();
    // -1 stands for no selection or an item without a tag.
    return tag.isValid() ? tag.toInt() : -1;
}

bool QRActionPopUp::selectTag(int tag)
{
    const int index = findData(tag);
    if (index < 0)
        return false;
    setCurrentIndex(index);
    return true;
}

bool QRActionPopUp::selectTitle(const QString& title)
{
    const int index = findText(title, Qt::MatchExactly);
    if (index < 0)
        return false;
    setCurrentIndex(index);
    return true;
}

bool QRActionPopUp::isTagEnabled(int tag) const
{
    auto* items = qobject_cast<QStandardItemModel*>(model());
    const int index = findData(tag);
    return index >= 0 && (!items || items->item(index)->isEnabled());
}

void QRActionPopUp::validateItems()
{
    auto* items = qobject_cast<QStandardItemModel*>(model());
    if (!items)
        return;
    for (int row = 0; row < count(); ++row) {
        const QVariant tag = itemData(row);
        // Items without a tag keep their state, as there is nothing to ask the validator about.
        if (!tag.isValid())
            continue;
        items->item(row)->setEnabled(!m_validator || m_validator(tag.toInt()));
    }
}

void QRActionPopUp::showPopup()
{
    validateItems();
    QComboBox::showPopup();
}

// Keys can change the selection without opening the list, so the enabled states must be fresh here
// too.
void QRActionPopUp::keyPressEvent(QKeyEvent* event)
{
    validateItems();
    QComboBox::keyPressEvent(event);
}

void QRActionPopUp::wheelEvent(QWheelEvent* event)
{
    validateItems();
    QComboBox::wheelEvent(event);
}
