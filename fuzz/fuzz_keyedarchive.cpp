// Keyed archives from arbitrary bytes: reading never crashes, and whatever reads writes back to
// an archive that reads to the same tree.
#include "KeyedArchive.h"

#include <cstdint>
#include <cstring>
#include <cstdlib>

namespace {

// The decoded tree with archived objects replaced by their fields, so two trees compare.
QVariant comparable(const QVariant& value)
{
    if (value.typeId() == qMetaTypeId<KeyedArchive::Object>()) {
        const KeyedArchive::Object object = value.value<KeyedArchive::Object>();
        QVariantMap out{{QStringLiteral("$class"), object.className},
                        {QStringLiteral("$super"), object.superclasses}};
        for (auto it = object.fields.constBegin(); it != object.fields.constEnd(); ++it)
            out.insert(QStringLiteral("f.") + it.key(), comparable(*it));
        return out;
    }
    if (value.typeId() == QMetaType::QVariantList) {
        QVariantList out;
        for (const QVariant& item : value.toList())
            out.append(comparable(item));
        return out;
    }
    if (value.typeId() == QMetaType::QVariantMap) {
        QVariantMap out;
        const QVariantMap map = value.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            out.insert(it.key(), comparable(*it));
        return out;
    }
    if (!value.isValid())
        return QStringLiteral("<nil>");
    return value;
}

// Equality of two comparable trees, value by value and type by type (a NaN equals itself).
bool same(const QVariant& a, const QVariant& b)
{
    if (a.typeId() != b.typeId())
        return false;
    if (a.typeId() == QMetaType::Double) {
        const double x = a.toDouble();
        const double y = b.toDouble();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    if (a.typeId() == QMetaType::QVariantList) {
        const QVariantList x = a.toList();
        const QVariantList y = b.toList();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (!same(x.at(i), y.at(i)))
                return false;
        }
        return true;
    }
    if (a.typeId() == QMetaType::QVariantMap) {
        const QVariantMap x = a.toMap();
        const QVariantMap y = b.toMap();
        if (x.keys() != y.keys())
            return false;
        for (auto it = x.constBegin(); it != x.constEnd(); ++it) {
            if (!same(*it, y.value(it.key())))
                return false;
        }
        return true;
    }
    return a == b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const std::optional<QVariant> root = KeyedArchive::fromData(input, &error);
    if (!root) {
        if (error.isEmpty())
            std::abort();
        return 0;
    }
    // Values that have no archived form (dates, say) may be refused on the way back; what is
    // written must read back the same.
    const std::optional<QVariant> archive = KeyedArchive::encode(*root, &error);
    if (!archive)
        return 0;
    const std::optional<QVariant> again = KeyedArchive::decode(*archive, &error);
    if (!again || !same(comparable(*again), comparable(*root)))
        std::abort();
    return 0;
}
