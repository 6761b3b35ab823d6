// KeyedArchive: the archiver's layout as Python's plistlib reads it, archives built by Python read
// back, round trips of every value kind, and damaged archives refused with a reason, never a
// crash or a hang.
#include "KeyedArchive.h"
#include "PropertyList.h"
#include "PythonTools.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using KeyedArchive::Number;
using KeyedArchive::Object;

// Wraps the index as a PlistUid rather than a bare integer, because the decoder tells the two
// apart: the "root is not a UID" case below passes a plain 1 and must be refused.
QVariant uidValue(quint64 index)
{
    return QVariant::fromValue(PlistUid{index});
}

// An archive tree around objects with the root at rootIndex.
QVariantMap archiveOf(const QVariantList& objects, quint64 rootIndex)
{
    // UIDs are positions in $objects, so the order of the list passed in matters. Callers put
    // "$null" at index 0, which leaves 1 as the first real object. rootIndex is not checked here,
    // which lets a case ask for root 9 in a list of two.
    return {{"$archiver", "NSKeyedArchiver"}, {"$version", 100000}, {"$objects", objects},
            {"$top", QVariantMap{{"root", uidValue(rootIndex)}}}};
}

// A class record is an ordinary entry of $objects, reached through the "$class" UID of its
// instances. The chain starts with the class itself and ends with NSObject.
QVariantMap classRecord(const QString& name)
{
    return {{"$classname", name}, {"$classes", QStringList{name, "NSObject"}}};
}

// The shared sample for the layout test and the round trip, with a field for each way a value can
// be stored. superclasses keeps its default, which both tests expect to come out as NSObject
// alone.
Object widget()
{
    Object object;
    object.className = QStringLiteral("Widget");
    // Bytes needs its explicit length of 3, since the data starts with a zero byte that would end
    // a C string at once. "$odd" begins like the archiver's own keys, such as "$class", so it must
    // be escaped in the record, while "$k" is a dictionary key inside Table.
    object.fields = {
        {"Count", 7},                              // inline
        {"Flag", true},                            // inline
        {"Ratio", 0.25},                           // inline
        {"Boxed", QVariant::fromValue(Number{42})}, // a number object
        {"Name", QStringLiteral("wïdget 😀")},
        {"Nothing", QVariant()},
        {"$odd", QStringLiteral("dollar key")},
        {"Bytes", QByteArray("\x00\x01\xff", 3)},
        {"Items", QVariantList{QStringLiteral("a"), qlonglong(-3), false, QVariantList{}, QVariantMap{}}},
        {"Table", QVariantMap{{"k", QVariantList{QStringLiteral("x"), 1.5}}, {"$k", QStringLiteral("y")}}},
    };
    return object;
}

TEST(KeyedArchive, WritesTheArchiverLayoutThatPythonReads)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.plist");
    const QVariantList root{QVariantMap{{"Version", "1.0"}}, QVariant::fromValue(widget()), QVariant::fromValue(widget())};
    QString error;
    // Writing is checked before the skip below, so a machine without Python still covers this
    // much.
    ASSERT_TRUE(KeyedArchive::writeFile(path, root, &error)) << error.toStdString();
    if (!hasPython())
        GTEST_SKIP() << "python3 is not installed";

    // Python follows the references itself and reports what it found.
    const QByteArray out = runPython(QStringLiteral(R"PY(
import json, plistlib, sys
with open(sys.argv[1], "rb") as f:
    head = f.read(8)
    f.seek(0)
    a = plistlib.load(f)
objs = a["$objects"]
def resolve(u):
    o = objs[u.data]
    if isinstance(o, dict) and "$class" in o:
        cls = objs[o["$class"].data]
        name = cls["$classname"]
        if name == "NSArray":
            return {"class": name, "chain": cls["$classes"], "items": [resolve(x) for x in o["NS.objects"]]}
        if name == "NSDictionary":
            return {"class": name, "chain": cls["$classes"],
                    "items": {objs[k.data]: resolve(v) for k, v in zip(o["NS.keys"], o["NS.objects"])}}
        fields = {}
        for k, v in o.items():
            if k == "$class":
                continue
            if isinstance(v, plistlib.UID):
                fields[k] = {"ref": resolve(v)}
            elif isinstance(v, bytes):
                fields[k] = {"inline": v.hex()}
            else:
                fields[k] = {"inline": v, "type": type(v).__name__}
        return {"class": name, "chain": cls["$classes"], "fields": fields}
    if o == "$null":
        return None
    if isinstance(o, bytes):
        return o.hex()
    return {"value": o, "type": type(o).__name__}
print(json.dumps({"magic": head.decode("latin-1"), "archiver": a["$archiver"], "version": a["$version"],
                  "null": objs[0], "root": resolve(a["$top"]["root"])}))
)PY"), {path});
    // Output that is not a JSON object gives an empty one here; the lookups below then yield
    // undefined values and the expectations fail instead of crashing.
    const QJsonObject found = QJsonDocument::fromJson(out).object();
    // plistlib also loads XML property lists, so only the first eight bytes prove that the file is
    // binary.
    EXPECT_EQ(found["magic"].toString(), "bplist00");
    EXPECT_EQ(found["archiver"].toString(), "NSKeyedArchiver");
    EXPECT_EQ(found["version"].toInt(), 100000);
    EXPECT_EQ(found["null"].toString(), "$null");
    const QJsonObject rootArray = found["root"].toObject();
    EXPECT_EQ(rootArray["class"].toString(), "NSArray");
    EXPECT_EQ(rootArray["chain"].toArray(), (QJsonArray{"NSArray", "NSObject"}));
    const QJsonArray items = rootArray["items"].toArray();
    // The checks below pick items by position, so a wrong count ends the test here.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]["class"].toString(), "NSDictionary");
    EXPECT_EQ(items[0]["items"]["Version"]["value"].toString(), "1.0");

    const QJsonObject w = items[1].toObject();
    EXPECT_EQ(w["class"].toString(), "Widget");
    EXPECT_EQ(w["chain"].toArray(), (QJsonArray{"Widget", "NSObject"}));
    const QJsonObject f = w["fields"].toObject();
    // Scalars inline in the record, with their property-list types.
    EXPECT_EQ(f["Count"]["inline"].toInt(), 7);
    // The type name is compared as well as the value because a property list keeps true and 1, or
    // 1 and 1.0, apart, and a conversion in Qt would hide a mix-up.
    EXPECT_EQ(f["Count"]["type"].toString(), "int");
    EXPECT_EQ(f["Flag"]["type"].toString(), "bool");
    EXPECT_EQ(f["Ratio"]["type"].toString(), "float");
    // Everything else a reference.
    EXPECT_EQ(f["Boxed"]["ref"]["value"].toInt(), 42);
    // Boxed and Count are both plain integers to Python; the difference is that 42 is an object of
    // its own reached by a UID, while 7 sits in the record.
    EXPECT_EQ(f["Boxed"]["ref"]["type"].toString(), "int");
    EXPECT_EQ(f["Name"]["ref"]["value"].toString(), QStringLiteral("wïdget 😀"));
    // The script turns "$null" into a JSON null. A field that was left out would be undefined, not
    // null, and would fail here.
    EXPECT_TRUE(f["Nothing"]["ref"].isNull());
    // The writer doubles the leading dollar sign, so "$odd" is stored as "$$odd" and cannot clash
    // with a key such as "$class".
    EXPECT_EQ(f["$$odd"]["ref"]["value"].toString(), "dollar key");
    EXPECT_EQ(f["Bytes"]["ref"].toString(), "0001ff");
    EXPECT_EQ(f["Items"]["ref"]["class"].toString(), "NSArray");
    // Unlike a record's fields, array elements are references even when they are scalars; element
    // 2 is the false from widget(), and it must still be a boolean.
    EXPECT_EQ(f["Items"]["ref"]["items"][2]["type"].toString(), "bool");
    EXPECT_EQ(f["Table"]["ref"]["class"].toString(), "NSDictionary");
}

TEST(KeyedArchive, ReadsBackWhatItWrote)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.plist");
    // The last two strings differ only in being null and empty: the first must come back as nil,
    // the second as a string.
    const QVariantList root{QVariant::fromValue(widget()), QStringList{"p", "q"}, QString(), QString("")};
    ASSERT_TRUE(KeyedArchive::writeFile(path, root));
    QString error;
    const std::optional<QVariant> read = KeyedArchive::readFile(path, &error);
    ASSERT_TRUE(read) << error.toStdString();
    const QVariantList list = read->toList();
    ASSERT_EQ(list.size(), 4);
    // Checked before value<Object>(), which would quietly give a default Object for any other
    // type.
    ASSERT_EQ(list[0].typeId(), qMetaTypeId<Object>());
    const Object w = list[0].value<Object>();
    EXPECT_EQ(w.className, "Widget");
    // The stored chain is Widget, NSObject; reading splits it, so superclasses leaves out the
    // class's own name.
    EXPECT_EQ(w.superclasses, QStringList{"NSObject"});
    const Object expected = widget();
    for (auto it = expected.fields.constBegin(); it != expected.fields.constEnd(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        ASSERT_TRUE(w.fields.contains(it.key()));
        // Number only asks the writer for a separate number object. It reads back as the plain
        // number, so the expected value is unwrapped first: Number{42} is compared as 42.
        const QVariant want = it->typeId() == qMetaTypeId<Number>() ? it->value<Number>().value : *it;
        // Comparing text lets an integer come back in another width. Lists and maps have no text
        // form, and bytes such as 0xff do not survive the conversion to text, so those are
        // compared whole below.
        EXPECT_EQ(w.fields.value(it.key()).toString(), want.toString());
        if (want.typeId() == QMetaType::QVariantList || want.typeId() == QMetaType::QVariantMap
            || want.typeId() == QMetaType::QByteArray)
            EXPECT_EQ(w.fields.value(it.key()), want);
    }
    EXPECT_EQ(w.fields.value("Count").toInt(), 7);
    // The text comparison above would also accept the string "true", so the type is checked on its
    // own.
    EXPECT_EQ(w.fields.value("Flag").typeId(), QMetaType::Bool);
    EXPECT_DOUBLE_EQ(w.fields.value("Ratio").toDouble(), 0.25);
    // value() gives an invalid variant for a missing key too; the contains() check in the loop is
    // what proves that the field is there.
    EXPECT_FALSE(w.fields.value("Nothing").isValid());
    EXPECT_EQ(list[1], QVariant(QVariantList{"p", "q"}));
    EXPECT_FALSE(list[2].isValid()); // a null string is nil
    EXPECT_EQ(list[3], QVariant(QString("")));
}

// Root object 1 refers to 3, 3, 4 and 6: the string "shared" twice, a dictionary whose key is that
// same string and whose value is object 7, the number 5, and a record holding its text inline
// under "NS.string". The mutable classes must decode to the same plain values as the immutable
// ones.
TEST(KeyedArchive, ReadsArchivesPythonBuiltWithMutableClassesAndSharedObjects)
{
    if (!hasPython())
        GTEST_SKIP() << "python3 is not installed";
    QTemporaryDir dir;
    const QString path = dir.filePath("py.plist");
    // The same string object referred to twice, mutable containers and a wrapped string.
    runPython(QStringLiteral(R"PY(
import plistlib, sys
U = plistlib.UID
objs = ["$null",
        {"$class": U(2), "NS.objects": [U(3), U(3), U(4), U(6)]},
        {"$classname": "NSMutableArray", "$classes": ["NSMutableArray", "NSArray", "NSObject"]},
        "shared",
        {"$class": U(5), "NS.keys": [U(3)], "NS.objects": [U(7)]},
        {"$classname": "NSMutableDictionary", "$classes": ["NSMutableDictionary", "NSDictionary", "NSObject"]},
        {"$class": U(8), "NS.string": "mutable text"},
        5,
        {"$classname": "NSMutableString", "$classes": ["NSMutableString", "NSString", "NSObject"]}]
a = {"$archiver": "NSKeyedArchiver", "$version": 100000, "$objects": objs, "$top": {"root": U(1)}}
with open(sys.argv[1], "wb") as f:
    plistlib.dump(a, f, fmt=plistlib.FMT_BINARY)
)PY"), {path});
    QString error;
    const std::optional<QVariant> read = KeyedArchive::readFile(path, &error);
    ASSERT_TRUE(read) << error.toStdString();
    EXPECT_EQ(*read, QVariant(QVariantList{"shared", "shared", QVariantMap{{"shared", 5}}, "mutable text"}));
}

// Returns an empty array when the tree cannot be written. The damaged-archive loop asserts that it
// is not empty, so a failed conversion cannot pass for a refusal by the reader.
QByteArray binary(const QVariant& tree)
{
    return PropertyList::toBinary(tree).value_or(QByteArray());
}

TEST(KeyedArchive, RefusesDamagedArchivesWithAReason)
{
    const QVariantMap arrayClass = classRecord("NSArray");
    const QVariantMap dictClass = classRecord("NSDictionary");
    // Arrays inside arrays, deeper than the limit (each refers to the next, the last is empty).
    const int levels = KeyedArchive::MaxDepth + 10;
    QVariantList deep{"$null", arrayClass};
    for (int i = 0; i < levels; ++i) {
        // Indexes 0 and 1 are taken, so array i sits at i + 2 and points to i + 3. With three
        // levels the arrays are objects 2, 3 and 4: 2 refers to 3, 3 to 4, and 4 is empty. The
        // root is therefore 2.
        const QVariantList next = i + 1 < levels ? QVariantList{uidValue(i + 3)} : QVariantList{};
        deep.append(QVariantMap{{"$class", uidValue(1)}, {"NS.objects", next}});
    }
    QVariantMap rootNotUid = archiveOf({"$null", "x"}, 1);
    // Replaces the UID 1 with the integer 1: the index is valid and only the type is wrong.
    rootNotUid.insert("$top", QVariantMap{{"root", 1}});

    // In the record cases object 1 is the root and UID 2 usually names its class record, so moving
    // an entry means renumbering the UIDs. The object cycle runs 1, 3, 1, with both nodes sharing
    // class record 2.
    const struct {
        const char* name;
        QVariant tree;
    } cases[] = {
        {"not a dictionary", QVariantList{1, 2}},
        {"another archiver", QVariantMap{{"$archiver", "Other"}, {"$objects", QVariantList{"$null"}}}},
        {"no objects", QVariantMap{{"$archiver", "NSKeyedArchiver"}, {"$top", QVariantMap{{"root", uidValue(0)}}}}},
        {"no root", QVariantMap{{"$archiver", "NSKeyedArchiver"}, {"$objects", QVariantList{"$null"}}, {"$top", QVariantMap{}}}},
        {"root is not a UID", rootNotUid},
        {"root out of range", archiveOf({"$null", "x"}, 9)},
        {"array holding itself", archiveOf({"$null", QVariantMap{{"$class", uidValue(2)}, {"NS.objects", QVariantList{uidValue(1)}}}, arrayClass}, 1)},
        {"cycle through an object", archiveOf({"$null", QVariantMap{{"$class", uidValue(2)}, {"next", uidValue(3)}}, classRecord("Node"),
                                               QVariantMap{{"$class", uidValue(2)}, {"next", uidValue(1)}}}, 1)},
        {"element out of range", archiveOf({"$null", QVariantMap{{"$class", uidValue(2)}, {"NS.objects", QVariantList{uidValue(77)}}}, arrayClass}, 1)},
        {"element not a UID", archiveOf({"$null", QVariantMap{{"$class", uidValue(2)}, {"NS.objects", QVariantList{"inline"}}}, arrayClass}, 1)},
        {"array without objects", archiveOf({"$null", QVariantMap{{"$class", uidValue(2)}, {"NS.objects", "x"}}, arrayClass}, 1)},
        {"record without class", archiveOf({"$null", QVariantMap{{"x", 1}}}, 1)},
        {"class is not a record", archiveOf({"$null", QVariantMap{{"$class", uidValue(1)}}}, 1)},
        {"class reference to nil", archiveOf({"$null", QVariantMap{{"$class", uidValue(0)}}}, 1)},
        {"class out of range", archiveOf({"$null", QVariantMap{{"$class", uidValue(5)}}}, 1)},
        {"keys and values differ", archiveOf({"$null", QVariantMap{{"$class", uidValue(2)}, {"NS.keys", QVariantList{uidValue(3)}}, {"NS.objects", QVariantList{}}}, dictClass, "k"}, 1)},
        {"key not a string", archiveOf({"$null", QVariantMap{{"$class", uidValue(2)}, {"NS.keys", QVariantList{uidValue(3)}}, {"NS.objects", QVariantList{uidValue(3)}}}, dictClass, 5}, 1)},
        {"string record without text", archiveOf({"$null", QVariantMap{{"$class", uidValue(2)}}, classRecord("NSMutableString")}, 1)},
        {"bare UID object", archiveOf({"$null", uidValue(0)}, 1)},
        {"bare array object", archiveOf({"$null", QVariantList{}}, 1)},
        {"field with a list inline", archiveOf({"$null", QVariantMap{{"$class", uidValue(2)}, {"f", QVariantList{uidValue(1)}}}, classRecord("Node")}, 1)},
        {"nested too deep", archiveOf(deep, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that a reason left by an earlier case cannot satisfy the
        // check for this one.
        QString error;
        EXPECT_FALSE(KeyedArchive::decode(c.tree, &error));
        EXPECT_FALSE(error.isEmpty());
        // The same through the property-list bytes.
        const QByteArray bytes = binary(c.tree);
        ASSERT_FALSE(bytes.isEmpty());
        EXPECT_FALSE(KeyedArchive::fromData(bytes, &error));
    }
    QString error;
    // A binary property list ends in a 32-byte trailer that locates everything else, so cutting
    // nine bytes off leaves it incomplete.
    EXPECT_FALSE(KeyedArchive::fromData(binary(archiveOf({"$null", "x"}, 1)).chopped(9), &error)) << "truncated";
    EXPECT_FALSE(error.isEmpty());
}

TEST(KeyedArchive, SharedReferencesAreDecodedOnce)
{
    // Each level refers twice to the next: 80 levels would be 2^80 visits if shared objects were
    // decoded anew at every reference.
    const int levels = 80;
    QVariantList objects{"$null", classRecord("NSArray")};
    for (int i = 0; i < levels; ++i) {
        // The arrays fill indexes 2 to 81. For i = 78 the next is 81; for i = 79 it would be 82,
        // past the end, so the last array holds two references to "$null".
        const quint64 next = i + 3 < levels + 2 ? i + 3 : 0;
        objects.append(QVariantMap{{"$class", uidValue(1)}, {"NS.objects", QVariantList{uidValue(next), uidValue(next)}}});
    }
    QString error;
    const std::optional<QVariant> root = KeyedArchive::decode(archiveOf(objects, 2), &error);
    ASSERT_TRUE(root) << error.toStdString();
    QVariant node = *root;
    int depth = 0;
    // Follows the first element down; the nil inside the last array is not a list and ends the
    // walk, which gives a depth of 80.
    while (node.typeId() == QMetaType::QVariantList) {
        ASSERT_EQ(node.toList().size(), 2);
        node = node.toList().first();
        ++depth;
    }
    EXPECT_EQ(depth, levels);
}

TEST(KeyedArchive, ValuesWithoutAnArchivedFormAreRefusedByName)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.plist");
    // Puts a valid archive at the path first, so the refused write below has something it could
    // damage.
    ASSERT_TRUE(KeyedArchive::writeFile(path, QVariantList{"old"}));
    Object object;
    object.className = "Widget";
    object.fields = {{"Pointer", QVariant::fromValue(static_cast<void*>(nullptr))}};
    QString error;
    EXPECT_FALSE(KeyedArchive::writeFile(path, QVariantList{QVariant::fromValue(object)}, &error));
    // The reason names the path to the value: element 0 of the root list, then the field.
    EXPECT_TRUE(error.contains("root[0].Pointer")) << error.toStdString();
    // An Object whose className was never set cannot be given a class record, so encoding it is
    // refused.
    Object nameless;
    EXPECT_FALSE(KeyedArchive::encode(QVariant::fromValue(nameless), &error));
    // The old file is untouched.
    EXPECT_EQ(KeyedArchive::readFile(path).value_or(QVariant()), QVariant(QVariantList{"old"}));
}

} // namespace

// Two objects of one class name whose class chains differ (a hand-made or damaged archive) each
// read back with their own chain: the writer keeps a class record per chain, not per name.
TEST(KeyedArchive, ObjectsOfOneNameWithOtherChainsKeepTheirOwn)
{
    Object plain;
    plain.className = "Rule";
    // Drops the default superclass, leaving a chain of "Rule" alone.
    plain.superclasses.clear();
    Object derived;
    derived.className = "Rule";
    derived.superclasses = QStringList{"RuleBase", "NSObject"};
    // The plain object comes again after the derived one, so the third must find the first one's
    // class record and not the latest of that name. A writer that looked up by name alone would
    // give all three the same chain.
    const std::optional<QVariant> archive =
        KeyedArchive::encode(QVariantList{QVariant::fromValue(plain), QVariant::fromValue(derived), QVariant::fromValue(plain)});
    ASSERT_TRUE(archive);
    QString error;
    const std::optional<QVariant> read = KeyedArchive::decode(*archive, &error);
    ASSERT_TRUE(read) << error.toStdString();
    const QVariantList list = read->toList();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].value<Object>().superclasses, QStringList{});
    EXPECT_EQ(list[1].value<Object>().superclasses, (QStringList{"RuleBase", "NSObject"}));
    EXPECT_EQ(list[2].value<Object>().superclasses, QStringList{});
}
