// The sheet tests run with a QApplication (widgets) on the offscreen platform.
#include <QApplication>

QCoreApplication* quorCreateTestApplication(int& argc, char** argv)
{
    return new QApplication(argc, argv);
}
