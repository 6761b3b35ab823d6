// A handler's stored form.
#include "QREvent.h"

// Converts a handler to its stored dictionary and back, with the same three keys in both
// directions. The temporary flag is not among them, so it does not survive a round trip. Only the
// name is required on reading.
QVariantMap QREvent::propertyListFromEvent() const
{
    return {{QStringLiteral("Name"), m_name},
            {QStringLiteral("Code"), m_code},
            {QStringLiteral("Enabled"), m_enabled}};
}

std::optional<QREvent> QREvent::fromPropertyList(const QVariant& stored)
{
    if (stored.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = stored.toMap();
    const QVariant name = map.value(QStringLiteral("Name"));
    if (name.typeId() != QMetaType::QString || name.toString().isEmpty())
        return std::nullopt;
    const QVariant code = map.value(QStringLiteral("Code"));
    const QVariant enabled = map.value(QStringLiteral("Enabled"));
    // A boolean as stored; a number or a text ("1", "YES", "true") read as the user meant it.
    bool on = false;
    // A missing Enabled matches no branch and leaves the handler off. The number 2 switches it on,
    // the text " Yes " does too, but the text "2" does not.
    if (enabled.typeId() == QMetaType::Bool)
        on = enabled.toBool();
    else if (enabled.typeId() == QMetaType::QString)
        on = QStringList{QStringLiteral("1"), QStringLiteral("yes"), QStringLiteral("true")}.contains(
            enabled.toString().trimmed().toLower());
    else if (enabled.canConvert<qlonglong>())
        on = enabled.toLongLong() != 0;
    return QREvent(name.toString(), code.typeId() == QMetaType::QString ? code.toString() : QString(), on);
}
