// Resources as extended attributes, with a side file where the file system refuses them.
#include "PWResourceFork.h"
#include "AtomicFile.h"
#include "PWCarbonUtilities.h"
#include "PWConversion.h"
#include "SysLog.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cerrno>
#include <sys/xattr.h>

namespace {

// Stores typed, numbered and optionally named pieces of data with a file, as extended attributes
// or, where those are refused, in a hidden JSON file beside it. Reading merges both places, and an
// attribute wins over a side entry of the same type and ID. Adding first removes the old resource
// from both places, then tries the attributes and falls back to the side file. Nothing is cached:
// each lookup reads the disk again.
const QByteArray Prefix = QByteArrayLiteral("user.quor.");
// Type 'misc' with ID 128 keeps its data under the prefix plus "misc.128", and its name under the
// same with this suffix.
const QByteArray NameSuffix = QByteArrayLiteral(".name");

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

std::optional<QByteArray> readAttribute(const QByteArray& path, const QByteArray& name)
{
    // The first call asks only for the size. If the value grows before the second call, that one
    // fails with ERANGE, and the limit keeps a value that changes constantly from holding the
    // caller here.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = ::getxattr(path.constData(), name.constData(), nullptr, 0);
        if (size < 0)
            return std::nullopt;
        QByteArray value(qsizetype(size), Qt::Uninitialized);
        const ssize_t read = ::getxattr(path.constData(), name.constData(), value.data(), size_t(size));
        if (read >= 0) {
            // The value may also have shrunk in between; without the cut, uninitialized bytes
            // would stay at the end.
            value.truncate(qsizetype(read));
            return value;
        }
        if (errno != ERANGE) // it grew in between: ask again
            return std::nullopt;
    }
    return std::nullopt;
}

QList<QByteArray> attributeNames(const QByteArray& path)
{
    const ssize_t size = ::listxattr(path.constData(), nullptr, 0);
    // A failed call and a file without attributes look the same to the caller: an empty list.
    if (size <= 0)
        return {};
    QByteArray buffer(qsizetype(size), Qt::Uninitialized);
    const ssize_t read = ::listxattr(path.constData(), buffer.data(), size_t(size));
    if (read <= 0)
        return {};
    buffer.truncate(qsizetype(read));
    // Each name ends with a zero byte, so the split leaves an empty last piece, which is removed.
    QList<QByteArray> names = buffer.split('\0');
    names.removeAll(QByteArray());
    return names;
}

// "user.quor.<type>.<id>": the type's four bytes may hold dots and spaces, so it is cut by length.
bool parseAttributeName(const QByteArray& name, quint32& type, qint16& id)
{
    // Passes over other programs' attributes and the name attributes, which would otherwise be
    // taken for resources.
    if (!name.startsWith(Prefix) || name.endsWith(NameSuffix))
        return false;
    const QByteArray rest = name.mid(Prefix.size());
    // The shortest valid rest is four type bytes, a dot and one digit. In "misc.128" the dot is at
    // index 4 and the number starts at 5.
    if (rest.size() < 6 || rest.at(4) != '.')
        return false;
    bool ok = false;
    const int number = rest.mid(5).toInt(&ok);
    // Checked before narrowing: 40000 would wrap to -25536 and name another resource.
    if (!ok || number < -32768 || number > 32767)
        return false;
    // Through quint8 first, because a signed char above 127 would fill the higher bytes with sign
    // bits.
    type = (quint32(quint8(rest[0])) << 24) | (quint32(quint8(rest[1])) << 16) | (quint32(quint8(rest[2])) << 8)
        | quint32(quint8(rest[3]));
    id = qint16(number);
    return true;
}

// Errors that say the file system will not keep this attribute (as opposed to a missing file).
bool refusedByFileSystem(int error)
{
    return error == ENOTSUP || error == EPERM || error == E2BIG || error == ENOSPC || error == EACCES;
}

} // namespace

std::unique_ptr<PWResourceFork> PWResourceFork::resourceForkForReadingAtPath(const QString& path)
{
    if (!QFileInfo::exists(path))
        return nullptr;
    std::unique_ptr<PWResourceFork> fork(new PWResourceFork(path));
    // The data is not needed to see whether there are resources. A file without them gives null,
    // just like a missing file.
    if (fork->allResources(false).isEmpty())
        return nullptr;
    return fork;
}

std::unique_ptr<PWResourceFork> PWResourceFork::resourceForkForWritingAtPath(const QString& path)
{
    // Attributes need a file to hang on, so a missing one is created empty. An existing one must
    // not be opened this way, as WriteOnly would empty it.
    if (!QFileInfo::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return nullptr;
    }
    return std::unique_ptr<PWResourceFork>(new PWResourceFork(path));
}

QByteArray PWResourceFork::attributeName(quint32 type, qint16 id)
{
    const char code[4] = {char(type >> 24), char(type >> 16), char(type >> 8), char(type)};
    // The type goes in as raw bytes and the ID as decimal text with its sign, which
    // parseAttributeName reads back: -1 gives "misc.-1".
    return Prefix + QByteArray(code, 4) + '.' + QByteArray::number(id);
}

QString PWResourceFork::sideFilePath(const QString& path)
{
    const QFileInfo info(path);
    // For /a/photo.jpg this is /a/.photo.jpg.rsrc, hidden by its leading dot.
    return info.dir().filePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".rsrc"));
}

QList<PWResourceFork::Resource> PWResourceFork::attributeResources(bool withData) const
{
    QList<Resource> resources;
    const QByteArray path = nativePath(m_path);
    for (const QByteArray& name : attributeNames(path)) {
        Resource resource;
        if (!parseAttributeName(name, resource.type, resource.id))
            continue;
        if (withData) {
            // The attribute may vanish between listing and reading; such a resource is left out
            // instead of being returned with empty data.
            std::optional<QByteArray> data = readAttribute(path, name);
            if (!data)
                continue;
            resource.data = *data;
        }
        // A missing name attribute gives an empty name, and the resource is still listed.
        resource.name = QString::fromUtf8(readAttribute(path, name + NameSuffix).value_or(QByteArray()));
        resources.append(resource);
    }
    return resources;
}

QList<PWResourceFork::Resource> PWResourceFork::sideResources() const
{
    QFile file(sideFilePath(m_path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Each step gives an empty value for input of the wrong shape, so a damaged file reads as
    // having no resources.
    const QJsonArray array = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("resources")).toArray();
    QList<Resource> resources;
    for (const QJsonValue& value : array) {
        const QJsonObject object = value.toObject();
        bool ok = false;
        Resource resource;
        resource.type = PWConversion::fourCharCodeFromString(object.value(QStringLiteral("type")).toString(), &ok);
        // The default lies outside the 16-bit range, so an entry without a numeric ID fails the
        // check below instead of becoming ID 0.
        const int id = object.value(QStringLiteral("id")).toInt(-100000);
        if (!ok || id < -32768 || id > 32767)
            continue;
        resource.id = qint16(id);
        resource.name = object.value(QStringLiteral("name")).toString();
        // Base64, because a JSON string can't hold arbitrary bytes.
        resource.data = QByteArray::fromBase64(object.value(QStringLiteral("data")).toString().toLatin1());
        resources.append(resource);
    }
    return resources;
}

bool PWResourceFork::writeSideResources(const QList<Resource>& resources) const
{
    const QString side = sideFilePath(m_path);
    // The last resource takes the side file with it, and a side file that is already gone counts
    // as success.
    if (resources.isEmpty())
        return !QFile::exists(side) || QFile::remove(side);
    QJsonArray array;
    for (const Resource& resource : resources) {
        array.append(QJsonObject{{QStringLiteral("type"), PWConversion::stringFromFourCharCode(resource.type)},
                                 {QStringLiteral("id"), resource.id},
                                 {QStringLiteral("name"), resource.name},
                                 {QStringLiteral("data"), QString::fromLatin1(resource.data.toBase64())}});
    }
    // The whole list replaces the old content, so callers must pass every side resource that is to
    // stay.
    return AtomicFile::writeWhole(side, QJsonDocument(QJsonObject{{QStringLiteral("resources"), array}}).toJson());
}

QList<PWResourceFork::Resource> PWResourceFork::allResources(bool withData) const
{
    QList<Resource> resources = attributeResources(withData);
    for (const Resource& side : sideResources()) {
        // A resource is identified by type and ID; the name plays no part.
        const bool shadowed = std::any_of(resources.cbegin(), resources.cend(), [&side](const Resource& r) {
            return r.type == side.type && r.id == side.id;
        });
        if (!shadowed)
            resources.append(side);
    }
    return resources;
}

std::optional<QByteArray> PWResourceFork::dataForType(quint32 type, qint16 id) const
{
    // Same precedence as allResources, without listing everything. An empty attribute is still a
    // hit and returns empty data, not nullopt.
    if (std::optional<QByteArray> data = readAttribute(nativePath(m_path), attributeName(type, id)))
        return data;
    for (const Resource& resource : sideResources()) {
        if (resource.type == type && resource.id == id)
            return resource.data;
    }
    return std::nullopt;
}

std::optional<QByteArray> PWResourceFork::dataForType(quint32 type, const QString& name) const
{
    // Names need not be unique: the first match wins, attributes before side entries. An empty
    // name finds the first unnamed resource of the type.
    for (const Resource& resource : allResources(true)) {
        if (resource.type == type && resource.name == name)
            return resource.data;
    }
    return std::nullopt;
}

bool PWResourceFork::addData(const QByteArray& data, quint32 type, qint16 id, const QString& name)
{
    // Tested before the removal below, so a refused name leaves the existing resource untouched.
    if (!PWCarbonUtilities::pascalString(name)) // a name longer than a resource name can be
        return false;
    // Clears both places, so no old side entry is left under the same type and ID.
    if (!removeType(type, id))
        return false;
    const QByteArray path = nativePath(m_path);
    const QByteArray attribute = attributeName(type, id);
    int error = 0;
    if (::setxattr(path.constData(), attribute.constData(), data.constData(), size_t(data.size()), 0) == 0) {
        const QByteArray nameBytes = name.toUtf8();
        if (::setxattr(path.constData(), (attribute + NameSuffix).constData(), nameBytes.constData(),
                       size_t(nameBytes.size()), 0) == 0)
            return true;
        // errno is saved before the next call can change it. The data attribute is then taken
        // back, or it would stay without its name and hide the side entry written below.
        error = errno;
        ::removexattr(path.constData(), attribute.constData());
    } else {
        error = errno;
    }
    // Only a refusal leads to the side file; other errors are reported. The second test avoids a
    // side file for a file that no longer exists.
    if (!refusedByFileSystem(error) || !QFileInfo::exists(m_path))
        return false;
    QList<Resource> side = sideResources();
    side.append(Resource{type, id, name, data});
    return writeSideResources(side);
}

std::optional<qint16> PWResourceFork::addData(const QByteArray& data, quint32 type, const QString& name)
{
    if (name.isEmpty())
        SysLog::log(QStringLiteral("Adding a resource without specifying the name of id."));
    // IDs are counted per type, so another type's 128 does not block this one's.
    QList<qint16> used;
    for (const Resource& resource : allResources(false))
        if (resource.type == type)
            used.append(resource.id);
    // Takes the lowest free ID from 128 up: with 128 and 130 in use it is 129. The counter is an
    // int because a qint16 could not pass 32767 to end the loop.
    for (int id = 128; id <= 32767; ++id) {
        if (!used.contains(qint16(id)))
            return addData(data, type, qint16(id), name) ? std::optional<qint16>(qint16(id)) : std::nullopt;
    }
    return std::nullopt;
}

bool PWResourceFork::removeType(quint32 type, qint16 id)
{
    const QByteArray path = nativePath(m_path);
    const QByteArray attribute = attributeName(type, id);
    // No such attribute, or no attribute support at all, means there is nothing to remove here,
    // and the side file must still be searched. Other errors stop before it is touched.
    if (::removexattr(path.constData(), attribute.constData()) != 0 && errno != ENODATA && errno != ENOTSUP)
        return false;
    ::removexattr(path.constData(), (attribute + NameSuffix).constData());
    QList<Resource> side = sideResources();
    const qsizetype before = side.size();
    side.removeIf([type, id](const Resource& r) { return r.type == type && r.id == id; });
    // The side file is rewritten only when an entry was dropped. Removing a resource that does not
    // exist is a success, which addData relies on.
    return side.size() == before || writeSideResources(side);
}

std::optional<QString> PWResourceFork::nameOfResourceType(quint32 type, qint16 id) const
{
    for (const Resource& resource : allResources(false)) {
        // An unnamed resource gives an empty string; only a missing one gives nullopt.
        if (resource.type == type && resource.id == id)
            return resource.name;
    }
    return std::nullopt;
}

std::optional<qint16> PWResourceFork::idOfResourceType(quint32 type, const QString& name) const
{
    for (const Resource& resource : allResources(false)) {
        if (resource.type == type && resource.name == name)
            return resource.id;
    }
    return std::nullopt;
}

QList<quint32> PWResourceFork::everyResourceType() const
{
    QList<quint32> types;
    for (const Resource& resource : allResources(false))
        types.append(resource.type);
    // std::unique drops only neighbouring duplicates, so the sort must come first: misc, icon,
    // misc becomes icon, misc.
    std::sort(types.begin(), types.end());
    types.erase(std::unique(types.begin(), types.end()), types.end());
    return types;
}

std::optional<QByteArray> PWResourceFork::dataForType(const QString& path, quint32 type, qint16 id)
{
    // Without this, a side file left behind by a deleted file would still answer.
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return PWResourceFork(path).dataForType(type, id);
}

bool PWResourceFork::addData(const QString& path, const QByteArray& data, quint32 type, qint16 id, const QString& name)
{
    // Creates the file when it is missing; a null fork means that failed.
    std::unique_ptr<PWResourceFork> fork = resourceForkForWritingAtPath(path);
    return fork && fork->addData(data, type, id, name);
}
