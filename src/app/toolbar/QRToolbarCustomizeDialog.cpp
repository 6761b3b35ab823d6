/*
 * Lets the user arrange the toolbar by moving rows between a list of available items and a list of
 * shown ones. Each row carries its item's identifier, and the order of the shown list is the
 * result. Nothing is applied or stored here: the caller reads itemIdentifiers after the dialog is
 * accepted.
 */
#include "QRToolbarCustomizeDialog.h"

#include "QRToolbarItems.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The identifier is kept as row data, apart from the visible label, so the result does not depend
// on the text shown.
constexpr int IdentifierRole = Qt::UserRole + 1;
}

QRToolbarCustomizeDialog::QRToolbarCustomizeDialog(const QStringList& shown, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("QuorToolbarCustomization"));
    setWindowTitle(tr("Customize Toolbar"));
    setWindowModality(Qt::WindowModal);
    m_available = new QListWidget;
    m_shown = new QListWidget;
    auto* add = new QPushButton(tr("Add >"));
    auto* remove = new QPushButton(tr("< Remove"));
    auto* up = new QPushButton(tr("Up"));
    auto* down = new QPushButton(tr("Down"));
    connect(add, &QPushButton::clicked, this, &QRToolbarCustomizeDialog::addSelected);
    connect(remove, &QPushButton::clicked, this, &QRToolbarCustomizeDialog::removeSelected);
    connect(up, &QPushButton::clicked, this, [this] { moveSelected(-1); });
    connect(down, &QPushButton::clicked, this, [this] { moveSelected(1); });
    // A double click does the same as the button for that list.
    connect(m_available, &QListWidget::itemDoubleClicked, this, &QRToolbarCustomizeDialog::addSelected);
    connect(m_shown, &QListWidget::itemDoubleClicked, this, &QRToolbarCustomizeDialog::removeSelected);

    auto* buttons = new QVBoxLayout;
    buttons->addStretch();
    for (QPushButton* button : {add, remove, up, down})
        buttons->addWidget(button);
    buttons->addStretch();
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(tr("Available items")), 0, 0);
    grid->addWidget(new QLabel(tr("Toolbar items")), 0, 2);
    grid->addWidget(m_available, 1, 0);
    grid->addLayout(buttons, 1, 1);
    grid->addWidget(m_shown, 1, 2);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // The reset role does not close the dialog, so the default set can still be altered or
    // cancelled.
    QPushButton* defaults = box->addButton(tr("Use Default Set"), QDialogButtonBox::ResetRole);
    connect(defaults, &QPushButton::clicked, this, &QRToolbarCustomizeDialog::useDefaultSet);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Installing the layout on the dialog makes it the parent of the widgets created above without
    // one.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(box);
    fill(shown);
}

QListWidgetItem* QRToolbarCustomizeDialog::makeRow(const QString& identifier)
{
    // The spec must exist; fill checks this for the shown items and takes the others from the
    // allowed list.
    const std::optional<QRToolbarItemSpec> spec = QRToolbarItems::itemSpec(identifier);
    auto* row = new QListWidgetItem(QRToolbarItems::image(spec->image), spec->label);
    row->setData(IdentifierRole, identifier);
    return row;
}

void QRToolbarCustomizeDialog::fill(const QStringList& shown)
{
    // Clearing deletes the old rows, so both lists are made anew.
    m_available->clear();
    m_shown->clear();
    for (const QString& identifier : shown) {
        if (QRToolbarItems::itemSpec(identifier))
            m_shown->addItem(makeRow(identifier));
    }
    for (const QString& identifier : QRToolbarItems::allowedItemIdentifiers()) {
        // Together the two loops put each allowed item in one list or the other.
        if (!shown.contains(identifier))
            m_available->addItem(makeRow(identifier));
    }
}

QStringList QRToolbarCustomizeDialog::itemIdentifiers() const
{
    QStringList identifiers;
    for (int row = 0; row < m_shown->count(); ++row)
        identifiers.append(m_shown->item(row)->data(IdentifierRole).toString());
    return identifiers;
}

void QRToolbarCustomizeDialog::addSelected()
{
    const int row = m_available->currentRow();
    if (row < 0)
        return;
    // The item goes after the selected row, or at the end when none is selected: with five rows,
    // at 2 when row 1 is selected, otherwise at 5. Selecting the new row makes repeated additions
    // follow one another.
    const int at = m_shown->currentRow() < 0 ? m_shown->count() : m_shown->currentRow() + 1;
    // takeItem hands the row over without deleting it, and insertItem gives it to the other list,
    // so the same object moves with its data.
    m_shown->insertItem(at, m_available->takeItem(row));
    m_shown->setCurrentRow(at);
}

void QRToolbarCustomizeDialog::removeSelected()
{
    const int row = m_shown->currentRow();
    if (row < 0)
        return;
    QListWidgetItem* item = m_shown->takeItem(row);
    // Back in its place among the allowed items.
    const QStringList allowed = QRToolbarItems::allowedItemIdentifiers();
    // With A, B, C, D allowed and A, D available, removing C (order 2) steps past A (0), stops at
    // D (3) and inserts at 1, giving A, C, D. This relies on the available list being in allowed
    // order already, as fill leaves it.
    const int order = allowed.indexOf(item->data(IdentifierRole).toString());
    int at = 0;
    while (at < m_available->count() && allowed.indexOf(m_available->item(at)->data(IdentifierRole).toString()) < order)
        ++at;
    m_available->insertItem(at, item);
}

void QRToolbarCustomizeDialog::moveSelected(int by)
{
    const int row = m_shown->currentRow();
    const int to = row + by;
    // The row needs its own check: with nothing selected it is -1, and moving down would give 0, a
    // valid target.
    if (row < 0 || to < 0 || to >= m_shown->count())
        return;
    // The row is taken out before it is put back, so the target index counts without it: in A, B,
    // C, moving A down leaves B, C, and inserting at 1 gives B, A, C.
    m_shown->insertItem(to, m_shown->takeItem(row));
    // The selection follows the moved row, so pressing the button again moves the same item
    // further.
    m_shown->setCurrentRow(to);
}

void QRToolbarCustomizeDialog::useDefaultSet()
{
    fill(QRToolbarItems::defaultItemIdentifiers());
}
