#pragma once
// How the preference values that are not plain numbers or texts sit in the store. A colour is an
// array of four reals (red, green, blue, alpha, each 0 to 1); a font is a dictionary with
// "Family" (text) and "Size" (points, a real); the default messages are ISO Latin-1 data; the
// real-valued settings are texts written with "%f". Readers answer nullopt for a value that does
// not have the expected form, so the caller can fall back to the default.

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

namespace QuorPreferencesStoredForms {

QVariant fromColor(const QColor& color);
std::optional<QColor> toColor(const QVariant& value);

// The colour table in value, entry by entry: an entry that is missing or not a colour takes the
// entry of defaults at the same index, so the table always has defaults.size() valid colours.
// *replaced tells whether any entry had to be taken from defaults.
QVariant fromColors(const QList<QColor>& colors);
QList<QColor> toColors(const QVariant& value, const QList<QColor>& defaults, bool* replaced);

QVariant fromFont(const QFont& font);
std::optional<QFont> toFont(const QVariant& value);

// ISO Latin-1 data. A text with characters Latin-1 cannot hold is stored as a plain text
// instead, so nothing the user typed is replaced by "?"; both forms read back.
QVariant fromMessage(const QString& text);
std::optional<QString> toMessage(const QVariant& value);

// "%f" in the C locale ("0.500000").
QString fromFloat(double value);

} // namespace QuorPreferencesStoredForms
