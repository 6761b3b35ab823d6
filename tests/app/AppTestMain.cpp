// The window tests run with a QApplication (widgets) on the offscreen platform, with the sheets
// registered as the program registers them.
#include "QRServices.h"
#include "QRDialogSheets.h"

#include <QApplication>

QCoreApplication* quorCreateTestApplication(int& argc, char** argv)
{
    static QRDialogSheets sheets;
    QRServices::set<QRSheetServices>(&sheets);
    return new QApplication(argc, argv);
}
