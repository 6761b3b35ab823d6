#include "QRTextQuestion.h"

#include <QInputDialog>

QInputDialog* QRTextQuestion::open(QWidget* window, const QString& label, const QString& text, QObject* receiver,
                                   std::function<void(const QString& text)> answered)
{
    auto* dialog = new QInputDialog(window);
    dialog->setObjectName(QStringLiteral("QuorInputFieldSheet"));
    QObject::connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->setWindowTitle(QStringLiteral("Quor"));
    dialog->setLabelText(label);
    dialog->setTextValue(text);
    dialog->setWindowModality(Qt::WindowModal);
    QObject::connect(dialog, &QInputDialog::textValueSelected, receiver, std::move(answered));
    dialog->open();
    return dialog;
}
