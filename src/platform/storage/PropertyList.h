#pragma once
// Property lists (the stand-in for NSPropertyListSerialization) over libplist 2.2: XML and binary files are
// read (the format is detected), written as XML or binary, whole and atomically.
//
// Value mapping, both ways:
//   boolean ↔ bool            integer ↔ qlonglong (values above INT64_MAX ↔ qulonglong)
//   real ↔ double             string ↔ QString          data ↔ QByteArray
//   date ↔ QDateTime (UTC)    array ↔ QVariantList      dict ↔ QVariantMap       uid ↔ PlistUid
// When writing, int, uint, short, long (signed or not), qint64, quint64, float, QStringList and QVariantHash
// are accepted too. A value with no property-list form (an invalid QVariant, a QColor, a pointer, a string
// holding NUL or an unpaired surrogate, an invalid date, ...) makes the whole conversion fail with an error
// that names the type and where in the tree it is ("root[\"Colors\"][2]") — nothing is dropped silently.
//
// Dates: binary files keep them as seconds since 2001-01-01T00:00:00Z (a double); QDateTime has millisecond
// precision, so they read to the nearest millisecond. XML keeps whole seconds (as Apple's and Python's
// writers do): a date written as XML is floored to its second.
// Strings: XML output escapes '&', '<', '>' and CR (as "&#13;", so XML parsers do not fold it into LF);
// other control characters are written as they are, as Apple's writer does (libplist and Apple read them
// back; strict XML parsers such as Python's refuse them, so keep them to binary files where that matters).
// In XML, a dictionary whose only key is "CF$UID" with an integer value reads as a PlistUid, as Apple's
// reader does. Nesting deeper than PropertyList::MaxDepth levels is refused on reading and writing.

#include <QByteArray>
#include <QFileDevice>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <optional>

struct PlistUid {
    quint64 value = 0;
    friend bool operator==(PlistUid, PlistUid) = default;
};
Q_DECLARE_METATYPE(PlistUid)

namespace PropertyList {

inline constexpr int MaxDepth = 512;

// XML or binary, detected. nullopt with *error set for a missing, unreadable, empty, damaged or
// truncated file.
std::optional<QVariant> readFile(const QString& path, QString* error = nullptr);
std::optional<QVariant> fromData(const QByteArray& data, QString* error = nullptr);

std::optional<QByteArray> toXml(const QVariant& value, QString* error = nullptr);
std::optional<QByteArray> toBinary(const QVariant& value, QString* error = nullptr);

// Whole and atomic (AtomicFile: a temporary file beside the target, renamed over it), with the given
// permissions (default 0600) whether or not the file existed; creates no folders. false with *error set
// when the value has no property-list form or the file cannot be written; the old file is then untouched.
bool writeXmlFile(const QString& path, const QVariant& value, QString* error = nullptr,
                  QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner);
bool writeBinaryFile(const QString& path, const QVariant& value, QString* error = nullptr,
                     QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner);

}  // namespace PropertyList
