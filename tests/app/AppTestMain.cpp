// The window tests run with a QApplication (widgets) on the offscreen platform, with the sheets
// registered as the program registers them.
#include "QRDialogSheets.h"

#include <QApplication>

QCoreApplication* quorCreateTestApplication(int& argc, char** argv)
{
    static QRDialogSheets sheets;
    QRSheetServices::setShared(&sheets);
    return new QApplication(argc, argv);
}
