// The print module: the print dialog and printing of plain text through Qt Print Support.
// Loaded by the program the first time the user prints; main thread only.
#include "QRPrinting.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>
#include <QtGlobal>
#include <memory>

extern "C" Q_DECL_EXPORT void quorPrintText(QWidget* parent, const QString& text)
{
    auto printer = std::make_shared<QPrinter>();
    auto* dialog = new QPrintDialog(printer.get(), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, dialog, [printer, text](int result) {
        if (result != QDialog::Accepted)
            return;
        QTextDocument document;
        document.setPlainText(text);
        document.print(printer.get());
    });
    dialog->open();
}
