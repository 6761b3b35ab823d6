// The quick connection sheet: first-use values, the checks that keep Connect off with a message
// at the field, the profile it builds, and what it remembers (never the password).
#include "QRFieldNote.h"
#include "QuorManualConnSheet.h"
#include "SheetTestFixture.h"

#include <QCheckBox>
#include <QPushButton>

namespace {

// Works the quick connection sheet through its fields and buttons, found by object name, and
// checks the Connect button, the notes, the profile and the preferences file. Sheets from
// makeSheet share one store and one model, so what one sheet saves on Connect shows up in the
// next. fill sets the three fields that are checked, and connectEnabled reads the outcome. Connect
// leads to a profile and saved answers, while Cancel must leave store and file as they were.
class QuorManualConnSheetTest : public SheetTestFixture {
protected:
    std::unique_ptr<QuorManualConnSheet> makeSheet()
    {
        return std::make_unique<QuorManualConnSheet>(nullptr, store, model.get());
    }

    // QLineEdit emits textChanged for setText too, so the sheet's checks run after each of the
    // three calls as they would while typing. Half-filled states in between do not matter; only
    // the last one is read.
    static void fill(const QuorManualConnSheet& sheet, const QString& server, const QString& port, const QString& nick)
    {
        child(sheet, "serverNameField")->setText(server);
        child(sheet, "portField")->setText(port);
        child(sheet, "nickField")->setText(nick);
    }

    static bool connectEnabled(const QuorManualConnSheet& sheet)
    {
        return child<QPushButton>(sheet, "connectButton")->isEnabled();
    }
};

} // namespace

TEST_F(QuorManualConnSheetTest, FirstUseTakesThePreferenceIdentityAndWaitsForAServer)
{
    auto sheet = makeSheet();
    EXPECT_EQ(child(*sheet, "serverNameField")->text(), QString());
    EXPECT_EQ(child(*sheet, "portField")->text(), QStringLiteral("6667"));
    EXPECT_EQ(child(*sheet, "nickField")->text(), model->defaultNickname());
    EXPECT_EQ(child(*sheet, "userNameField")->text(), model->defaultUsername());
    EXPECT_EQ(child(*sheet, "realNameField")->text(), model->defaultRealname());
    EXPECT_FALSE(child<QCheckBox>(*sheet, "useSSL")->isChecked());
    EXPECT_EQ(child(*sheet, "passField")->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(connectEnabled(*sheet));
    // The server was the only thing missing: the port starts at 6667 and the nickname comes from
    // the preferences, so this one value turns Connect on.
    child(*sheet, "serverNameField")->setText(QStringLiteral("irc.example.net"));
    EXPECT_TRUE(connectEnabled(*sheet));
}

TEST_F(QuorManualConnSheetTest, ValuesThatCannotWorkKeepConnectOffWithAMessageAtTheField)
{
    struct Case {
        const char* server;
        const char* port;
        const char* nick;
        const char* note; // the note that must show, or nullptr when the values can work
    };
    // The port rows sit around the range 1 to 65535: 65535 passes, 0 and 70000 do not, and "66x"
    // is no number at all. "irc..example.net" has an empty part between its dots. A nickname may
    // start with a bracket but not with a digit or "#", and may hold neither a space nor a comma.
    // Each bad row has one bad value, so exactly one note is expected.
    const Case cases[] = {
        {"irc.example.net", "6697", "quor", nullptr},
        {"127.0.0.1", "1024", "quor", nullptr},
        {"::1", "65535", "[away]", nullptr},
        {"irc.example.net", "443", "quor", nullptr},
        {"irc.example.net", "0", "quor", "portNote"},
        {"irc.example.net", "70000", "quor", "portNote"},
        {"irc.example.net", "66x", "quor", "portNote"},
        {"irc example.net", "6667", "quor", "serverNote"},
        {"irc..example.net", "6667", "quor", "serverNote"},
        {"irc.example.net", "6667", "9lives", "nickNote"},
        {"irc.example.net", "6667", "two words", "nickNote"},
        {"irc.example.net", "6667", "#chan", "nickNote"},
        {"irc.example.net", "6667", "a,b", "nickNote"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.server) + " " + c.port + " " + c.nick);
        // A new sheet for each row keeps notes and dialog result from carrying over. Answers
        // remembered from an accepted row may prefill it, but fill overwrites the three fields
        // that are checked.
        auto sheet = makeSheet();
        fill(*sheet, QString::fromUtf8(c.server), QString::fromUtf8(c.port), QString::fromUtf8(c.nick));
        EXPECT_EQ(connectEnabled(*sheet), c.note == nullptr);
        EXPECT_EQ(sheet->connectionIsWellFormed(), c.note == nullptr);
        for (const char* name : {"serverNote", "portNote", "nickNote"}) {
            const QRFieldNote* note = child<QRFieldNote>(*sheet, name);
            // c.note is tested first because a std::string must not be built from a null pointer.
            // Comparing as std::string compares the characters, where two plain pointers would
            // compare addresses.
            const bool shown = c.note && std::string(c.note) == name;
            // The sheet is never put on screen, so isVisible would be false for every note;
            // isHidden tells whether the note itself is hidden.
            EXPECT_EQ(!note->isHidden(), shown) << name;
            EXPECT_EQ(!note->text().isEmpty(), shown) << name;
        }
        // The Connect action refuses too, and remembers nothing.
        sheet->defaultReturn();
        EXPECT_EQ(sheet->result() == QDialog::Accepted, c.note == nullptr);
    }
}

TEST_F(QuorManualConnSheetTest, ConnectBuildsTheOneOffProfileAndRemembersAllButThePassword)
{
    auto sheet = makeSheet();
    fill(*sheet, QStringLiteral("irc.example.net"), QStringLiteral("6697"), QStringLiteral("quick"));
    child(*sheet, "userNameField")->setText(QStringLiteral("qu"));
    child(*sheet, "realNameField")->setText(QStringLiteral("Quick User"));
    child(*sheet, "passField")->setText(QStringLiteral("s3cr3t-pass"));
    child<QCheckBox>(*sheet, "invisibleSwitch")->setChecked(true);
    child<QCheckBox>(*sheet, "noticeSwitch")->setChecked(true);
    child<QCheckBox>(*sheet, "useSSL")->setChecked(true);
    // click does nothing on a disabled button, so the accepted result below also shows that these
    // values turned Connect on.
    child<QPushButton>(*sheet, "connectButton")->click();
    EXPECT_EQ(sheet->result(), QDialog::Accepted);

    const QVariantMap profile = sheet->connectionProfile();
    // Comparing whole maps also catches an extra or missing key. Wallops is false because its
    // switch was left alone. UseSSL is the text "1" here, while the other switches are booleans.
    const QVariantMap expected{{QStringLiteral("ConnectionID"), 0},
                               {QStringLiteral("ConnectionName"), QString()},
                               {QStringLiteral("IRCServerName"), QStringLiteral("irc.example.net")},
                               {QStringLiteral("Port"), QStringLiteral("6697")},
                               {QStringLiteral("NickName"), QStringLiteral("quick")},
                               {QStringLiteral("UserName"), QStringLiteral("qu")},
                               {QStringLiteral("UserServerName"), QStringLiteral("*")},
                               {QStringLiteral("RealName"), QStringLiteral("Quick User")},
                               {QStringLiteral("Password"), QStringLiteral("s3cr3t-pass")},
                               {QStringLiteral("Invisible"), true},
                               {QStringLiteral("Wallops"), false},
                               {QStringLiteral("ServerMessages"), true},
                               {QStringLiteral("UseSSL"), QStringLiteral("1")}};
    EXPECT_EQ(profile, expected);

    const QByteArray saved = fileBytes(Paths::preferencesFile());
    // A search through the raw bytes finds the password under whatever key it might have been
    // stored.
    EXPECT_FALSE(saved.contains("s3cr3t-pass"));
    const QJsonObject root = plistlibDump(Paths::preferencesFile())[QStringLiteral("v")].toObject();
    // Returns the wrapped value, not its content, so that a check can read the type under "t" as
    // well as the value under "v".
    auto value = [&root](const char* key) { return root[QString::fromLatin1(key)].toObject(); };
    EXPECT_EQ(value("MCServer")[QStringLiteral("v")].toString(), QStringLiteral("irc.example.net"));
    EXPECT_EQ(value("MCPort")[QStringLiteral("v")].toString(), QStringLiteral("6697"));
    EXPECT_EQ(value("MCNick")[QStringLiteral("v")].toString(), QStringLiteral("quick"));
    EXPECT_EQ(value("MCUserName")[QStringLiteral("v")].toString(), QStringLiteral("qu"));
    EXPECT_EQ(value("MCRealName")[QStringLiteral("v")].toString(), QStringLiteral("Quick User"));
    // The preferences keep this switch as an integer, unlike the text in the profile; the next
    // sheet has to turn the 1 back into a ticked box.
    EXPECT_EQ(value("MCUseSSL")[QStringLiteral("t")].toString(), QStringLiteral("int"));
    EXPECT_EQ(value("MCUseSSL")[QStringLiteral("v")].toInt(), 1);

    // The next sheet shows the remembered answers, the password empty and the modes off.
    auto next = makeSheet();
    EXPECT_EQ(child(*next, "serverNameField")->text(), QStringLiteral("irc.example.net"));
    EXPECT_EQ(child(*next, "portField")->text(), QStringLiteral("6697"));
    EXPECT_EQ(child(*next, "nickField")->text(), QStringLiteral("quick"));
    EXPECT_TRUE(child<QCheckBox>(*next, "useSSL")->isChecked());
    EXPECT_TRUE(child(*next, "passField")->text().isEmpty());
    // It was ticked in the first sheet, so an unticked box here means the choice was not carried
    // over.
    EXPECT_FALSE(child<QCheckBox>(*next, "invisibleSwitch")->isChecked());
}

TEST_F(QuorManualConnSheetTest, CancelRemembersNothing)
{
    store->setObject(QStringLiteral("kept.example.net"), QStringLiteral("MCServer"));
    // Writes the seeded server to disk, so that the bytes read next are a true picture of the file
    // before the sheet opens.
    ASSERT_TRUE(store->synchronize());
    const QByteArray before = fileBytes(Paths::preferencesFile());
    auto sheet = makeSheet();
    // Shows that the sheet did start from the stored value, so leaving it unchanged below means
    // something.
    EXPECT_EQ(child(*sheet, "serverNameField")->text(), QStringLiteral("kept.example.net"));
    fill(*sheet, QStringLiteral("other.example.net"), QStringLiteral("7000"), QStringLiteral("other"));
    child<QPushButton>(*sheet, "cancelButton")->click();
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
    EXPECT_EQ(store->stringForKey(QStringLiteral("MCServer")), QStringLiteral("kept.example.net"));
    // Only MCServer was seeded. A nickname in the store could only have come from the cancelled
    // sheet.
    EXPECT_FALSE(store->hasPersistentValue(QStringLiteral("MCNick")));
    // The byte comparison covers all other keys, which are not looked up one by one.
    EXPECT_EQ(fileBytes(Paths::preferencesFile()), before);
}
