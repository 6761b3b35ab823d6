/*
 * Builds the Script Center window and moves it between its three panes. At most one window is held
 * in a guarded pointer; the static accessor makes it on demand and otherwise brings it forward.
 * The pop-up's index is also the pane number, so a change there runs selectType, which commits the
 * shown pane, empties the outline, then loads the next pane into it. Outline signals go through
 * m_pane, which is null when no pane is shown. Both ways of closing end in closeEvent, which asks
 * about pending edits unless OK has committed them.
 */
#include "QRSCenterController.h"
#include "QRWindowOpeners.h"

#include "QRPopupsManager.h"
#include "QRSCAliases.h"
#include "QRSCEditorView.h"
#include "QRSCEvents.h"
#include "QRSCPopups.h"
#include "QRScriptCenterOutlineView.h"
#include "QRCloseShortcut.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
// Becomes null by itself when the window is deleted, so the next call to sharedController makes a
// fresh one.
QPointer<QRSCenterController> s_shared;

// The toolbar's Script Center (no item of the Window menu).
const QRRegistration registration([](const QRRegistration::Context&) {
    return QRWindowOpeners::add(QStringLiteral("scriptCenter"), QString(), 0, [] { QRSCenterController::sharedController(); });
});
} // namespace

QRSCenterController* QRSCenterController::sharedController()
{
    if (!s_shared) {
        s_shared = new QRSCenterController;
        // The pop-up already stands at 0 after construction, so this call goes straight on to
        // loading the popups pane.
        s_shared->selectType(Popups);
    }
    s_shared->show();
    s_shared->raise();
    s_shared->activateWindow();
    return s_shared;
}

// True for as long as the window object exists, not just while its panes load.
bool QRSCenterController::scriptCenterIsLoading()
{
    return !s_shared.isNull();
}

QRSCenterController::QRSCenterController() : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("scriptCenter"));
    QRCloseShortcut::install(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Script Center"));
    resize(760, 480);

    m_popUp = new QComboBox(this);
    m_popUp->setObjectName(QStringLiteral("scriptCenterType"));
    // The order must match PaneType, since the index is used as the pane number. Filling the list
    // before currentIndexChanged is connected keeps the first entry from calling selectType during
    // construction.
    m_popUp->addItems({tr("Popups & Menus"), tr("Aliases"), tr("Events")});
    m_outline = new QRScriptCenterOutlineView;
    QWidget* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(m_popUp);
    leftLayout->addWidget(m_outline);
    m_workBox = new QStackedWidget;
    m_emptyBox = new QWidget;
    m_workBox->addWidget(m_emptyBox);
    m_splitView = new QSplitter(Qt::Horizontal);
    m_splitView->addWidget(left);
    m_splitView->addWidget(m_workBox);
    m_splitView->setStretchFactor(1, 1);
    m_splitView->setSizes({230, 530});

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("scriptCenterOK"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QRSCenterController::okAction);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_splitView, 1);
    layout->addWidget(buttons);

    connect(m_popUp, &QComboBox::currentIndexChanged, this, &QRSCenterController::selectType);
    connect(m_outline, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
        if (m_pane)
            m_pane->selectionChanged(now, before);
    });
    connect(m_outline, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        if (m_pane)
            m_pane->itemRenamed(item);
    });
    // After naming an entry the user types its code.
    connect(m_outline, &QRScriptCenterOutlineView::editEnded, this, [this] {
        if (m_pane && m_pane->codeView()->isEnabled() && !m_pane->codeView()->isReadOnly())
            m_pane->codeView()->setFocus();
    });
    connect(m_outline, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (m_pane && m_pane->contextualMenu())
            m_pane->contextualMenu()->popup(m_outline->viewport()->mapToGlobal(pos));
    });
}

// The child widgets are deleted after this body, in the base destructor, so m_outline is still
// valid here.
QRSCenterController::~QRSCenterController()
{
    // The outline and the panes go with the window: nothing they signal reaches it any more.
    m_outline->disconnect(this);
    m_outline->setPane(nullptr);
    m_pane = nullptr;
}

// Makes a pane the first time it is asked for and keeps it for the life of the window, its view
// added to the stack once. An index outside 0 to 2 gives null.
QRSCPane* QRSCenterController::pane(int index)
{
    if (index < 0 || index > 2)
        return nullptr;
    if (!m_panes[size_t(index)]) {
        QRSCPane* made = nullptr;
        switch (index) {
        case Popups:
            made = new QRSCPopups(this);
            break;
        case Aliases:
            made = new QRSCAliases(this);
            break;
        case Events:
            made = new QRSCEvents(this);
            break;
        }
        m_panes[size_t(index)] = made;
        m_workBox->addWidget(made->paneView());
    }
    return m_panes[size_t(index)];
}

void QRSCenterController::selectType(int index)
{
    // With the pop-up at 0, selectType(2) only sets the pop-up; its signal calls selectType(2)
    // again, and that inner call does the work before this one returns. An index the pop-up lacks
    // turns it to -1, which ends on the empty box.
    if (m_popUp->currentIndex() != index) {
        // The pop-up's change comes back here.
        m_popUp->setCurrentIndex(index);
        return;
    }
    // The old pane commits while its rows are still in the outline. Choosing the pane already
    // shown also passes here, so it is committed and reloaded.
    if (m_pane)
        m_pane->saveData();
    {
        // Clearing the rows can change the current item. m_pane is still the old pane at this
        // point, and without the blocker it would be told of a selection change while its rows are
        // being deleted.
        const QSignalBlocker block(m_outline);
        m_outline->clear();
    }
    m_pane = pane(index);
    m_outline->setPane(m_pane);
    if (!m_pane) {
        m_workBox->setCurrentWidget(m_emptyBox);
        return;
    }
    m_workBox->setCurrentWidget(m_pane->paneView());
    m_pane->loadData();
    m_pane->restoreUI();
}

void QRSCenterController::saveAllData()
{
    if (m_pane)
        m_pane->saveData();
}

void QRSCenterController::okAction()
{
    // The commit comes before the write so that the file holds the last edits. The flag then keeps
    // closeEvent from asking.
    saveAllData();
    QRPopupsManager::savePopupMenus();
    m_okClosing = true;
    close();
}

void QRSCenterController::closeEvent(QCloseEvent* event)
{
    // Discard takes neither branch below and goes on to close without a commit; Cancel returns
    // before anything is announced or detached.
    if (!m_okClosing && m_pane && m_pane->isDirty()) {
        const QMessageBox::StandardButton answer = QMessageBox::question(
            this, tr("Script Center"), tr("The selected entry has changes that are not saved."),
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
        if (answer == QMessageBox::Cancel) {
            event->ignore();
            return;
        }
        if (answer == QMessageBox::Save)
            saveAllData();
    }
    // Emitted while currentPane() still gives the pane; only afterwards are the outline and the
    // window detached from it.
    Q_EMIT scriptCenterWillClose();
    m_outline->setPane(nullptr);
    m_pane = nullptr;
    event->accept();
}

void QRSCenterController::customizeMenu(const QString& title)
{
    // This commits pending edits and reloads the menus even when the popups pane is already shown,
    // so the title is looked up among freshly loaded rows.
    selectType(Popups);
    if (auto* popups = qobject_cast<QRSCPopups*>(m_pane))
        popups->selectMenu(title);
}
