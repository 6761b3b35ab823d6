// The value converter: a table of values through a real script engine and back, and through a real
// D-Bus round trip (a private dbus-daemon, an echo object on one connection called from another),
// keeping kinds, widths, nesting and empty lists.
#include "DBusPeer.h"
#include "PWConversion.h"
#include "QStringPrinting.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QJSEngine>
#include <gtest/gtest.h>

namespace {

// One value with what it should look like after a trip into the script engine and out again. An
// invalid back, written {}, means the value returns unchanged; a string list needs its own entry
// because it returns as a plain list of values.
struct ConversionCase {
    const char* what;
    QVariant value;
    QVariant back; // what comes back when it differs
};

QList<ConversionCase> conversionCases()
{
    const QVariantList nested{1, QVariantList{}, QVariantMap{{"k", QVariantList{}}}, QStringLiteral("x")};
    return {
        {"int", 5, {}},
        {"negative int", -7, {}},
        {"bool", true, {}},
        {"double", 2.5, {}},
        {"text with accents", QStringLiteral("héllo wörld"), {}},
        {"empty text", QString(), QString()},
        {"list in list keeps the empty list", nested, {}},
        {"empty list", QVariantList{}, {}},
        {"map", QVariantMap{{"a", 1}, {"b", QStringLiteral("two")}}, {}},
        {"string list", QStringList{"a", "b"}, QVariantList{"a", "b"}},
    };
}

TEST(PWConversionTest, ValuesGoThroughAScriptEngineAndComeBackTheSame)
{
    QJSEngine engine;
    for (const ConversionCase& c : conversionCases()) {
        const QJSValue script = PWConversion::toScriptValue(engine, c.value);
        // A QVariant that holds a null QString still counts as valid, so the back of the empty
        // text row is used here and not taken for a missing entry.
        const QVariant expected = c.back.isValid() ? c.back : c.value;
        EXPECT_EQ(PWConversion::fromScriptValue(script), expected) << c.what;
    }
    // What a script makes: whole numbers are ints, others doubles; null and undefined nothing.
    EXPECT_EQ(PWConversion::fromScriptValue(engine.evaluate(QStringLiteral("5"))).typeId(), QMetaType::Int);
    EXPECT_EQ(PWConversion::fromScriptValue(engine.evaluate(QStringLiteral("5.5"))).typeId(), QMetaType::Double);
    // 4294967296 is 2 to the power 32, too large for a 32-bit int, so this whole number comes back
    // as a double.
    EXPECT_EQ(PWConversion::fromScriptValue(engine.evaluate(QStringLiteral("4294967296"))).typeId(), QMetaType::Double);
    EXPECT_FALSE(PWConversion::fromScriptValue(engine.evaluate(QStringLiteral("undefined"))).isValid());
    EXPECT_FALSE(PWConversion::fromScriptValue(engine.evaluate(QStringLiteral("null"))).isValid());
    EXPECT_EQ(PWConversion::fromScriptValue(engine.evaluate(QStringLiteral("({a: [1, {}, []], b: true})"))),
              QVariant(QVariantMap{{"a", QVariantList{1, QVariantMap{}, QVariantList{}}}, {"b", true}}));
    // A script sees numbers, bools and arrays as its own kinds.
    engine.globalObject().setProperty(QStringLiteral("v"), PWConversion::toScriptValue(engine, QVariantList{5, true, QVariantList{}}));
    // The first two parts are strings, so + joins the rest as text: number, boolean, true and the
    // length 0.
    EXPECT_EQ(engine.evaluate(QStringLiteral("typeof v[0] + typeof v[1] + Array.isArray(v[2]) + v[2].length")).toString(),
              QStringLiteral("numberbooleantrue0"));
}

TEST(PWConversionTest, FourCharacterCodesAndEventIdentifiers)
{
    EXPECT_EQ(PWConversion::fourCharCode("misc"), 0x6d697363u);
    EXPECT_EQ(PWConversion::stringFromFourCharCode(PWConversion::fourCharCode("obj ")), QStringLiteral("obj "));
    bool ok = true;
    EXPECT_EQ(PWConversion::fourCharCodeFromString(QStringLiteral("idle"), &ok), PWConversion::fourCharCode("idle"));
    EXPECT_TRUE(ok);
    PWConversion::fourCharCodeFromString(QStringLiteral("toolong"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(PWConversion::eventIdentifier(1, 2),
              (QVariantMap{{"EventClass", 1u}, {"EventID", 2u}}));
}

// Answers on the server connection. The interface name given here has to match the one in the
// method call, and the slot is reached through ExportAllSlots.
class PWConversionEcho : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.Korvane.Quor.Test")
public Q_SLOTS:
    // QtDBus sends the return value first and a non-const reference parameter after it, so the
    // reply carries the value at 0 and the signature at 1.
    QDBusVariant echo(const QDBusVariant& value, QString& signature)
    {
        // A container may arrive still packed as a QDBusArgument, which knows its own signature;
        // for other types the signature is looked up from the meta type.
        signature = value.variant().userType() == qMetaTypeId<QDBusArgument>()
            ? value.variant().value<QDBusArgument>().currentSignature()
            : QString::fromLatin1(QDBusMetaType::typeToSignature(QMetaType(value.variant().userType())));
        return value;
    }
};

TEST(PWConversionTest, ValuesGoThroughDBusAndComeBackWithTheirWireTypes)
{
    DBusPeer bus;
    QString why;
    if (!bus.start(&why))
        GTEST_SKIP() << why.toStdString();
    QDBusConnection server = QDBusConnection::connectToBus(bus.address(), QStringLiteral("conversion-server"));
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("conversion-client"));
    ASSERT_TRUE(server.isConnected() && client.isConnected());
    PWConversionEcho echo;
    ASSERT_TRUE(server.registerObject(QStringLiteral("/echo"), &echo, QDBusConnection::ExportAllSlots));

    struct WireCase {
        QVariant value;
        const char* signature;
    };
    // The signature is the one seen inside the variant at the receiving end. 1 shifted left by 40
    // does not fit in 32 bits and so needs x; 5 and 5u check that signedness survives.
    const QList<WireCase> cases{
        {5, "i"},
        {5u, "u"},
        {qlonglong(1) << 40, "x"},
        {2.5, "d"},
        {true, "b"},
        {QStringLiteral("text"), "s"},
        {QStringList{"a", "b"}, "as"},
        {QVariantList{1, QStringLiteral("x"), QVariantList{}}, "av"},
        {QVariantMap{{"a", 1}, {"list", QVariantList{}}, {"map", QVariantMap{{"b", false}}}}, "a{sv}"},
    };
    for (const WireCase& c : cases) {
        QDBusMessage call = QDBusMessage::createMethodCall(server.baseService(), QStringLiteral("/echo"),
                                                           QStringLiteral("com.Korvane.Quor.Test"), QStringLiteral("echo"));
        // The slot takes a D-Bus variant, so the value is wrapped in one; sent bare, an int would
        // have signature i and not match the slot.
        call << QVariant::fromValue(QDBusVariant(PWConversion::toDBus(c.value)));
        // BlockWithGui keeps the event loop running while it waits. The echo object lives in this
        // same thread, so a plain block would keep its slot from running and the call would time
        // out.
        const QDBusMessage reply = client.call(call, QDBus::BlockWithGui, 10000);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        ASSERT_EQ(reply.arguments().size(), 2);
        EXPECT_EQ(reply.arguments().at(1).toString(), QString::fromLatin1(c.signature)) << c.signature;
        QVariant back = PWConversion::fromDBus(reply.arguments().at(0));
        // Both sides are turned into plain lists, since a string list may come back as either kind
        // and the contents are what is compared.
        const QVariant expected = c.value.typeId() == QMetaType::QStringList ? QVariant(c.value.toList()) : c.value;
        if (back.typeId() == QMetaType::QStringList)
            back = back.toList();
        EXPECT_EQ(back, expected) << c.signature;
    }
    // Named connections stay in QtDBus's own table until they are dropped by name.
    QDBusConnection::disconnectFromBus(QStringLiteral("conversion-server"));
    QDBusConnection::disconnectFromBus(QStringLiteral("conversion-client"));
}

} // namespace

#include "PWConversionTest.moc"
