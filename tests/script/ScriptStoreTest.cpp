// The value store and the frame's parameter and list-result rules, and the stores shared by
// scripts on several threads at once.
#include "ScriptTestSupport.h"
#include <QCoreApplication>
#include <thread>
#include <vector>

namespace {

// Follows the store through its edge cases: an empty name, a null value, and inserts past the end,
// into a missing array and at the size limit.
TEST(ScriptStore, EmptyNamesAndPaddedInserts)
{
    QRDataContainer store;
    store.addVariable("", "x");
    EXPECT_FALSE(store.variableWithName("").has_value());
    // A null value is stored as an empty one. QString compares null and empty as equal, so the
    // difference shows in the isNull() check alone.
    store.addVariable("v", QString());
    EXPECT_EQ(store.variableWithName("v"), QString(""));
    EXPECT_FALSE(store.variableWithName("v")->isNull());

    store.addArray("a", {"x"});
    // Index 3 in an array of one value pads indexes 1 and 2 with empty strings, which makes four
    // entries.
    EXPECT_TRUE(store.insertValue("y", 3, "a"));
    EXPECT_EQ(store.arrayWithName("a"), (QStringList{"x", "", "", "y"}));
    // Inserting into an array that does not exist reports success but creates nothing.
    EXPECT_TRUE(store.insertValue("z", 0, "missing"));
    EXPECT_FALSE(store.arrayWithName("missing").has_value());
    // MaxArraySize is the first index refused here, and the refusal leaves the four entries as
    // they were.
    EXPECT_FALSE(store.insertValue("z", quint32(QRDataContainer::MaxArraySize), "a"));
    EXPECT_EQ(store.arrayCount("a"), 4);
}

// Changes the source after the copy in both ways, a new variable and a changed array element, and
// neither may reach the copy.
TEST(ScriptStore, ACopyIsIndependent)
{
    QRDataContainer source;
    source.addVariable("s", "1");
    source.addArray("a", {"x"});
    QRDataContainer copy(source);
    source.addVariable("later", "2");
    source.insertValue("changed", 0, "a");
    EXPECT_FALSE(copy.variableWithName("later").has_value());
    EXPECT_EQ(copy.valueAtIndex(0, "a"), QString("x"));
    EXPECT_EQ(copy.variableWithName("s"), QString("1"));
}

TEST(ScriptFrame, PositionalParameterRanges)
{
    QRCommand frame("", nullptr, nullptr);
    QString out;
    frame.getParamCount(out);
    EXPECT_EQ(out, "0");
    frame.setParamsList({"a", "b", "c"});
    // Both ends count from 0 and are included. An end of -1 or past the last parameter stops at
    // the last one, a start past it gives nothing, and an end before the start gives the start
    // alone: 2 to 0 is "c".
    const struct {
        qsizetype from, to;
        const char* expected;
    } cases[] = {{0, 0, "a"}, {1, 2, "b c"}, {1, -1, "b c"}, {1, 9, "b c"}, {5, -1, ""}, {2, 0, "c"}};
    for (const auto& c : cases) {
        out.clear();
        frame.getParam(c.from, c.to, out);
        EXPECT_EQ(out, c.expected) << c.from << ".." << c.to;
    }
    frame.setReturnBuffer(QString());
    EXPECT_EQ(frame.returnBuffer(), "");
    EXPECT_FALSE(frame.returnBuffer().isNull());
}

// A list result goes to one of three places, depending on the frame: joined by commas into the
// buffer, split over a parameter list, or collected as an array.
TEST(ScriptFrame, ListResultsByTarget)
{
    QRCommand frame("", nullptr, nullptr);
    QString buffer = "pre:";
    frame.beginListArrayOrDictionaryReturnIdentifier();
    for (quint32 i = 0; i < 3; ++i)
        frame.addListArrayOrDictionaryReturnValue(i, QString::number(i), buffer);
    EXPECT_EQ(buffer, "pre:0,1,2");

    QStringList params;
    buffer = "pre:";
    // With a parameter list set, a new value first moves the buffer into the list. Value 0 makes
    // "pre:0", value 1 pushes that and leaves "1", value 2 pushes "1" and leaves "2". The last
    // value stays in the buffer, so whoever reads the parameters must add it.
    frame.setReturnParameterList(&params);
    for (quint32 i = 0; i < 3; ++i)
        frame.addListArrayOrDictionaryReturnValue(i, QString::number(i), buffer);
    frame.setReturnParameterList(nullptr);
    EXPECT_EQ(params, (QStringList{"pre:0", "1"}));
    EXPECT_EQ(buffer, "2");

    frame.setParsingArrayAssignment(true);
    frame.beginListArrayOrDictionaryReturnIdentifier();
    // Index 1 is skipped on purpose: the gap must come out as an empty string so that z keeps its
    // index 2.
    frame.addListArrayOrDictionaryReturnValue(0, "x", buffer);
    frame.addListArrayOrDictionaryReturnValue(2, "z", buffer);
    EXPECT_EQ(frame.arrayReturn(), (QStringList{"x", "", "z"}));
    frame.setParsingArrayAssignment(false);
    EXPECT_EQ(frame.state(), QRCommand::StateRunning);
}

TEST_F(ScriptTest, WarningsOffStillRecordErrors)
{
    QRCommand frame("", nullptr, nullptr);
    frame.setNoErrorMessages();
    // A warning lets the script go on and returns true, while an error returns false and marks the
    // frame even though nothing is shown.
    EXPECT_TRUE(frame.warning("quiet"));
    EXPECT_FALSE(frame.error(3));
    EXPECT_TRUE(frame.hasError());
    // Gives queued lines the chance to arrive, so that an empty recorder does not merely mean they
    // are late.
    QCoreApplication::processEvents();
    EXPECT_TRUE(takeShown().isEmpty());
}

// Scripts on several threads update the global store and their own locals at once; every
// increment lands and every thread keeps its own locals (ThreadSanitizer runs this too).
TEST_F(ScriptTest, ScriptsOnSeveralThreadsShareTheGlobalStore)
{
    // Global variables outlive a test, so a repeat in the same process would otherwise count on
    // from the last total.
    for (int t = 0; t < 4; ++t)
        parser().globalDataContainer()->removeVariable(QStringLiteral("Counter%1").arg(t));
    constexpr int Threads = 4;
    constexpr int Rounds = 200;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < Rounds; ++i) {
                // arg() fills in each %1, so thread 2 runs "%mine = 2; %Seen2 = %mine;
                // %Counter2++; %Shared = 2". If locals leaked between threads, %Seen2 could end up
                // with another thread's number.
                QRCommand frame(QStringLiteral("%mine = %1; %Seen%1 = %mine; %Counter%1++; %Shared = %1").arg(t),
                                nullptr, nullptr);
                frame.setNoErrorMessages();
                if (!QRUserParser::sharedUserParser()->parseCommand(frame))
                    ++failures;
            }
        });
    }
    // The threads hold references to failures, so they must end before it is read or goes out of
    // scope.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    for (int t = 0; t < Threads; ++t) {
        EXPECT_EQ(parser().globalDataContainer()->variableWithName(QStringLiteral("Seen%1").arg(t)), QString::number(t));
        EXPECT_EQ(parser().globalDataContainer()->variableWithName(QStringLiteral("Counter%1").arg(t)),
                  QString::number(Rounds));
    }
}

} // namespace
