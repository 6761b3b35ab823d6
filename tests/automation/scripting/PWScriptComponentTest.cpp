// The script component and a plain script object: where scripts' calls go while send targets
// come and go (the component's own procedure saved and put back), an active target that stops a
// running script or lets it finish, scripts made from stored data, one-step compile-and-run, the
// open-documents handler, and the calls that hand back the error dictionary.
#include "PWAppleScriptObject.h"
#include "PWComponentInstance.h"
#include "PWConversion.h"
#include "QStringPrinting.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>

namespace {

using PWConversion::fourCharCode;

// A send target that answers with its name and may hand the call on to the component's own
// procedure.
class PWComponentTestTarget : public PWAppleScriptObjectSendEvent {
public:
    PWComponentTestTarget(QString name, PWComponentInstance* handOnTo = nullptr)
        : m_name(std::move(name))
        , m_handOnTo(handOnTo)
    {
    }
    QVariant sendAppleEvent(const PWAppleEvent& event, bool* ok) override
    {
        if (m_handOnTo)
            return m_name + u'>' + m_handOnTo->sendAppleEvent(event, ok).toString();
        *ok = true;
        return m_name;
    }

private:
    QString m_name;
    PWComponentInstance* m_handOnTo;
};

class PWComponentTestActive : public PWAppleScriptObjectActive {
public:
    bool appleScriptActive() override
    {
        ++asked;
        return goOn.load();
    }
    std::atomic<bool> goOn{true};
    std::atomic<int> asked{0};
};

class PWScriptComponentTest : public ::testing::Test {
protected:
    // What a script's call answers now: the reply, or "failed".
    QString callAnswer()
    {
        bool ok = true;
        const QVariant reply = component.dispatchAppleEvent({fourCharCode("Quor"), fourCharCode("prnt"), {}}, &ok);
        return ok ? reply.toString() : QStringLiteral("failed");
    }
    // Runs work on the script thread, with a script made from source there.
    void withScript(const QString& source, const std::function<void(PWAppleScriptObject&)>& work, bool compileNow = true)
    {
        component.perform([&] {
            PWAppleScriptObject script(source, &component, QStringLiteral("test.js"), compileNow);
            work(script);
        });
    }
    PWComponentInstance component;
};

TEST_F(PWScriptComponentTest, SendTargetsSaveTheComponentsProcedureAndPutItBack)
{
    EXPECT_EQ(callAnswer(), QStringLiteral("failed")); // no procedure yet
    component.setDefaultSendProcedure([](const PWAppleEvent&, bool* ok) {
        *ok = true;
        return QVariant(QStringLiteral("own"));
    });
    EXPECT_EQ(callAnswer(), QStringLiteral("own"));
    // Without a target there is no saved procedure to hand a call on to.
    bool ok = true;
    component.sendAppleEvent({}, &ok);
    EXPECT_FALSE(ok);

    PWComponentTestTarget first(QStringLiteral("first"), &component);
    PWComponentTestTarget second(QStringLiteral("second"));
    component.setAppleEventSendTarget(&first);
    EXPECT_EQ(callAnswer(), QStringLiteral("first>own")); // the target hands on to the saved one
    component.setAppleEventSendTarget(&first);              // the same again: nothing changes
    EXPECT_EQ(callAnswer(), QStringLiteral("first>own"));
    component.setAppleEventSendTarget(&second);             // another target keeps the saved one
    EXPECT_EQ(callAnswer(), QStringLiteral("second"));
    // A new procedure of the component's own while a target is set replaces the saved one.
    component.setDefaultSendProcedure([](const PWAppleEvent&, bool* ok) {
        *ok = true;
        return QVariant(QStringLiteral("newer"));
    });
    component.setAppleEventSendTarget(&first);
    EXPECT_EQ(callAnswer(), QStringLiteral("first>newer"));
    component.setAppleEventSendTarget(nullptr);
    EXPECT_EQ(component.appleEventSendTarget(), nullptr);
    EXPECT_EQ(callAnswer(), QStringLiteral("newer"));
    component.setAppleEventSendTarget(nullptr); // none set: nothing changes
    EXPECT_EQ(callAnswer(), QStringLiteral("newer"));
}

TEST_F(PWScriptComponentTest, AnActiveTargetThatSaysNoStopsTheRunningScriptAndYesLetsItFinish)
{
    component.setTimeLimit(60000); // only the active target may stop the loop
    auto active = std::make_shared<PWComponentTestActive>();
    component.setActiveTarget(active);
    EXPECT_EQ(component.activeTarget(), active);

    // Saying yes: a script that runs for a while is asked, and finishes.
    withScript(QStringLiteral("function run() { var t = Date.now(); while (Date.now() - t < 400) {} return 'done' }"),
               [](PWAppleScriptObject& script) {
                   ASSERT_TRUE(script.execute()) << script.errorMessage().toStdString();
                   EXPECT_EQ(script.resultObject().toString(), QStringLiteral("done"));
               });
    EXPECT_GE(active->asked.load(), 2);

    // Saying no while it loops: stopped with the bridge error, long before the time limit.
    QElapsedTimer timer;
    timer.start();
    withScript(QStringLiteral("function run() { while (true) {} }\nfunction ping() { return 'pong' }"),
               [&](PWAppleScriptObject& script) {
        active->goOn = false;
        EXPECT_FALSE(script.execute());
        EXPECT_EQ(script.errorNumber(), PWAppleScriptObject::BridgeError);
        EXPECT_EQ(script.errorMessage(), QStringLiteral("run in test.js was stopped by the program"));
        active->goOn = true;
        // The next call runs.
        EXPECT_TRUE(script.executeSubroutine(QStringLiteral("ping"), {})) << script.errorMessage().toStdString();
        EXPECT_EQ(script.resultObject().toString(), QStringLiteral("pong"));
    });
    EXPECT_LT(timer.elapsed(), 30000);

    // The target asks the component's own procedure through appleScriptActive(); removing the
    // target puts that procedure back, and the looping script then runs to the time limit.
    std::atomic<int> ownAsked{0};
    component.setActiveTarget(nullptr);
    component.setDefaultActiveProcedure([&ownAsked] {
        ++ownAsked;
        return true;
    });
    component.setActiveTarget(active);
    EXPECT_TRUE(component.appleScriptActive());
    EXPECT_EQ(ownAsked.load(), 1);
    component.setActiveTarget(nullptr);
    EXPECT_EQ(component.activeTarget(), nullptr);
    EXPECT_FALSE(component.appleScriptActive()); // nothing saved: logged, and no
    const int askedBefore = active->asked.load();
    component.setTimeLimit(500);
    withScript(QStringLiteral("function run() { while (true) {} }"), [](PWAppleScriptObject& script) {
        EXPECT_FALSE(script.execute());
        EXPECT_EQ(script.errorNumber(), PWAppleScriptObject::TimedOut);
    });
    EXPECT_EQ(active->asked.load(), askedBefore);
    EXPECT_GE(ownAsked.load(), 2); // the component's own procedure was asked while it looped
}

TEST_F(PWScriptComponentTest, CompileExecuteStringGivesTheValueOrNothing)
{
    struct Case {
        const char* source;
        std::optional<QVariant> expected;
    };
    const Case cases[] = {
        {"1 + 2", QVariant(3)},
        {"function run() { return ['a', 'b'] }", QVariant(QVariantList{QStringLiteral("a"), QStringLiteral("b")})},
        {"({x: 'y'})", QVariant(QVariantMap{{QStringLiteral("x"), QStringLiteral("y")}})},
        {"function run( {", std::nullopt},          // does not compile
        {"throw new Error('no')", std::nullopt},    // fails
        {"function run() {}", std::nullopt},        // no value to give
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(PWAppleScriptObject::compileExecuteString(QString::fromUtf8(c.source), &component), c.expected);
    }
    // Without a component, the shared one runs it.
    EXPECT_EQ(PWAppleScriptObject::compileExecuteString(QStringLiteral("'shared'")), QVariant(QStringLiteral("shared")));
}

TEST_F(PWScriptComponentTest, TheOpenHandlerGetsTheFilesAbsolutePaths)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString relative = QDir::current().relativeFilePath(dir.filePath(QStringLiteral("b.txt")));
    withScript(QStringLiteral("var got; function open(files) { got = files.length + ':' + files.join('|') }"),
               [&](PWAppleScriptObject& script) {
                   ASSERT_TRUE(script.executeOpen({dir.filePath(QStringLiteral("a.txt")), relative}));
                   EXPECT_EQ(script.valueForPropertyNamed(QStringLiteral("got")).toString(),
                             QStringLiteral("2:%1|%2").arg(dir.filePath(QStringLiteral("a.txt")),
                                                           dir.filePath(QStringLiteral("b.txt"))));
                   EXPECT_TRUE(script.respondsToEventClass(fourCharCode("aevt"), fourCharCode("odoc")));
               });
    withScript(QStringLiteral("function run() {}"), [](PWAppleScriptObject& script) {
        EXPECT_FALSE(script.executeOpen({QStringLiteral("/tmp/x")}));
        EXPECT_EQ(script.errorNumber(), PWAppleScriptObject::NotHandled);
    });
}

TEST_F(PWScriptComponentTest, TheErrorDictionaryComesBackOnlyWhenACallFails)
{
    // Kept for later: nothing compiled yet, and no handler list.
    withScript(QStringLiteral("function run() { return 'ran' }"), [](PWAppleScriptObject& script) {
        EXPECT_FALSE(script.isCompiled());
        EXPECT_FALSE(script.arrayOfEventIdentifier().has_value());
        QVariantMap error{{QStringLiteral("stale"), 1}};
        EXPECT_TRUE(script.compileAndReturnError(&error));
        EXPECT_TRUE(error.isEmpty());
        EXPECT_EQ(script.executeAndReturnError(&error), QVariant(QStringLiteral("ran")));
        EXPECT_TRUE(error.isEmpty());
    }, false);
    withScript(QStringLiteral("var a = 1;\nfunction run( {\n"), [](PWAppleScriptObject& script) {
        EXPECT_EQ(script.source(), QStringLiteral("var a = 1;\nfunction run( {\n")); // kept
        QVariantMap error;
        EXPECT_FALSE(script.compileAndReturnError(&error));
        EXPECT_EQ(error.value(PWAppleScriptObject::ErrorNumber).toInt(), PWAppleScriptObject::SyntaxError);
        EXPECT_FALSE(error.value(PWAppleScriptObject::ErrorMessage).toString().isEmpty());
        EXPECT_EQ(script.executeAndReturnError(&error), std::nullopt);
        EXPECT_EQ(error.value(PWAppleScriptObject::ErrorNumber).toInt(), PWAppleScriptObject::BridgeError);
    });
    withScript(QStringLiteral("function quit() { throw new Error('stay') }"), [](PWAppleScriptObject& script) {
        QVariantMap error;
        EXPECT_EQ(script.executeAppleEvent(fourCharCode("aevt"), fourCharCode("quit"), {}, &error), std::nullopt);
        EXPECT_EQ(error.value(PWAppleScriptObject::ErrorNumber).toInt(), PWAppleScriptObject::RuntimeError);
        EXPECT_TRUE(error.value(PWAppleScriptObject::ErrorMessage).toString().contains(QStringLiteral("stay")));
    });
}

TEST_F(PWScriptComponentTest, StoredDataLoadsOnlyAsAScriptThatCompiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    component.perform([&] {
        const PWAppleScriptObject original(QStringLiteral(R"(var s = "say \"hi\"";)" "\nfunction run() { return s }"), &component);
        ASSERT_TRUE(original.isCompiled());
        // Inner double quotes escaped, nothing else.
        EXPECT_EQ(original.description(), QStringLiteral(R"("var s = \"say \\"hi\\"\";)" "\nfunction run() { return s }\""));
        std::unique_ptr<PWAppleScriptObject> loaded = PWAppleScriptObject::withData(original.data(), &component);
        ASSERT_TRUE(loaded);
        ASSERT_TRUE(loaded->execute());
        EXPECT_EQ(loaded->resultObject().toString(), QStringLiteral("say \"hi\""));
        EXPECT_EQ(PWAppleScriptObject::withData(QByteArray("function run( {"), &component), nullptr);
        EXPECT_EQ(PWAppleScriptObject::withData(QByteArray("'\xff\xfe'"), &component), nullptr); // no UTF-8

        const QString path = dir.filePath(QStringLiteral("stored.js"));
        ASSERT_TRUE(original.writeToFileInDataFork(path));
        std::unique_ptr<PWAppleScriptObject> fromFile = PWAppleScriptObject::withContentsOfFile(path, &component);
        ASSERT_TRUE(fromFile);
        EXPECT_EQ(fromFile->scriptName(), QStringLiteral("stored.js"));
        EXPECT_EQ(PWAppleScriptObject::withContentsOfFile(dir.filePath(QStringLiteral("missing.js")), &component), nullptr);
    });
}

} // namespace
