// Compiled as an engine layer: a widget header through Qt's include root must not build.
#include <QtWidgets/QWidget>

int layeringProbe()
{
    return int(sizeof(QWidget));
}
