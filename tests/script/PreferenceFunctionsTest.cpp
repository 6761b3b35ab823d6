// $default and $setdefault on the shared preferences: texts, numbers, reals, other forms and
// unknown names.
#include "FunctionsFixture.h"
#include "QuorPreferences.h"

namespace {

// Sets preferences through their typed accessors and reads them back with $default, then stores
// with $setdefault and checks through the accessors. Both sides work on the one shared preferences
// object, so SetUp copies the settings that get changed and TearDown writes them back. The
// needs-save flag is cleared at both ends, which lets a test tie a raised flag to its own calls. A
// test that changes a further setting has to save and restore it here as well.
class PreferenceFunctionsTest : public FunctionsFixture {
protected:
    void SetUp() override
    {
        FunctionsFixture::SetUp();
        preferences = QuorPreferences::sharedPreferences();
        savedLines = preferences->historyLines();
        savedQuit = preferences->defaultQuitMessage();
        savedVolume = preferences->soundVolume();
        savedStamp = preferences->useTimeStamp();
        preferences->setNeedsSave(false);
    }
    void TearDown() override
    {
        preferences->setHistoryLines(savedLines);
        preferences->setDefaultQuitMessage(savedQuit);
        preferences->setSoundVolume(savedVolume);
        preferences->setUseTimeStamp(savedStamp);
        preferences->setNeedsSave(false);
        FunctionsFixture::TearDown();
    }

    QuorPreferences* preferences = nullptr;
    int savedLines = 0;
    QString savedQuit;
    float savedVolume = 0;
    bool savedStamp = false;
};

TEST_F(PreferenceFunctionsTest, DefaultReadsSettingsByTheirAccessorNames)
{
    preferences->setHistoryLines(25);
    preferences->setDefaultQuitMessage(QStringLiteral("gone fishing"));
    preferences->setUseTimeStamp(true);
    preferences->setSoundVolume(0.5f);
    EXPECT_EQ(value(QStringLiteral("$default(historyLines)")), QStringLiteral("25"));
    EXPECT_EQ(value(QStringLiteral("$default(defaultQuitMessage)")), QStringLiteral("gone fishing"));
    EXPECT_EQ(value(QStringLiteral("$default(useTimeStamp)")), QStringLiteral("1"));
    EXPECT_EQ(value(QStringLiteral("$default(soundVolume)")), QStringLiteral("0.5"));
    // The test sets no time format, so the expected text is taken from the object instead of a
    // literal.
    EXPECT_EQ(value(QStringLiteral("$default(timeFormat)")), preferences->timeFormat());
    // Other forms and unknown names read as nothing.
    EXPECT_EQ(value(QStringLiteral("$default(usersTableSettings)")), QString());
    EXPECT_EQ(value(QStringLiteral("$default(NoSuchKey)")), QString());
    EXPECT_EQ(value(QStringLiteral("$default()")), QString());
    // The flag was last cleared in SetUp, so neither the typed setters above nor the reads may
    // raise it.
    EXPECT_FALSE(preferences->needsSave());
    // Unknown names and an empty argument give an empty result without a line to the user.
    EXPECT_TRUE(takeShown().isEmpty());
}

TEST_F(PreferenceFunctionsTest, SetDefaultStoresByTheSettingsKind)
{
    struct Case {
        const char* call;
        const char* result;
        bool marksSave;
    };
    // Result and flag are separate outcomes. A missing value or an unknown name gives 0 and leaves
    // the flag alone, while usersTableSettings also gives 0 but still raises it.
    const QList<Case> cases = {
        {"$setdefault(historyLines)", "0", false},
        {"$setdefault(NoSuchKey,3)", "0", false},
        {"$setdefault(historyLines,abc)", "1", true},
        {"$setdefault(usersTableSettings,x)", "0", true},
    };
    for (const Case& c : cases) {
        preferences->setHistoryLines(10);
        // Without this reset the flag raised by one row would carry over into the next.
        preferences->setNeedsSave(false);
        EXPECT_EQ(value(QString::fromLatin1(c.call)), QString::fromLatin1(c.result)) << c.call;
        EXPECT_EQ(preferences->needsSave(), c.marksSave) << c.call;
    }
    // "abc" has no number in it: 0 is stored.
    EXPECT_EQ(value(QStringLiteral("$setdefault(historyLines,abc)")), QStringLiteral("1"));
    EXPECT_EQ(preferences->historyLines(), 0);
    EXPECT_EQ(value(QStringLiteral("$setdefault(historyLines,42)")), QStringLiteral("1"));
    EXPECT_EQ(preferences->historyLines(), 42);
    EXPECT_EQ(value(QStringLiteral("$setdefault(defaultQuitMessage,see you)")), QStringLiteral("1"));
    EXPECT_EQ(preferences->defaultQuitMessage(), QStringLiteral("see you"));
    // The comma alone makes an empty value, which empties the text and returns 1; the call without
    // a comma in the table above returns 0.
    EXPECT_EQ(value(QStringLiteral("$setdefault(defaultQuitMessage,)")), QStringLiteral("1"));
    EXPECT_EQ(preferences->defaultQuitMessage(), QString());
    EXPECT_EQ(value(QStringLiteral("$setdefault(useTimeStamp,0)")), QStringLiteral("1"));
    EXPECT_FALSE(preferences->useTimeStamp());
    // A real-valued setting keeps its fraction.
    EXPECT_EQ(value(QStringLiteral("$setdefault(soundVolume,0.25)")), QStringLiteral("1"));
    EXPECT_FLOAT_EQ(preferences->soundVolume(), 0.25f);
    EXPECT_EQ(value(QStringLiteral("$default(soundVolume)")), QStringLiteral("0.25"));
}

} // namespace
