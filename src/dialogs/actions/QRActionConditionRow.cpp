#include "QRActionConditionRow.h"

#include "QRAction.h"
#include "QRActionMenuItems.h"
#include "QRActionPopUp.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

QRActionConditionRow::QRActionConditionRow(int kind, QWidget* parent)
    : QRActionRow(kind, QRActionMenuItems::conditionKinds(), parent)
{
    const bool channel = kind == QRAction::ChannelCondition;
    auto* operators = new QRActionPopUp(this);
    // The widest list of operators sets the width, so the text fields of all rows line up.
    operators->setItems(QRActionMenuItems::textOperators());
    const int operatorWidth = operators->sizeHint().width();
    if (kind == QRAction::FromCondition || channel || kind == QRAction::MessageCondition) {
        m_operatorPopUp = operators;
        m_operatorPopUp->setObjectName(QStringLiteral("operatorPopUp"));
        m_operatorPopUp->setFixedWidth(operatorWidth);
        if (channel)
            m_operatorPopUp->setItems(QRActionMenuItems::channelOperators());
        controlsLayout()->addWidget(m_operatorPopUp);
    } else {
        // A mask or a notify nick has no operator: a word in its place keeps the text in line.
        delete operators;
        auto* word = new QLabel(kind == QRAction::MaskCondition ? tr("matches") : tr("is"), this);
        word->setFixedWidth(operatorWidth);
        word->setIndent(4);
        controlsLayout()->addWidget(word);
    }
    m_textField = new QLineEdit(this);
    m_textField->setObjectName(QStringLiteral("textField"));
    switch (kind) {
    case QRAction::FromCondition: m_textField->setPlaceholderText(tr("nick")); break;
    case QRAction::ChannelCondition: m_textField->setPlaceholderText(tr("#channel, #another")); break;
    case QRAction::MessageCondition: m_textField->setPlaceholderText(tr("text")); break;
    case QRAction::MaskCondition: m_textField->setPlaceholderText(tr("*user@*.example.org")); break;
    case QRAction::OnOffNickCondition: m_textField->setPlaceholderText(tr("notify nick")); break;
    default: break;
    }
    controlsLayout()->addWidget(m_textField, 1);
}

int QRActionConditionRow::operatorCode() const
{
    return m_operatorPopUp ? m_operatorPopUp->selectedTag() : 0;
}

void QRActionConditionRow::setOperatorCode(int code)
{
    if (!m_operatorPopUp || m_operatorPopUp->selectTag(code))
        return;
    // Codes the pop-up does not offer test like one it does: for a channel every code but "is
    // one of" means "is not one of"; for a text "is in" is "contains".
    if (kind() == QRAction::ChannelCondition)
        m_operatorPopUp->selectTag(QRAction::DoesNotContain);
    else if (code == QRAction::IsIn)
        m_operatorPopUp->selectTag(QRAction::Contains);
}

QString QRActionConditionRow::text() const
{
    return m_textField->text();
}

void QRActionConditionRow::setText(const QString& text)
{
    m_textField->setText(text);
}

void QRActionConditionRow::fill(const QVariantMap& condition)
{
    const QVariant operand = condition.value(QRAction::OperandKey);
    if (operand.typeId() == QMetaType::QVariantList || operand.typeId() == QMetaType::QStringList)
        setText(operand.toStringList().join(QLatin1Char(',')));
    else
        setText(operand.toString());
    if (condition.contains(QRAction::OperatorKey))
        setOperatorCode(condition.value(QRAction::OperatorKey).toInt());
}
