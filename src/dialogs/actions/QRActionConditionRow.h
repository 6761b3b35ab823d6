#pragma once
// A condition row of the action editor: the sender nick, channel and message rows hold an
// operator pop-up and a text; the user@host mask and notify nick rows hold only the text. Main
// thread only.

#include "QRActionRow.h"

#include <QVariantMap>

class QLineEdit;

class QRActionConditionRow : public QRActionRow {
    Q_OBJECT
public:
    // A row of kind (1000 to 1004) with an empty text and the first operator.
    explicit QRActionConditionRow(int kind, QWidget* parent = nullptr);

    bool hasOperator() const { return m_operatorPopUp != nullptr; }
    // The selected operator's code; 0 for rows without one.
    int operatorCode() const;
    // Selects the item of code, or the one that tests the same way.
    void setOperatorCode(int code);
    QString text() const;
    void setText(const QString& text);
    QLineEdit* textField() const { return m_textField; }

    // Shows a stored condition {"QRActionOperand": ..., "QRActionOperator": ...}; a channel
    // condition's list of names is shown joined with ",".
    void fill(const QVariantMap& condition);

private:
    class QRActionPopUp* m_operatorPopUp = nullptr;
    QLineEdit* m_textField;
};
