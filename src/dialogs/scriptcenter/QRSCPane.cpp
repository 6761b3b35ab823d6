/*
 * Tracks edits to the selected entry and hands them to the subclass through storeSelected. Typing
 * raises m_saveItem, code that fills the editing area holds m_loading up so that its own changes
 * do not count, and commitSelected lowers m_saveItem again as it stores. A rename runs through the
 * subclass's nameOf, acceptsName and storeName. Commits and renames are made under an OwnChange,
 * which observeModel checks so that a pane does not reload because of what it has just stored.
 */
#include "QRSCPane.h"

#include "NotificationCenter.h"
#include "QRSCEditorView.h"
#include "QRSCenterController.h"
#include "QRScriptCenterOutlineView.h"

#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QMessageBox>
#include <QThread>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidget>
#include <utility>

QRSCPane::QRSCPane(QRSCenterController* controller) : QObject(controller), m_controller(controller)
{
    m_view = new QWidget;
    m_menu = new QMenu(m_view);
    m_codeView = new QRSCEditorView(m_view);
    connect(m_codeView, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_loading)
            m_saveItem = true;
    });
    connect(m_menu, &QMenu::aboutToShow, this, [this] { validateMenu(); });
}

QRSCPane::~QRSCPane()
{
    // The observer's lambda holds this, so it is taken off first. m_view is a QPointer and reads
    // null if the window has already deleted it; the menu and the editor are its children and go
    // with it.
    NotificationCenter::defaultCenter()->removeObserver(this);
    delete m_view;
}

bool QRSCPane::saveData()
{
    commitSelected();
    return true;
}

void QRSCPane::restoreUI()
{
    if (!hasSelectedEntry()) {
        resetUI();
        enableUI(false);
    }
}

bool QRSCPane::dropItems(const QList<QTreeWidgetItem*>&, QTreeWidgetItem*, int)
{
    return false;
}

bool QRSCPane::canDrag(QTreeWidgetItem*) const
{
    return false;
}

QRScriptCenterOutlineView* QRSCPane::outline() const
{
    return m_controller->outlineView();
}

void QRSCPane::startRenaming(QTreeWidgetItem* item)
{
    if (!item)
        return;
    QRScriptCenterOutlineView* tree = outline();
    tree->setCurrentItem(item);
    tree->scrollToItem(item);
    tree->editItem(item, 0);
}

void QRSCPane::showCode(const QString& code)
{
    m_loading = true;
    m_codeView->setString2(code);
    // The document's modified state follows its undo stack: undoing back to this text clears it.
    m_codeView->document()->setModified(false);
    m_otherEdit = false;
    m_loading = false;
}

bool QRSCPane::isDirty() const
{
    return m_saveItem && (m_otherEdit || m_codeView->document()->isModified());
}

void QRSCPane::refuseRename(QTreeWidgetItem* item, const QString& previous)
{
    QApplication::beep();
    QRScriptCenterOutlineView* tree = outline();
    {
        const QSignalBlocker block(tree);
        item->setText(0, previous);
    }
    // The cell goes back into editing once the ended edit is gone.
    tree->editLater(item);
}

void QRSCPane::commitSelected()
{
    // The flag is lowered even when no entry is selected, and before storeSelected runs, so a
    // commit reached again from there finds nothing pending.
    if (!std::exchange(m_saveItem, false) || !hasSelectedEntry())
        return;
    m_otherEdit = false;
    const OwnChange change(this);
    storeSelected(m_codeView->string2());
    m_codeView->document()->setModified(false);
}

std::optional<QString> QRSCPane::nameOf(QTreeWidgetItem*) const
{
    return std::nullopt;
}

bool QRSCPane::acceptsName(QTreeWidgetItem*, const QString&) const
{
    return true;
}

void QRSCPane::storeName(QTreeWidgetItem*, const QString&)
{
}

void QRSCPane::itemRenamed(QTreeWidgetItem* item)
{
    const std::optional<QString> old = nameOf(item);
    if (!old)
        return;
    const QString name = item->text(0).trimmed();
    // With the old name "Foo", an edit to " foo " or to blanks puts "Foo" back. Signals are
    // blocked so that the reset is not taken for another rename.
    if (name.isEmpty() || name.compare(*old, Qt::CaseInsensitive) == 0) {
        const QSignalBlocker block(outline());
        item->setText(0, *old);
        return;
    }
    if (!acceptsName(item, name)) {
        refuseRename(item, *old);
        return;
    }
    // The code being edited is committed with the new name.
    if (item == outline()->currentItem())
        commitSelected();
    const OwnChange change(this);
    storeName(item, name);
}

void QRSCPane::resetUI()
{
    showCode(QString());
    // showCode lowers m_loading at its end, so it is raised again for the boxes.
    m_loading = true;
    for (QCheckBox* box : std::as_const(m_flagBoxes))
        box->setChecked(false);
    m_loading = false;
}

void QRSCPane::enableUI(bool enable)
{
    m_codeView->setReadOnly(!enable);
    for (QCheckBox* box : std::as_const(m_flagBoxes))
        box->setEnabled(enable);
    for (QWidget* control : std::as_const(m_controls))
        control->setEnabled(enable);
}

void QRSCPane::addFlagBox(QCheckBox* box)
{
    m_flagBoxes.append(box);
}

void QRSCPane::addControl(QWidget* control)
{
    m_controls.append(control);
}

bool QRSCPane::confirmTemporary(const QString& message)
{
    QMessageBox box(QMessageBox::Warning, tr("Warning!"), message, QMessageBox::Yes | QMessageBox::No, m_view);
    box.setDefaultButton(QMessageBox::Yes);
    box.setObjectName(QStringLiteral("temporaryQuestion"));
    // Closing the box with Escape counts as No.
    return box.exec() == QMessageBox::Yes;
}

// m_ownChanges is read on the pane's thread alone: the thread test comes first, and a notification
// from another thread goes straight to the queue.
void QRSCPane::observeModel(const QString& name, std::function<bool()> changed)
{
    NotificationCenter::defaultCenter()->addObserver(this, name, nullptr, [this, changed](const Notification&) {
        // The pane's own change, announced on the main thread while it is made, needs no reload.
        if (QThread::currentThread() == thread() && m_ownChanges > 0)
            return;
        // Changes made on other threads are taken on the main thread.
        QMetaObject::invokeMethod(this, [this, changed] {
            // Tested when the queued call runs, since another pane may have been chosen after the
            // notification came.
            if (m_controller->currentPane() == this && m_ownChanges == 0 && (!changed || changed()))
                loadData();
        }, Qt::QueuedConnection);
    });
}
