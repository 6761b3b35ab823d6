/*
 * Puts the DCC layer's questions to the user in modal windows. Each method hands its work to the
 * application's thread and waits there for the result, which is why the lambdas can safely write
 * into the caller's local variables by reference.
 */
#include "QRDCCPrompts.h"

#include "QRDCCWire.h"
#include "QRMainThreadCheck.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

QRDCCUserPrompts::ExistingFileAnswer QRDCCPrompts::askExistingFile(const QString& path)
{
    ExistingFileAnswer answer = ExistingFileAnswer::Cancel;
    QRMainThreadCheck::runOnThreadOf(qApp, [&] {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Error!!"),
                        QStringLiteral("File %1 already exists!").arg(QRDCCWire::shownName(path)));
        // File names can contain characters that look like markup; plain text shows them
        // literally.
        box.setTextFormat(Qt::PlainText);
        QPushButton* overwrite = box.addButton(QStringLiteral("Overwrite"), QMessageBox::AcceptRole);
        QPushButton* choose = box.addButton(QStringLiteral("Choose folder..."), QMessageBox::ActionRole);
        QPushButton* resume = box.addButton(QStringLiteral("Resume"), QMessageBox::ActionRole);
        // Escape and the title bar's close cancel: the offer is refused, as with Refuse.
        QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        box.setDefaultButton(overwrite);
        box.setEscapeButton(cancel);
        box.exec();
        // The clicked button is compared by pointer, and anything but the three tested here leaves
        // the answer at Cancel, its starting value.
        if (box.clickedButton() == overwrite)
            answer = ExistingFileAnswer::Overwrite;
        else if (box.clickedButton() == choose)
            answer = ExistingFileAnswer::ChooseFolder;
        else if (box.clickedButton() == resume)
            answer = ExistingFileAnswer::Resume;
    });
    return answer;
}

QString QRDCCPrompts::chooseSavePath(const QString& folder, const QString& name)
{
    QString chosen;
    // The panel opens at the folder with the name filled in, and returns an empty string when
    // cancelled. It doesn't ask about overwriting, so the returned path may name a file that
    // already exists.
    QRMainThreadCheck::runOnThreadOf(qApp, [&] {
        chosen = QFileDialog::getSaveFileName(nullptr, QString(), folder + u'/' + name, QString(), nullptr,
                                              QFileDialog::DontConfirmOverwrite);
    });
    return chosen;
}

void QRDCCPrompts::alert(const QString& text)
{
    QRMainThreadCheck::runOnThreadOf(qApp, [&] {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Error!!"), text);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    });
}

void QRDCCPrompts::openFile(const QString& path)
{
    // fromLocalFile keeps special characters part of the path: in "a#1.txt" the # doesn't start a
    // URL fragment.
    QRMainThreadCheck::runOnThreadOf(qApp, [&] { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });
}
