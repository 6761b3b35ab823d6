/*
 * Keeps the recent channels nowhere but in the menu's items, from which recentChannels() reads
 * them back. Choosing a channel or "Clear Menu" only emits a signal; the list changes when
 * setRecentChannels() is called.
 */
#include "QRComboTextField.h"
#include "QRStyleIconEngine.h"

#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QMenu>
#include <QStyle>
#include <utility>

QRComboTextField::QRComboTextField(QWidget* parent) : QLineEdit(parent)
{
    setObjectName(QStringLiteral("QuorJoinField"));
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("QuorRecentChannels"));
    m_menuButton = addAction(QRStyleIconEngine::icon(QStyle::SP_ArrowDown), QLineEdit::LeadingPosition);
    m_menuButton->setToolTip(tr("Recent channels"));
    connect(m_menuButton, &QAction::triggered, this, &QRComboTextField::popUpMenu);
    connect(m_menu, &QMenu::aboutToShow, this, &QRComboTextField::validateMenu);
    setRecentChannels({});
}

void QRComboTextField::setRecentChannels(const QStringList& channels)
{
    m_menu->clear();
    QAction* title = m_menu->addAction(tr("Recent channels"));
    title->setEnabled(false);
    m_menu->addSeparator();
    for (const QString& name : channels) {
        QAction* item = m_menu->addAction(QStringLiteral("  %1").arg(name));
        // The data holds the bare name without the indent, and also marks the item as a channel:
        // the title, the separators and "Clear Menu" have none.
        item->setData(name);
        connect(item, &QAction::triggered, this, [this, name] { Q_EMIT recentChannelChosen(name); });
    }
    if (!channels.isEmpty())
        m_menu->addSeparator();
    connect(m_menu->addAction(tr("Clear Menu")), &QAction::triggered, this, &QRComboTextField::clearMenuChosen);
}

QStringList QRComboTextField::recentChannels() const
{
    QStringList names;
    for (const QAction* item : m_menu->actions()) {
        if (item->data().isValid())
            names.append(item->data().toString());
    }
    return names;
}

void QRComboTextField::validateMenu()
{
    const bool canJoin = !m_canJoin || m_canJoin();
    const bool any = !recentChannels().isEmpty();
    // The title and the separators stay as they are; "Clear Menu" also wants a channel to clear.
    const QList<QAction*> items = m_menu->actions();
    // Items 0 and 1 are the title and its separator. With no channels, "Clear Menu" is item 2 and
    // is disabled because any is false.
    for (qsizetype i = 2; i < items.size(); ++i) {
        QAction* item = items.at(i);
        if (!item->isSeparator())
            item->setEnabled(canJoin && (item->data().isValid() || any));
    }
}

void QRComboTextField::popUpMenu()
{
    m_menu->popup(mapToGlobal(QPoint(0, height())));
}

void QRComboTextField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // The keyboard's Tab selects by itself.
    if (event->reason() == Qt::MouseFocusReason) {
        // Focus arrives before the press that caused it, and that press would drop the selection,
        // so the flag tells mousePressEvent() to swallow it.
        selectAll();
        m_selectedOnFocus = true;
    }
}

void QRComboTextField::mousePressEvent(QMouseEvent* event)
{
    // The flag is cleared by whichever press comes first, so the next one places the cursor as
    // usual. In an empty field nothing is selected and the press goes through.
    if (std::exchange(m_selectedOnFocus, false) && hasSelectedText()) {
        event->accept();
        return;
    }
    QLineEdit::mousePressEvent(event);
}
