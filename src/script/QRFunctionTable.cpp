// The built-in function table.
#include "QRFunctionTable.h"

// Stores handlers under upper-case names; lookup tries the name as typed, then upper-cased, so any
// spelling matches and exact ones skip the conversion.
void QRFunctionTable::registerFunction(const QString& name, QRFunctionHandler handler)
{
    m_functions.insert(name.toUpper(), handler);
}

QRFunctionHandler QRFunctionTable::functionWithName(const QString& name) const
{
    auto it = m_functions.constFind(name);
    if (it == m_functions.constEnd())
        it = m_functions.constFind(name.toUpper());
    return it == m_functions.constEnd() ? nullptr : *it;
}

QStringList QRFunctionTable::functionNames() const
{
    return m_functions.keys();
}
