#pragma once
// Keyed archives (the stand-in for NSKeyedArchiver files): a property list
// {"$archiver": "NSKeyedArchiver", "$version": 100000, "$objects": [...], "$top": {"root": UID}}
// whose "$objects" holds "$null" at 0, then every archived value once: strings, numbers, booleans
// and data as themselves, arrays as {"$class", "NS.objects": [UID...]}, dictionaries as
// {"$class", "NS.keys": [UID...], "NS.objects": [UID...]}, objects of other classes as
// {"$class", their keyed fields}, and one class record {"$classname", "$classes"} per class.
// Any thread; nothing is shared.
//
// The values of a tree, both ways:
//   QString ↔ string (a null QString and an invalid QVariant ↔ nil, the "$null" reference)
//   bool, integers, double ↔ boolean, integer, real   QByteArray ↔ data
//   QVariantList (QStringList when writing) ↔ NSArray   QVariantMap ↔ NSDictionary (string keys)
//   KeyedArchive::Object ↔ an object of its class
// In an Object's fields, booleans, integers and reals sit inline in its record (as encodeBool,
// encodeInt and encodeDouble store them); a KeyedArchive::Number is a number stored as an object
// of its own (encodeObject of a number) and reads back as the plain number. Everything else is a
// reference. Mutable and immutable forms of arrays, dictionaries, strings and data all read.
//
// Reading never trusts the file: a damaged, truncated, cyclic or wrongly typed archive, a
// reference out of range or nesting deeper than MaxDepth gives nullopt with the reason in *error.

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <optional>

namespace KeyedArchive {

inline constexpr int MaxDepth = 512;

// One archived instance of a class: its name, the superclasses recorded with it ("$classes"
// after the name) and its keyed fields.
struct Object {
    QString className;
    QStringList superclasses{QStringLiteral("NSObject")};
    QVariantMap fields;
};

// A number archived as an object of its own rather than inline in its owner's record.
struct Number {
    QVariant value;
};

// The property-list tree of the archive whose root object is root; nullopt with *error set for a
// value that has no archived form (the reason names where it is).
std::optional<QVariant> encode(const QVariant& root, QString* error = nullptr);
// The root object of an archive's property-list tree.
std::optional<QVariant> decode(const QVariant& archive, QString* error = nullptr);

// An archive in property-list data (binary or XML).
std::optional<QVariant> fromData(const QByteArray& data, QString* error = nullptr);
// A file; nullopt with *error for a missing, unreadable or damaged one.
std::optional<QVariant> readFile(const QString& path, QString* error = nullptr);
// Writes the archive of root as a binary property list, whole and atomically (the old file is
// untouched on failure); creates no folders.
bool writeFile(const QString& path, const QVariant& root, QString* error = nullptr);

} // namespace KeyedArchive

Q_DECLARE_METATYPE(KeyedArchive::Object)
Q_DECLARE_METATYPE(KeyedArchive::Number)
