// The connection profile sheet: a profile read into the controls and built back with the stored
// forms, the defaults of missing keys, the checks at the fields, the duplicate name, and what is
// stored in "Connections" (read back by plistlib).
#include "QRFieldNote.h"
#include "QuorNewConnectionSheet.h"
#include "SheetTestFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// The one full profile the tests start from. The value types are part of the fixture: the port and
// the proxy, SSL, certificate and key switches are strings, Invisible and AutoConnect are real
// booleans, the id, indent and encoding are integers, and Notifies is bytes. The id 1700000000 and
// the name "Home" are repeated as literals in tests further down, so change them together.
QVariantMap storedProfile()
{
    return {{QStringLiteral("ConnectionID"), qlonglong(1700000000)},
            {QStringLiteral("ConnectionName"), QStringLiteral("Home")},
            {QStringLiteral("IRCServerName"), QStringLiteral("irc.home.example")},
            {QStringLiteral("Port"), QStringLiteral("6697")},
            {QStringLiteral("NickName"), QStringLiteral("homer")},
            {QStringLiteral("AlternateNickName"), QStringLiteral("homer_")},
            {QStringLiteral("UserName"), QStringLiteral("hom")},
            {QStringLiteral("Password"), QStringLiteral("door-key")},
            {QStringLiteral("RealName"), QStringLiteral("Homer Q")},
            {QStringLiteral("UserServerName"), QStringLiteral("*")},
            {QStringLiteral("Invisible"), true},
            {QStringLiteral("Wallops"), false},
            {QStringLiteral("ServerMessages"), true},
            {QStringLiteral("AutoConnect"), true},
            {QStringLiteral("StartScript"), QStringLiteral("join #home")},
            {QStringLiteral("EndScript"), QStringLiteral("echo bye")},
            {QStringLiteral("CTCPUserinfo"), QStringLiteral("info")},
            {QStringLiteral("CTCPFinger"), QStringLiteral("finger")},
            {QStringLiteral("Notifies"), QByteArray("\x01\x02", 2)},
            {QStringLiteral("TextIndent"), qlonglong(90)},
            {QStringLiteral("UseProxy"), QStringLiteral("1")},
            {QStringLiteral("ProxyHostname"), QStringLiteral("proxy.example")},
            {QStringLiteral("ProxyPort"), QStringLiteral("1080")},
            {QStringLiteral("ProxyProtocol"), QStringLiteral("3")},
            {QStringLiteral("ProxyUserid"), QStringLiteral("pu")},
            {QStringLiteral("ProxyPassword"), QStringLiteral("proxy-secret")},
            {QStringLiteral("UseSSL"), QStringLiteral("1")},
            {QStringLiteral("UseCertificate"), QStringLiteral("1")},
            {QStringLiteral("CertificatePath"), QStringLiteral("/home/q/cert.pem")},
            {QStringLiteral("CertificatePassword"), QStringLiteral("cert-secret")},
            {QStringLiteral("UsePrivateKey"), QStringLiteral("0")},
            {QStringLiteral("PrivateKeyPath"), QString()},
            {QStringLiteral("PrivateKeyPassword"), QString()},
            {QStringLiteral("TextEncoding"), qlonglong(4)}};
}

class QuorNewConnectionSheetTest : public SheetTestFixture {
protected:
    // Builds a sheet the way the tests need it: modify true with a stored profile for an edit,
    // modify false with an empty map for a new one. The sheet has no parent, so the returned
    // pointer is its only owner.
    std::unique_ptr<QuorNewConnectionSheet> makeSheet(bool modify, const QVariantMap& profile)
    {
        auto sheet = std::make_unique<QuorNewConnectionSheet>(nullptr, model.get());
        sheet->setModifyMode(modify);
        sheet->setConnection(profile);
        return sheet;
    }

    // A new profile with every required field filled.
    std::unique_ptr<QuorNewConnectionSheet> filledNewSheet(const QString& name)
    {
        // These seven fields are the ones the accept test later empties one by one; a new required
        // field belongs in both places. Password, SSL and proxy are left alone, so a test that
        // needs them sets them itself.
        auto sheet = makeSheet(false, {});
        child(*sheet, "connNameField")->setText(name);
        child(*sheet, "serverNameField")->setText(QStringLiteral("irc.new.example"));
        child(*sheet, "portField")->setText(QStringLiteral("6667"));
        child(*sheet, "nickField")->setText(QStringLiteral("newbie"));
        child(*sheet, "alternateNickField")->setText(QStringLiteral("newbie_"));
        child(*sheet, "userNameField")->setText(QStringLiteral("nb"));
        child(*sheet, "realNameField")->setText(QStringLiteral("New Bie"));
        return sheet;
    }

    static bool acceptEnabled(const QuorNewConnectionSheet& sheet)
    {
        return child<QPushButton>(sheet, "acceptButton")->isEnabled();
    }
};

} // namespace

TEST_F(QuorNewConnectionSheetTest, AProfileComesBackAsItWasStored)
{
    auto sheet = makeSheet(true, storedProfile());
    // Compares the whole map, so a key that is lost, added or changed on the way through the
    // controls fails here, even one that no line below names.
    EXPECT_EQ(sheet->connection(), storedProfile());
    for (const char* secure : {"passField", "proxyPassword", "certPassField", "privPass"})
        EXPECT_EQ(child(*sheet, secure)->echoMode(), QLineEdit::Password) << secure;
    EXPECT_EQ(child<QComboBox>(*sheet, "proxyProtocol")->currentIndex(), 3);
    // The switches decide which fields can be edited: UseProxy and UseCertificate are "1" in the
    // profile, so host and certificate path are open, while UsePrivateKey is "0" and its path
    // stays read-only.
    EXPECT_FALSE(child(*sheet, "proxyHostname")->isReadOnly());
    EXPECT_FALSE(child(*sheet, "certField")->isReadOnly());
    EXPECT_TRUE(child(*sheet, "privKeyField")->isReadOnly());
}

TEST_F(QuorNewConnectionSheetTest, MissingOrEmptyValuesTakeTheirDefaults)
{
    // Three kinds of gap in an otherwise full profile: a key that is missing, an indent of 0 and a
    // proxy switched off. The encoding has to be removed because the profile already holds 4, the
    // same number as the default expected below.
    QVariantMap profile = storedProfile();
    profile.remove(QStringLiteral("TextEncoding"));
    profile.insert(QStringLiteral("TextIndent"), 0);
    profile.insert(QStringLiteral("UseProxy"), QStringLiteral("0"));
    auto sheet = makeSheet(true, profile);
    // Emptied after loading, so the defaults for the user and real name are tested against text
    // the user deleted, not against keys missing from the profile.
    child(*sheet, "userNameField")->clear();
    child(*sheet, "realNameField")->clear();
    EXPECT_TRUE(acceptEnabled(*sheet)); // modify mode keeps accept on
    sheet->acceptAction();
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    const QVariantMap result = sheet->connection();
    EXPECT_EQ(result.value(QStringLiteral("UserName")), QStringLiteral("Quor"));
    EXPECT_EQ(result.value(QStringLiteral("RealName")), QStringLiteral("Quor User"));
    // An indent of 0 counts as not set and gives way to the model's own width, which is asked for
    // here so that the test doesn't depend on its number.
    EXPECT_EQ(result.value(QStringLiteral("TextIndent")).toLongLong(), model->indentWidth());
    EXPECT_EQ(result.value(QStringLiteral("TextEncoding")).toLongLong(), 4); // UTF-8
    EXPECT_TRUE(child(*sheet, "proxyHostname")->isReadOnly());
    EXPECT_FALSE(child<QComboBox>(*sheet, "proxyProtocol")->isEnabled());

    // A new profile has no id of its own until it is stored.
    auto fresh = makeSheet(false, {});
    EXPECT_FALSE(fresh->connection().contains(QStringLiteral("ConnectionID")));
    EXPECT_EQ(fresh->connection().value(QStringLiteral("Notifies")).toByteArray(), QByteArray(""));
}

TEST_F(QuorNewConnectionSheetTest, AcceptWaitsForTheRequiredFieldsOfANewProfile)
{
    auto sheet = filledNewSheet(QStringLiteral("New"));
    EXPECT_TRUE(acceptEnabled(*sheet));
    // Each field is emptied alone and refilled before the next, so a disabled button can only be
    // due to the field named in the failure message.
    for (const char* name : {"connNameField", "serverNameField", "portField", "nickField", "alternateNickField",
                             "userNameField", "realNameField"}) {
        QLineEdit* field = child(*sheet, name);
        const QString kept = field->text();
        field->clear();
        EXPECT_FALSE(acceptEnabled(*sheet)) << name;
        field->setText(kept);
    }
}

TEST_F(QuorNewConnectionSheetTest, ValuesThatCannotWorkAreRefusedAtTheFieldAndNeverStored)
{
    struct Case {
        const char* field;
        const char* value;
        const char* note;
    };
    // Each row is a field, a value it must refuse and the note that must appear. Ports 0 and 70000
    // lie on either side of the valid range 1 to 65535; the names break on a space, a leading dash
    // or an "@", and the indent is negative.
    const Case cases[] = {
        {"portField", "0", "portNote"},          {"portField", "70000", "portNote"},
        {"serverNameField", "irc home", "serverNote"}, {"nickField", "-dash", "nickNote"},
        {"alternateNickField", "two words", "alternateNickNote"}, {"userNameField", "a@b", "userNameNote"},
        {"indentField", "-4", "indentNote"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // A new sheet for each row, loaded with a valid profile, so the bad value is the only
        // reason to refuse and no note is left over from the row before.
        auto sheet = makeSheet(true, storedProfile());
        child(*sheet, c.field)->setText(QString::fromUtf8(c.value));
        sheet->acceptAction();
        // A dialog's result is not Accepted until it is accepted, so this holds when the sheet
        // simply stays open.
        EXPECT_NE(sheet->result(), QDialog::Accepted);
        const QRFieldNote* note = child<QRFieldNote>(*sheet, c.note);
        // isHidden() reads the note's own state. isVisible() would be false for every child of a
        // sheet that is not on screen, whether or not the note was raised.
        EXPECT_FALSE(note->isHidden());
        EXPECT_FALSE(note->text().isEmpty());
    }
    // In modify mode accept stays on with a required field emptied, but says what is missing.
    auto sheet = makeSheet(true, storedProfile());
    child(*sheet, "serverNameField")->clear();
    EXPECT_TRUE(acceptEnabled(*sheet));
    sheet->acceptAction();
    EXPECT_NE(sheet->result(), QDialog::Accepted);
    EXPECT_FALSE(child<QRFieldNote>(*sheet, "serverNote")->isHidden());
}

TEST_F(QuorNewConnectionSheetTest, PortsBelow1024AreStoredAsGiven)
{
    // 1 is the lowest valid port; with the refused 0 in the test above it fixes the lower limit
    // exactly.
    for (const char* port : {"443", "994", "1"}) {
        SCOPED_TRACE(port);
        auto sheet = makeSheet(true, storedProfile());
        child(*sheet, "portField")->setText(QString::fromUtf8(port));
        // Checked before accepting, so typing a low port must not raise the note either.
        EXPECT_TRUE(child<QRFieldNote>(*sheet, "portNote")->isHidden());
        sheet->acceptAction();
        ASSERT_EQ(sheet->result(), QDialog::Accepted);
        EXPECT_EQ(sheet->connection().value(QStringLiteral("Port")).toString(), QString::fromUtf8(port));
    }
}

TEST_F(QuorNewConnectionSheetTest, AnotherProfilesNameIsADuplicateButKeepingOwnNameIsNot)
{
    model->setConnections({storedProfile()});
    auto sheet = filledNewSheet(QStringLiteral("Home"));
    sheet->acceptAction();
    EXPECT_NE(sheet->result(), QDialog::Accepted);
    // The alert is examined after acceptAction() has returned, so it must not block: a modal
    // exec() there would hang the test. The assert stops the test before the lines below use a
    // null pointer.
    ASSERT_NE(sheet->duplicateAlert(), nullptr);
    EXPECT_EQ(sheet->duplicateAlert()->windowTitle(), QStringLiteral("Duplicate Connection Name"));
    EXPECT_EQ(sheet->duplicateAlert()->text(), QStringLiteral("Connection with name \"Home\" already exists!"));
    EXPECT_EQ(sheet->duplicateAlert()->informativeText(), QStringLiteral("Use another name for this connection."));

    // The same name as the stored profile, but this time in modify mode and with the stored id, so
    // the only match is the profile itself.
    auto same = makeSheet(true, model->connections().first());
    same->acceptAction();
    EXPECT_EQ(same->result(), QDialog::Accepted);
}

TEST_F(QuorNewConnectionSheetTest, ANewProfileIsStoredWithAFreshIdAndThePartsKeys)
{
    // One profile is already stored, which gives the new id something to differ from and shows
    // that the new profile is added after it.
    model->setConnections({storedProfile()});
    auto sheet = filledNewSheet(QStringLiteral("New"));
    child(*sheet, "passField")->setText(QStringLiteral("pw"));
    child<QCheckBox>(*sheet, "useSSL")->setChecked(true);
    sheet->acceptAction();
    ASSERT_EQ(sheet->result(), QDialog::Accepted);
    // Accepting and storing are separate steps: the caller passes the accepted sheet on to
    // storeConnection().
    QuorNewConnectionSheet::storeConnection(model.get(), *sheet);

    // Reads the file on disk, not the model. Every value in the dump is wrapped as an object with
    // its plist type under "t" and its content under "v", hence a "v" step at each level.
    const QJsonArray stored = plistlibDump(Paths::preferencesFile())[QStringLiteral("v")]
                                  .toObject()[QStringLiteral("Connections")]
                                  .toObject()[QStringLiteral("v")]
                                  .toArray();
    ASSERT_EQ(stored.size(), 2);
    const QJsonObject home = stored[0].toObject()[QStringLiteral("v")].toObject();
    const QJsonObject added = stored[1].toObject()[QStringLiteral("v")].toObject();
    auto field = [&added](const char* key) { return added[QString::fromLatin1(key)].toObject(); };
    EXPECT_EQ(field("ConnectionName")[QStringLiteral("v")].toString(), QStringLiteral("New"));
    EXPECT_EQ(field("ConnectionID")[QStringLiteral("t")].toString(), QStringLiteral("int"));
    // JSON numbers are read as doubles; ids of this size, such as 1700000000, are far below 2^53
    // and compare exactly.
    EXPECT_NE(field("ConnectionID")[QStringLiteral("v")].toDouble(),
              home[QStringLiteral("ConnectionID")].toObject()[QStringLiteral("v")].toDouble());
    // The type matters as much as the value: UseSSL must be written as the string "1", Invisible
    // as a true boolean. A change of type would still look right in the sheet but alter the stored
    // format.
    const std::pair<const char*, const char*> types[] = {
        {"Port", "string"},        {"UseSSL", "string"},     {"UseProxy", "string"}, {"ProxyProtocol", "string"},
        {"Invisible", "bool"},     {"AutoConnect", "bool"},  {"TextIndent", "int"},  {"TextEncoding", "int"},
        {"Notifies", "data"},      {"UserServerName", "string"}, {"CertificatePath", "string"}};
    for (const auto& [key, type] : types)
        EXPECT_EQ(field(key)[QStringLiteral("t")].toString(), QString::fromLatin1(type)) << key;
    EXPECT_EQ(field("UseSSL")[QStringLiteral("v")].toString(), QStringLiteral("1"));
    EXPECT_EQ(field("Port")[QStringLiteral("v")].toString(), QStringLiteral("6667"));
}

TEST_F(QuorNewConnectionSheetTest, AnEditKeepsWhatOthersStoredMeanwhile)
{
    model->setConnections({storedProfile()});
    // The sheet gets its copy of the profile here, before the ignore list exists, so writing that
    // copy back whole would drop the list.
    auto sheet = makeSheet(true, model->connections().first());
    // While the sheet is open the engine stores the connection's ignore list.
    ASSERT_TRUE(model->saveConnectionAttribute(1700000000, QStringLiteral("Ignores"), QByteArray("ignored")));
    child(*sheet, "nickField")->setText(QStringLiteral("marge"));
    sheet->acceptAction();
    ASSERT_EQ(sheet->result(), QDialog::Accepted);
    QuorNewConnectionSheet::storeConnection(model.get(), *sheet);
    // Still one profile: an edit replaces the entry with its id and does not add a second.
    ASSERT_EQ(model->connections().size(), 1);
    const QVariantMap stored = model->connections().first();
    EXPECT_EQ(stored.value(QStringLiteral("NickName")), QStringLiteral("marge"));
    EXPECT_EQ(stored.value(QStringLiteral("Ignores")).toByteArray(), QByteArray("ignored"));
    EXPECT_EQ(stored.value(QStringLiteral("ConnectionID")).toLongLong(), 1700000000);

    // A profile removed while its sheet was open is not brought back.
    model->setConnections({});
    // The same accepted sheet, still holding id 1700000000, is stored again. With no profile of
    // that id left in the model, nothing may be added.
    QuorNewConnectionSheet::storeConnection(model.get(), *sheet);
    EXPECT_TRUE(model->connections().isEmpty());
}
