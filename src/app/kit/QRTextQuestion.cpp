/*
 * Forwards a request for a line of text to the shared sheet service, moving the callback into it;
 * without a service it logs the label and answers nullptr.
 */
#include "QRTextQuestion.h"

#include "QRSheetServices.h"
#include "SysLog.h"

QDialog* QRTextQuestion::open(QWidget* window, const QString& label, const QString& text, QObject* receiver,
                              std::function<void(const QString& text)> answered)
{
    QRSheetServices* sheets = QRSheetServices::shared();
    if (!sheets) {
        SysLog::log(QStringLiteral("Error: no sheets to ask \"%1\"").arg(label));
        return nullptr;
    }
    return sheets->askText(window, label, text, receiver, std::move(answered));
}
