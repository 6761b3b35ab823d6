// Compiled as an engine layer: the Qt modules the engine uses resolve.
#include <QtCore/QObject>
#include <QtDBus/QDBusMessage>
#include <QtGui/QColor>
#include <QtNetwork/QTcpSocket>

int layeringProbe()
{
    return QColor(Qt::red).red() + int(QDBusMessage().type()) + int(sizeof(QTcpSocket));
}
