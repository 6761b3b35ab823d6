/*
 * Builds a row of small checkable buttons, one for each label in order, so a button's place in the
 * list is its index. Control runs both ways: a click leaves as a signal carrying the index, while
 * setLit and clear write the checked state without raising that signal.
 */
#include "QRWindowModeDiscs.h"

#include <QHBoxLayout>
#include <QToolButton>

QRWindowModeDiscs::QRWindowModeDiscs(const QStringList& labels, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    for (const QString& label : labels) {
        auto* disc = new QToolButton;
        disc->setText(label);
        disc->setCheckable(true);
        disc->setAutoRaise(true);
        disc->setFocusPolicy(Qt::NoFocus);
        disc->setFixedSize(20, 20);
        // A lit disc is filled, a dark one only outlined.
        disc->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid #9a9a9a; border-radius: 9px; }"
                                           "QToolButton:checked { background: #3d8ee0; color: white; border-color: #2a6fb5; }"
                                           "QToolButton:disabled { color: #b0b0b0; border-color: #d0d0d0; }"));
        // Taken before the append, so the first disc gets 0.
        const int index = int(m_discs.size());
        // The model says what is set: a click asks for the change and leaves the disc as it is.
        connect(disc, &QToolButton::clicked, this, [this, disc, index] {
            // Qt has already toggled the button when clicked arrives, so toggling again restores
            // it; setChecked does not emit clicked, so this cannot recurse.
            disc->setChecked(!disc->isChecked());
            Q_EMIT discClicked(index);
        });
        layout->addWidget(disc);
        m_discs.append(disc);
    }
}

void QRWindowModeDiscs::setLit(int index, bool lit)
{
    // An index outside the row gives null, and the call does nothing.
    if (QToolButton* d = disc(index))
        d->setChecked(lit);
}

bool QRWindowModeDiscs::isLit(int index) const
{
    const QToolButton* d = disc(index);
    return d && d->isChecked();
}

void QRWindowModeDiscs::clear()
{
    for (QToolButton* d : std::as_const(m_discs))
        d->setChecked(false);
}
