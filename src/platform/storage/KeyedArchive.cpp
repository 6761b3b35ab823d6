// Keyed archives: writing a value tree in the archiver's layout, and reading one back defensively.
#include "KeyedArchive.h"

#include "PropertyList.h"

#include <QHash>
#include <QSet>

namespace KeyedArchive {

namespace {

// Names starting with "$" belong to the archive's own structure, which is why escapedKey() changes
// a field name that starts the same way. The "NS." names are the content keys of the collection,
// string and data classes handled below.
const QString ArchiverKey = QStringLiteral("$archiver");
const QString ArchiverName = QStringLiteral("NSKeyedArchiver");
const QString VersionKey = QStringLiteral("$version");
constexpr qlonglong ArchiveVersion = 100000;
const QString ObjectsKey = QStringLiteral("$objects");
const QString TopKey = QStringLiteral("$top");
const QString RootKey = QStringLiteral("root");
const QString NullName = QStringLiteral("$null");
const QString ClassKey = QStringLiteral("$class");
const QString ClassNameKey = QStringLiteral("$classname");
const QString ClassesKey = QStringLiteral("$classes");
const QString ObjectsListKey = QStringLiteral("NS.objects");
const QString KeysListKey = QStringLiteral("NS.keys");
const QString StringKey = QStringLiteral("NS.string");
const QString DataKey = QStringLiteral("NS.data");

// The public functions default their error pointer to null, so a caller that does not want the
// reason simply loses it here.
void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// Both directions share this list: the encoder writes these types inline in an object's record,
// and the decoder accepts them there without a reference. A numeric type that is not listed, such
// as a char, ends in the "no archived form" error of Encoder::reference().
bool isScalar(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// A field key as the record holds it: keys of the archive's own start with "$", so a field whose
// name does gets one more in front.
QString escapedKey(const QString& key)
{
    // A field named "$class" is stored as "$$class", so it cannot overwrite the record's own class
    // entry. Decoder::object() takes the extra "$" off again.
    return key.startsWith(u'$') ? u'$' + key : key;
}

QVariant uid(qsizetype index)
{
    return QVariant::fromValue(PlistUid{quint64(index)});
}

// Flattens a value tree into one list by depth-first recursion: reference() chooses the form, and
// the container methods call it back for their children. The state builds up over a single
// archive, so each archive needs a new Encoder. After a failure the list may still hold unfilled
// slots, so objects is only usable when reference() returned a value.
class Encoder {
public:
    // Slot 0 is taken from the start because UID 0 means nil; real values therefore begin at 1.
    QVariantList objects{NullName};
    QString error;

    // The reference of value, archived once; nullopt (error set) when it has no archived form.
    std::optional<QVariant> reference(const QVariant& value, const QString& where, int depth)
    {
        // The root is at depth 0, so a value at depth 512 still passes and one at 513 is refused.
        // The decoder counts levels the same way, so a tree accepted here is not too deep to read
        // back.
        if (depth > MaxDepth) {
            error = QStringLiteral("%1 is nested deeper than %2 levels").arg(where).arg(MaxDepth);
            return std::nullopt;
        }
        const int type = value.typeId();
        // Nil takes no slot of its own; it is just a reference to slot 0. A string that is empty
        // but not null goes on and is stored as a string.
        if (!value.isValid() || (type == QMetaType::QString && value.toString().isNull()))
            return uid(0);
        // The wrapper only matters to object(), which would otherwise store the number inline.
        // Once here it is dropped, and the number takes a slot like any other value, at the same
        // depth.
        if (type == qMetaTypeId<Number>())
            return reference(value.value<Number>().value, where, depth);
        // Equal values are not merged: the same string met twice takes two slots. A float is
        // widened so that reals enter the tree as doubles.
        if (type == QMetaType::QString || type == QMetaType::QByteArray || isScalar(value))
            return append(type == QMetaType::Float ? QVariant(value.toDouble()) : value);
        if (type == QMetaType::QStringList || type == QMetaType::QVariantList)
            return array(value.toList(), where, depth);
        if (type == QMetaType::QVariantMap)
            return dictionary(value.toMap(), where, depth);
        if (type == qMetaTypeId<Object>())
            return object(value.value<Object>(), where, depth);
        // The path built up in where makes the reason useful, for example "root.items[2]". A type
        // without a name gets a fixed text, since typeName() may be null.
        error = QStringLiteral("%1 holds a %2, which has no archived form")
                    .arg(where, QString::fromLatin1(value.typeName() ? value.typeName() : "invalid value"));
        return std::nullopt;
    }

private:
    QHash<QStringList, qsizetype> m_classRecords; // by class chain: the class first, then its superclasses

    QVariant append(const QVariant& value)
    {
        // The append must come before the index is taken: with only "$null" in the list, the first
        // value makes the size 2 and gets UID 1.
        objects.append(value);
        return uid(objects.size() - 1);
    }

    // One class record per class chain: two objects of one class name whose chains differ (a
    // damaged or hand-made archive) keep each its own, so each reads back as it was.
    QVariant classReference(const QString& name, const QStringList& superclasses)
    {
        const QStringList classes = QStringList{name} + superclasses;
        const auto found = m_classRecords.constFind(classes);
        if (found != m_classRecords.constEnd())
            return uid(*found);
        // The chain stored under "$classes" begins with the class itself, as Decoder::classOf()
        // expects to find it. The record is the last entry right after append(), so size() - 1 is
        // the index to remember for later objects of the same chain.
        const QVariant ref = append(QVariantMap{{ClassNameKey, name}, {ClassesKey, classes}});
        m_classRecords.insert(classes, objects.size() - 1);
        return ref;
    }

    // The array claims its slot before its elements, then fills it in last. As a root, ["a", "b"]
    // gives slot 1 for the array, 2 and 3 for the strings and 4 for the class record, so slot 1
    // ends up with class UID 4 and objects [2, 3].
    std::optional<QVariant> array(const QVariantList& items, const QString& where, int depth)
    {
        // The slot is remembered by index, not by C++ reference, because the appends made for the
        // children can move the list's storage.
        const qsizetype at = objects.size();
        objects.append(QVariant());
        QVariantList refs;
        refs.reserve(items.size());
        for (qsizetype i = 0; i < items.size(); ++i) {
            const auto ref = reference(items.at(i), QStringLiteral("%1[%2]").arg(where).arg(i), depth + 1);
            if (!ref)
                return std::nullopt;
            refs.append(*ref);
        }
        const QVariant cls = classReference(QStringLiteral("NSArray"), {QStringLiteral("NSObject")});
        objects[at] = QVariantMap{{ClassKey, cls}, {ObjectsListKey, refs}};
        return uid(at);
    }

    std::optional<QVariant> dictionary(const QVariantMap& map, const QString& where, int depth)
    {
        const qsizetype at = objects.size();
        objects.append(QVariant());
        QVariantList keys;
        QVariantList values;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            // The value is archived before its key. As a root, {"k": 7} gives slot 1 for the
            // dictionary, 2 for the number, 3 for the key and 4 for the class record.
            const auto value = reference(it.value(), QStringLiteral("%1[\"%2\"]").arg(where, it.key()), depth + 1);
            if (!value)
                return std::nullopt;
            // Keys skip reference() because it would turn a null string into nil, which the
            // decoder refuses as a key. The two lists grow together, so entry i of one belongs to
            // entry i of the other.
            keys.append(append(it.key()));
            values.append(*value);
        }
        const QVariant cls = classReference(QStringLiteral("NSDictionary"), {QStringLiteral("NSObject")});
        objects[at] = QVariantMap{{ClassKey, cls}, {KeysListKey, keys}, {ObjectsListKey, values}};
        return uid(at);
    }

    std::optional<QVariant> object(const Object& object, const QString& where, int depth)
    {
        // The decoder refuses a class record with an empty name, so such an object is stopped here
        // instead of producing an archive that cannot be read back.
        if (object.className.isEmpty()) {
            error = QStringLiteral("%1 is an object without a class name").arg(where);
            return std::nullopt;
        }
        const qsizetype at = objects.size();
        objects.append(QVariant());
        QVariantMap record;
        for (auto it = object.fields.constBegin(); it != object.fields.constEnd(); ++it) {
            const QString key = escapedKey(it.key());
            // A Number is not scalar, so it falls through to reference() and gets a slot of its
            // own. A nil field is kept as a reference to 0 and reads back as a present field with
            // an invalid value, not as a missing one.
            if (isScalar(it.value())) {
                record.insert(key, it->typeId() == QMetaType::Float ? QVariant(it->toDouble()) : *it);
                continue;
            }
            const auto ref = reference(it.value(), QStringLiteral("%1.%2").arg(where, it.key()), depth + 1);
            if (!ref)
                return std::nullopt;
            record.insert(key, *ref);
        }
        // No field can clash with this entry, since escaping leaves every field name that starts
        // with "$" with at least two of them.
        record.insert(ClassKey, classReference(object.className, object.superclasses));
        objects[at] = record;
        return uid(at);
    }
};

// A string read from the file is never the null string, which stands for nil.
QVariant nonNull(const QVariant& value)
{
    // If a null string were let through, encoding the tree again would turn it into nil, because
    // Encoder::reference() maps null strings to UID 0.
    if (value.typeId() == QMetaType::QString && value.toString().isNull())
        return QString(QLatin1StringView(""));
    return value;
}

bool isUid(const QVariant& value)
{
    return value.typeId() == qMetaTypeId<PlistUid>();
}

// Rebuilds the tree from a reference downwards: resolve() checks the reference and decodeObject()
// picks the form, calling resolve() again for nested references. The list is held by reference, so
// it must outlive the decoder.
class Decoder {
public:
    explicit Decoder(const QVariantList& objects)
        : m_objects(objects)
    {
    }
    QString error;

    std::optional<QVariant> resolve(const QVariant& reference, int depth)
    {
        if (!isUid(reference))
            return fail(QStringLiteral("a reference is not a UID"));
        // The index stays unsigned until it has passed the range check; narrowing it to qsizetype
        // first could make a huge UID negative. With 5 objects, 0 to 4 pass.
        const quint64 index = reference.value<PlistUid>().value;
        if (index >= quint64(m_objects.size()))
            return fail(QStringLiteral("reference %1 is outside the %2 archived objects").arg(index).arg(m_objects.size()));
        // Index 0 gives nil whatever slot 0 holds. The result is a set optional with an invalid
        // value, which callers must keep apart from nullopt, the failure.
        if (index == 0)
            return QVariant();
        // This comes before the depth check because a finished value needs no further recursion,
        // and an object shared by many records is not decoded again for each of them.
        if (const auto done = m_done.constFind(index); done != m_done.constEnd())
            return *done;
        if (depth > MaxDepth)
            return fail(QStringLiteral("objects are nested deeper than %1 levels").arg(MaxDepth));
        // Only the objects on the path from the root to this one are open. Two siblings may share
        // an object, since its index left the set when its first decoding ended; a list that holds
        // itself is met while still open and fails.
        if (m_open.contains(index))
            return fail(QStringLiteral("object %1 contains itself").arg(index));
        m_open.insert(index);
        std::optional<QVariant> value = decodeObject(m_objects.at(qsizetype(index)), depth);
        m_open.remove(index);
        // Failures need no entry: every caller passes nullopt straight up, so the first one ends
        // the whole decoding.
        if (value)
            m_done.insert(index, *value);
        return value;
    }

private:
    const QVariantList& m_objects;
    QSet<quint64> m_open;            // objects being decoded: meeting one again is a cycle
    QHash<quint64, QVariant> m_done; // decoded once, shared by every reference

    // The first reason is kept, being the closest to the damage. Returning nullopt_t lets methods
    // with different optional types all write "return fail(...)".
    std::nullopt_t fail(const QString& text)
    {
        if (error.isEmpty())
            error = text;
        return std::nullopt;
    }

    std::optional<QVariant> decodeObject(const QVariant& stored, int depth)
    {
        if (stored.typeId() != QMetaType::QVariantMap)
        {
            // A UID or a list has meaning only inside a record. Other plain values, such as
            // strings, numbers and data, are the decoded result as they stand.
            if (isUid(stored) || stored.typeId() == QMetaType::QVariantList)
                return fail(QStringLiteral("an archived object is a bare %1").arg(QString::fromLatin1(stored.typeName())));
            return nonNull(stored);
        }
        const QVariantMap record = stored.toMap();
        const std::optional<QStringList> classes = classOf(record.value(ClassKey));
        if (!classes)
            return std::nullopt;
        // first() is valid because classOf() puts the name in every chain it returns. Only that
        // name picks the form: a class "Foo" with NSArray among its superclasses is read as an
        // Object. Sets become plain lists, so encoding one again writes an NSArray.
        const QString& name = classes->first();
        if (name == u"NSArray" || name == u"NSMutableArray" || name == u"NSSet" || name == u"NSMutableSet"
            || name == u"NSOrderedSet" || name == u"NSMutableOrderedSet")
            return list(record.value(ObjectsListKey), depth);
        if (name == u"NSDictionary" || name == u"NSMutableDictionary")
            return dictionary(record, depth);
        // A record without the content key yields an invalid value here, which wrapped() rejects
        // by its type.
        if (name == u"NSString" || name == u"NSMutableString")
            return wrapped(nonNull(record.value(StringKey)), QMetaType::QString, name);
        if (name == u"NSData" || name == u"NSMutableData")
            return wrapped(record.value(DataKey), QMetaType::QByteArray, name);
        return object(record, *classes, depth);
    }

    // The class chain of a "$class" reference: the name first.
    std::optional<QStringList> classOf(const QVariant& reference)
    {
        if (!isUid(reference))
            return fail(QStringLiteral("an archived record has no class"));
        const quint64 index = reference.value<PlistUid>().value;
        if (index == 0 || index >= quint64(m_objects.size()))
            return fail(QStringLiteral("a class reference is out of range"));
        // The class record is read directly and not through resolve(), because it has no "$class"
        // of its own and decodeObject() would refuse it. toMap() gives an empty map for any other
        // type, so the name can be looked up before the type is checked.
        const QVariant stored = m_objects.at(qsizetype(index));
        const QVariant name = stored.toMap().value(ClassNameKey);
        if (stored.typeId() != QMetaType::QVariantMap || name.typeId() != QMetaType::QString || name.toString().isEmpty())
            return fail(QStringLiteral("a class record has no class name"));
        QStringList chain{name.toString()};
        // The name usually leads "$classes" too, so it is skipped there: "Foo" with ["Foo",
        // "NSObject"] gives the chain Foo, NSObject. Entries that are not strings are ignored, and
        // a missing list leaves just the name.
        for (const QVariant& entry : stored.toMap().value(ClassesKey).toList()) {
            if (entry.typeId() == QMetaType::QString && entry.toString() != chain.first())
                chain.append(entry.toString());
        }
        return chain;
    }

    std::optional<QVariant> list(const QVariant& references, int depth)
    {
        if (references.typeId() != QMetaType::QVariantList)
            return fail(QStringLiteral("an array has no list of objects"));
        QVariantList out;
        const QVariantList refs = references.toList();
        out.reserve(refs.size());
        for (const QVariant& ref : refs) {
            const auto value = resolve(ref, depth + 1);
            if (!value)
                return std::nullopt;
            // Nil elements stay in the list as invalid values, so positions hold and dictionary()
            // can still pair keys with values.
            out.append(*value);
        }
        return QVariant(out);
    }

    std::optional<QVariant> dictionary(const QVariantMap& record, int depth)
    {
        const std::optional<QVariant> keys = list(record.value(KeysListKey), depth);
        if (!keys)
            return std::nullopt;
        const std::optional<QVariant> values = list(record.value(ObjectsListKey), depth);
        if (!values)
            return std::nullopt;
        const QVariantList keyList = keys->toList();
        const QVariantList valueList = values->toList();
        if (keyList.size() != valueList.size())
            return fail(QStringLiteral("a dictionary has %1 keys for %2 values").arg(keyList.size()).arg(valueList.size()));
        QVariantMap out;
        for (qsizetype i = 0; i < keyList.size(); ++i) {
            // Pairs go by position, so the sizes were compared first. A nil key is refused here
            // too, having no string type; of two equal keys the later value replaces the earlier.
            if (keyList.at(i).typeId() != QMetaType::QString)
                return fail(QStringLiteral("a dictionary key is not a string"));
            out.insert(keyList.at(i).toString(), valueList.at(i));
        }
        return QVariant(out);
    }

    std::optional<QVariant> wrapped(const QVariant& value, int type, const QString& name)
    {
        if (value.typeId() != type)
            return fail(QStringLiteral("an archived %1 has no content").arg(name));
        return value;
    }

    std::optional<QVariant> object(const QVariantMap& record, const QStringList& classes, int depth)
    {
        Object out;
        out.className = classes.first();
        out.superclasses = classes.mid(1);
        for (auto it = record.constBegin(); it != record.constEnd(); ++it) {
            QString key = it.key();
            // The double "$" has to be tested first, or escaped fields would be skipped with the
            // archive's own entries: "$$ref" becomes the field "$ref", while "$class" is left out
            // because classOf() has already used it.
            if (key.startsWith(QStringLiteral("$$")))
                key.remove(0, 1);
            else if (key.startsWith(u'$'))
                continue;
            if (isUid(it.value())) {
                const auto value = resolve(it.value(), depth + 1);
                if (!value)
                    return std::nullopt;
                out.fields.insert(key, *value);
            } else if (isScalar(it.value()) || it->typeId() == QMetaType::QString || it->typeId() == QMetaType::QByteArray) {
                // Strings and data are accepted inline although this encoder writes them as
                // references. A list or map placed directly in a field is refused.
                out.fields.insert(key, nonNull(it.value()));
            } else {
                return fail(QStringLiteral("field \"%1\" of a %2 has an unexpected form").arg(key, out.className));
            }
        }
        return QVariant::fromValue(out);
    }
};

} // namespace

std::optional<QVariant> encode(const QVariant& root, QString* error)
{
    Encoder encoder;
    // The root claims the first free slot, so "$top" points at UID 1, or at UID 0 for a nil root.
    const std::optional<QVariant> top = encoder.reference(root, QStringLiteral("root"), 0);
    if (!top) {
        setError(error, encoder.error);
        return std::nullopt;
    }
    return QVariantMap{{ArchiverKey, ArchiverName},
                       {VersionKey, ArchiveVersion},
                       {ObjectsKey, encoder.objects},
                       {TopKey, QVariantMap{{RootKey, *top}}}};
}

std::optional<QVariant> decode(const QVariant& archive, QString* error)
{
    const QVariantMap map = archive.toMap();
    // The type is checked as well as the text, because toString() also converts values that are
    // not strings.
    if (archive.typeId() != QMetaType::QVariantMap || map.value(ArchiverKey).toString() != ArchiverName
        || map.value(ArchiverKey).typeId() != QMetaType::QString) {
        setError(error, QStringLiteral("not a keyed archive"));
        return std::nullopt;
    }
    const QVariant objects = map.value(ObjectsKey);
    const QVariant top = map.value(TopKey);
    if (objects.typeId() != QMetaType::QVariantList || objects.toList().isEmpty()
        || top.typeId() != QMetaType::QVariantMap || !top.toMap().contains(RootKey)) {
        setError(error, QStringLiteral("the archive has no objects or no root"));
        return std::nullopt;
    }
    // The list needs a name of its own: the decoder keeps a reference to it, and a temporary would
    // be gone before resolve() runs.
    const QVariantList list = objects.toList();
    Decoder decoder(list);
    // A nil root succeeds with an invalid QVariant, so callers must test the optional, not the
    // value inside, to detect failure.
    std::optional<QVariant> root = decoder.resolve(top.toMap().value(RootKey), 0);
    if (!root)
        setError(error, decoder.error);
    return root;
}

std::optional<QVariant> fromData(const QByteArray& data, QString* error)
{
    const std::optional<QVariant> plist = PropertyList::fromData(data, error);
    if (!plist)
        return std::nullopt;
    return decode(*plist, error);
}

std::optional<QVariant> readFile(const QString& path, QString* error)
{
    const std::optional<QVariant> plist = PropertyList::readFile(path, error);
    if (!plist)
        return std::nullopt;
    return decode(*plist, error);
}

bool writeFile(const QString& path, const QVariant& root, QString* error)
{
    // Encoding finishes before the file is touched, so a value without an archived form leaves an
    // existing file as it was.
    const std::optional<QVariant> archive = encode(root, error);
    return archive && PropertyList::writeBinaryFile(path, *archive, error);
}

} // namespace KeyedArchive
