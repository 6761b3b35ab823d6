// An alias's name rule and stored form.
#include "QRAlias.h"

// Decides which names an alias may carry and builds its stored map, leaving the code entry out
// when there is no code.
bool QRAlias::isValidName(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (QChar c : name) {
        if (c.isSpace() || QStringView(u".;(){}$%\"").contains(c))
            return false;
    }
    return true;
}

QVariantMap QRAlias::propertyListFromAlias() const
{
    QVariantMap stored{{QStringLiteral("Name"), m_name}};
    if (m_code)
        stored.insert(QStringLiteral("Code"), *m_code);
    return stored;
}
