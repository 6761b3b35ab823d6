/*
 * Converts colours, fonts, messages and reals between Qt objects and the plain values kept in the
 * preference store. The writers return lists, maps, bytes or texts; the readers check type and
 * range and return nullopt for a value they cannot use, which lets the code reading the
 * preferences fall back to the registered default. Colour tables differ: they are repaired entry
 * by entry. Nothing here keeps state.
 */
#include "QuorPreferencesStoredForms.h"

#include "UserDefaults.h"

#include <QVariantList>
#include <QVariantMap>
#include <cmath>

namespace QuorPreferencesStoredForms {

namespace {

std::optional<double> unitReal(const QVariant& value)
{
    // Only numbers: a colour component written as text is not ours.
    const int type = value.typeId();
    // Float has to be accepted because fromColor() stores the components as Qt 6 returns them, in
    // single precision.
    if (type != QMetaType::Double && type != QMetaType::Float && type != QMetaType::LongLong
        && type != QMetaType::Int && type != QMetaType::ULongLong && type != QMetaType::UInt)
        return std::nullopt;
    const double real = value.toDouble();
    // NaN compares false with both bounds, so the range tests alone would let it through.
    if (!std::isfinite(real) || real < 0.0 || real > 1.0)
        return std::nullopt;
    return real;
}

} // namespace

QVariant fromColor(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return QVariantList{rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
}

std::optional<QColor> toColor(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList parts = value.toList();
    if (parts.size() != 3 && parts.size() != 4)
        return std::nullopt;
    // Alpha starts at 1.0, so a list of three components gives an opaque colour.
    double rgba[4] = {0.0, 0.0, 0.0, 1.0};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const std::optional<double> part = unitReal(parts.at(i));
        if (!part)
            return std::nullopt;
        rgba[i] = *part;
    }
    return QColor::fromRgbF(float(rgba[0]), float(rgba[1]), float(rgba[2]), float(rgba[3]));
}

QVariant fromColors(const QList<QColor>& colors)
{
    QVariantList list;
    list.reserve(colors.size());
    for (const QColor& color : colors)
        list.append(fromColor(color));
    return list;
}

// The result has exactly as many entries as defaults, whatever was stored. With 16 defaults and 3
// valid stored colours, entries 3 to 15 come from defaults; surplus stored entries are dropped.
// Either mismatch sets *replaced, and replaced may be null.
QList<QColor> toColors(const QVariant& value, const QList<QColor>& defaults, bool* replaced)
{
    const QVariantList stored =
        value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList();
    bool anyReplaced = value.typeId() != QMetaType::QVariantList || stored.size() != defaults.size();
    QList<QColor> colors;
    colors.reserve(defaults.size());
    for (qsizetype i = 0; i < defaults.size(); ++i) {
        const std::optional<QColor> color = i < stored.size() ? toColor(stored.at(i)) : std::nullopt;
        if (!color)
            anyReplaced = true;
        colors.append(color.value_or(defaults.at(i)));
    }
    if (replaced)
        *replaced = anyReplaced;
    return colors;
}

QVariant fromFont(const QFont& font)
{
    const double size = font.pointSizeF() > 0 ? font.pointSizeF() : double(font.pixelSize());
    return QVariantMap{{QStringLiteral("Family"), font.family()}, {QStringLiteral("Size"), size}};
}

std::optional<QFont> toFont(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    const std::optional<QString> family = UserDefaults::toString(map.value(QStringLiteral("Family")));
    const std::optional<double> size = UserDefaults::toReal(map.value(QStringLiteral("Size")));
    // Sizes beyond a few hundred points are not a font anyone reads chat in; they come from a
    // damaged value and would make every line layout enormous.
    if (!family || family->trimmed().isEmpty() || !size || *size < 1.0 || *size > 512.0)
        return std::nullopt;
    QFont font(*family);
    font.setPointSizeF(*size);
    return font;
}

// Latin-1 holds only code points up to 0xFF: "é" (U+00E9) becomes the single byte E9, but one "€"
// (U+20AC) keeps the whole message as text, since toLatin1() would lose that character.
// toMessage() therefore reads both forms.
QVariant fromMessage(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0xFF)
            return text;
    }
    return text.toLatin1();
}

std::optional<QString> toMessage(const QVariant& value)
{
    if (value.typeId() == QMetaType::QByteArray)
        return QString::fromLatin1(value.toByteArray());
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return std::nullopt;
}

// "%f" writes six decimals, so 0.5 becomes "0.500000" and anything finer is rounded away.
QString fromFloat(double value)
{
    return QString::asprintf("%f", value);
}

} // namespace QuorPreferencesStoredForms
