#include "QRSCPane.h"

#include "QRSCEditorView.h"
#include "QRSCenterController.h"
#include "QRScriptCenterOutlineView.h"

#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QTreeWidget>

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
    delete m_view;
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
    m_loading = false;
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
