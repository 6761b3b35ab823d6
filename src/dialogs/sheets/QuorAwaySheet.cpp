/*
 * Extends the styled text sheet with two check boxes and reports their state.
 */
#include "QuorAwaySheet.h"

#include <QCheckBox>
#include <QVBoxLayout>

QuorAwaySheet::QuorAwaySheet(const QString& title, QWidget* parent) : QuorStylesColorsSheet(title, parent)
{
    setObjectName(QStringLiteral("QuorAwaySheet"));
    m_msgSendSwitch = new QCheckBox(tr("Send the message to all my channels and queries"), this);
    m_msgSendSwitch->setObjectName(QStringLiteral("sendOnChannels"));
    m_awayTimeSwitch = new QCheckBox(tr("Show the away time"), this);
    m_awayTimeSwitch->setObjectName(QStringLiteral("showAwayTime"));
    // The switches go between the text and the buttons.
    if (auto* box = qobject_cast<QVBoxLayout*>(layout())) {
        // Both insertions use the same index, so the second pushes the first down. With three
        // entries the buttons are at 2: the away time goes in at 2, then the send switch takes 2
        // and moves it to 3, above the buttons.
        const int buttonsAt = box->count() - 1;
        box->insertWidget(buttonsAt, m_awayTimeSwitch);
        box->insertWidget(buttonsAt, m_msgSendSwitch);
    }
}

bool QuorAwaySheet::sendOnChannels() const
{
    return m_msgSendSwitch->isChecked();
}

bool QuorAwaySheet::showAwayTime() const
{
    return m_awayTimeSwitch->isChecked();
}
