/*
 * Builds the toggle button and switches its tip on each click. The tip's text is itself the state
 * that toggleAction reads; moving the outline is left to the receiver of moveChannelTable.
 */
#include "QRChannelTableScroller.h"

#include <QStyle>
#include <QToolButton>

QRChannelTableScroller::QRChannelTableScroller(QWidget* parent) : QScrollBar(Qt::Vertical, parent)
{
    // Made without a parent; the outline gives it one through addScrollBarWidget.
    m_toggleButton = new QToolButton;
    m_toggleButton->setObjectName(QStringLiteral("QRChannelTableToggle"));
    m_toggleButton->setAutoRaise(true);
    m_toggleButton->setCheckable(true);
    m_toggleButton->setFixedSize(15, 15);
    m_toggleButton->setIconSize(QSize(11, 11));
    QIcon icon;
    // The arrow follows the button's checked state, which Qt flips on each click.
    icon.addPixmap(style()->standardPixmap(QStyle::SP_ArrowLeft), QIcon::Normal, QIcon::Off);
    icon.addPixmap(style()->standardPixmap(QStyle::SP_ArrowRight), QIcon::Normal, QIcon::On);
    m_toggleButton->setIcon(icon);
    m_toggleButton->setToolTip(showInDrawerTip());
    connect(m_toggleButton, &QToolButton::clicked, this, &QRChannelTableScroller::toggleAction);
}

QString QRChannelTableScroller::showInMainWindowTip()
{
    return tr("Show in the Main Window");
}

QString QRChannelTableScroller::showInDrawerTip()
{
    return tr("Show in a separate drawer");
}

void QRChannelTableScroller::toggleAction()
{
    // The first click turns "Show in a separate drawer" into "Show in the Main Window", the second
    // turns it back.
    m_toggleButton->setToolTip(m_toggleButton->toolTip() == showInMainWindowTip() ? showInDrawerTip()
                                                                                   : showInMainWindowTip());
    m_toggleButton->setDown(false);
    Q_EMIT moveChannelTable();
}
