// Compiled as an engine layer that links QtWidgets by mistake: a widget header by its bare name
// must not build either.
#include <QPushButton>

int layeringProbe()
{
    return int(sizeof(QPushButton));
}
