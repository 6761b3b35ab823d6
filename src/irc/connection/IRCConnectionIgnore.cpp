// What the shared ignore list needs of a connection: its copy of the profile kept current, so
// that a later save of the whole profile writes the list as it is now.
#include "IRCConnection.h"

#include <QMutexLocker>

void IRCConnection::setAttribute(const QString& key, const QVariant& value)
{
    QMutexLocker lock(&m_stateMutex);
    if (value.isValid())
        m_connectionAttributes.insert(key, value);
    else
        m_connectionAttributes.remove(key);
}
