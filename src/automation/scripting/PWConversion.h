#pragma once
// The one value converter of the script bridge: values as the engine holds them (QVariant trees),
// as user scripts see them (QJSValue) and as D-Bus carries them (QDBusVariant, a{sv}, av, as).
// Lists stay lists and maps stay maps at any depth; an empty list stays an empty list (it never
// disappears from the list or map that holds it). Numbers keep their width: a 32-bit int stays
// int32, an unsigned one uint32, 64-bit values stay 64-bit, floating point stays double, a bool
// stays a bool. Also the four-character codes other parts expose ('misc', 'idle', ...).
// The JavaScript conversions run on the thread of the engine given; the others on any thread.
// The JavaScript half is built into the scripts module (QRUserScriptManager.h), which alone links
// Qt Qml: its callers include <QJSValue> themselves.
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

class QJSEngine;
class QJSValue;

namespace PWConversion {

// The value as a script value of engine: null for an invalid or null QVariant, numbers, bools and
// text as JavaScript primitives, lists (and string lists) as arrays, maps as plain objects, a file
// URL as its path, a date as a Date.
QJSValue toScriptValue(QJSEngine& engine, const QVariant& value);
// A script value as a QVariant tree: undefined and null give an invalid QVariant, a number that is
// a whole 32-bit value gives int, other numbers double, arrays a QVariantList, plain objects a
// QVariantMap, a Date a QDateTime, a function or an error its text.
QVariant fromScriptValue(const QJSValue& value);

// The value as it goes into a D-Bus message's variant: maps become a{sv}, lists av, string lists
// as; an invalid QVariant (which D-Bus cannot carry) becomes an empty string.
QVariant toDBus(const QVariant& value);
// A value out of a D-Bus message (QDBusArgument, QDBusVariant, QDBusObjectPath ...) as a plain
// QVariant tree of the kinds above.
QVariant fromDBus(const QVariant& value);

// Four-character codes as unsigned 32-bit numbers, first character in the high byte.
constexpr quint32 fourCharCode(const char (&code)[5])
{
    return (quint32(quint8(code[0])) << 24) | (quint32(quint8(code[1])) << 16) | (quint32(quint8(code[2])) << 8)
        | quint32(quint8(code[3]));
}
// The code's four characters (Latin-1).
QString stringFromFourCharCode(quint32 code);
// The code of a four-character text; nullopt-like 0 with ok false for any other length.
quint32 fourCharCodeFromString(const QString& text, bool* ok = nullptr);

// The identifier of an event handler, {"EventClass": class, "EventID": id} with unsigned numbers.
QVariantMap eventIdentifier(quint32 eventClass, quint32 eventID);

} // namespace PWConversion
