// The contacts folder as the Address Book window edits it: an edit changes only the lines of what
// it edits (cards written by khard, by vobject and by hand, with folding, groups, other cards in
// the file and line breaks of every kind), re-reads the file first so that another program's
// change is kept, never writes a person who is gone, and refuses what cannot be a nick. khard, on
// the same folder, sees the nicks and the people the book writes, and the engine's reader finds
// the picture by nick.
#include "AddressBook.h"
#include "ContactStore.h"
#include "KhardPeer.h"
#include "QStringPrinting.h"
#include "SysLog.h"
#include "TestFiles.h"
#include "TestWait.h"
#include "VCardFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// The tests put vCard bytes into a temporary folder, open an AddressBook on it, make an edit and
// compare the resulting file, mostly byte for byte, with what should be there. The folder is what
// the book shares with the others that use it: the fixture's write(), which also plays another
// program, a ContactStore and khard. Order therefore matters: a file written before openBook() is
// what the book knows, one written after it is a change behind its back. A ContactStore is made
// only after the edit it checks. People are addressed by UID, or by file name and position when
// their card has none.
QByteArray smallPng(QRgb colour = 0xff3366cc)
{
    QImage image(6, 4, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Keeps only the folder, not a book, because each test decides what is on disk when the book
// opens. SetUp does not create Contacts itself; the first write() does, so a book can also be
// opened before any card was written.
class AddressBookTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The sink is set through a static call and would outlive the test, so TearDown puts an
        // empty one back.
        SysLog::setSinkForTesting([](const QString&) {});
    }
    void TearDown() override { SysLog::setSinkForTesting({}); }

    QString folder() const { return m_dir.filePath(QStringLiteral("Contacts")); }
    QString path(const QString& name) const { return folder() + QLatin1Char('/') + name; }

    void write(const QString& name, const QByteArray& bytes) const
    {
        // mkpath also succeeds when the folder is already there, so every write can call it.
        QDir().mkpath(folder());
        QFile file(path(name));
        // Rewrites the file in place instead of renaming a new one over it. The bytes are flushed
        // when the QFile goes out of scope, so they can be read as soon as write() returns.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // Uses EXPECT because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns one. A failed open is recorded and the test goes on with the book.
    std::unique_ptr<AddressBook> openBook() const
    {
        auto book = std::make_unique<AddressBook>(folder());
        QString error;
        EXPECT_TRUE(book->open(&error)) << error.toStdString();
        return book;
    }

    QTemporaryDir m_dir;
};

// A nick edit as a table: the file before, the nicks set on the card with that UID, the file after.
struct NickEdit {
    const char* what;
    QByteArray before;
    QString uid;
    // As handed to setNicks, blanks and repeats included.
    QStringList nicks;
    // The whole file, so that a stray change to another card or to the text around the cards shows
    // too.
    QByteArray after;
};

TEST_F(AddressBookTest, ANickEditChangesOnlyTheNickLines)
{
    // Some details are easy to break. In the first case the fold separates the two bytes of one
    // UTF-8 character (C3, then B6), so lines must be unfolded as bytes before they are decoded.
    // New lines take the card's own break: LF there, CRLF in the second. In the fourth, "b", blank
    // and "B" give one line, since blanks are dropped and a repeat in another case does not count.
    // The card cut short has no final break: one is added after "FN:Cut" before the nick line, and
    // no END is made up.
    const QList<NickEdit> cases{
        {"a 4.0 card with LF breaks, a fold inside a UTF-8 character, groups and an unknown property",
         "BEGIN:VCARD\nVERSION:4.0\nUID:u1\nFN:J\xc3\xb6rg\nN:M\xc3\xbcller;J\xc3\xb6rg;;;\n"
         "NOTE:a long note that goes on and on and on and on and on and on and on and \xc3\n \xb6 there\n"
         "item1.EMAIL;TYPE=INTERNET:j@example.org\nitem1.X-ABLabel:_$!<Other>!$_\n"
         "X-CUSTOM;FOO=\"a:b;c\":value\\, kept\nEND:VCARD\n",
         QStringLiteral("u1"), {QStringLiteral("joerg"), QString::fromUtf8("j\xc3\xb6rg")},
         "BEGIN:VCARD\nVERSION:4.0\nUID:u1\nFN:J\xc3\xb6rg\nN:M\xc3\xbcller;J\xc3\xb6rg;;;\n"
         "NOTE:a long note that goes on and on and on and on and on and on and on and \xc3\n \xb6 there\n"
         "item1.EMAIL;TYPE=INTERNET:j@example.org\nitem1.X-ABLabel:_$!<Other>!$_\n"
         "X-CUSTOM;FOO=\"a:b;c\":value\\, kept\nX-QUOR-NICKS:joerg\nX-QUOR-NICKS:j\xc3\xb6rg\nEND:VCARD\n"},
        {"nick lines in two places: the first is replaced where it is, the second goes",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u2\r\nX-QUOR-NICKS:old1,old2\r\nFN:Bob\r\nx-quor-nicks:old3\r\n"
         "NOTE:after\r\nEND:VCARD\r\n",
         QStringLiteral("u2"), {QStringLiteral("new")},
         "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u2\r\nX-QUOR-NICKS:new\r\nFN:Bob\r\nNOTE:after\r\nEND:VCARD\r\n"},
        {"no nicks left: the lines go",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u3\r\nFN:C\r\nX-QUOR-NICKS:c\r\nEND:VCARD\r\n", QStringLiteral("u3"), {},
         "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u3\r\nFN:C\r\nEND:VCARD\r\n"},
        {"the second card of a file; the first and the text around them stay",
         "garbage before\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nUID:first\r\nFN:A\r\nX-QUOR-NICKS:a\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:second\r\nFN:B\r\nEND:VCARD\r\ntrailing",
         QStringLiteral("second"), {QStringLiteral("b"), QStringLiteral("  "), QStringLiteral("B")},
         "garbage before\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nUID:first\r\nFN:A\r\nX-QUOR-NICKS:a\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:second\r\nFN:B\r\nX-QUOR-NICKS:b\r\nEND:VCARD\r\ntrailing"},
        {"a card cut short (no END) gets its line after its last one",
         "BEGIN:VCARD\nVERSION:3.0\nUID:u5\nFN:Cut", QStringLiteral("u5"), {QStringLiteral("cut")},
         "BEGIN:VCARD\nVERSION:3.0\nUID:u5\nFN:Cut\nX-QUOR-NICKS:cut\n"},
        {"a file that starts with a byte order mark",
         "\xEF\xBB\xBF" "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bom\r\nFN:Bom\r\nEND:VCARD\r\n", QStringLiteral("bom"),
         {QStringLiteral("bom")},
         "\xEF\xBB\xBF" "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bom\r\nFN:Bom\r\nX-QUOR-NICKS:bom\r\nEND:VCARD\r\n"},
        {"a card inside a card (2.1 AGENT) is not the card edited",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nUID:outer\r\nAGENT:\r\nBEGIN:VCARD\r\nUID:inner\r\nX-QUOR-NICKS:in\r\n"
         "END:VCARD\r\nFN:Outer\r\nEND:VCARD\r\n",
         QStringLiteral("outer"), {QStringLiteral("out")},
         "BEGIN:VCARD\r\nVERSION:2.1\r\nUID:outer\r\nAGENT:\r\nBEGIN:VCARD\r\nUID:inner\r\nX-QUOR-NICKS:in\r\n"
         "END:VCARD\r\nFN:Outer\r\nX-QUOR-NICKS:out\r\nEND:VCARD\r\n"},
    };
    for (const NickEdit& edit : cases) {
        SCOPED_TRACE(edit.what);
        // The same name for every case, so the card of the case before is overwritten and the new
        // book finds just this one.
        write(QStringLiteral("card.vcf"), edit.before);
        auto book = openBook();
        QString error;
        ASSERT_TRUE(book->setNicks(edit.uid, edit.nicks, &error)) << error.toStdString();
        EXPECT_EQ(readFile(path(QStringLiteral("card.vcf"))).toStdString(), edit.after.toStdString());
        // What was written reads back as the nicks set.
        const AddressBookPerson* person = book->person(edit.uid);
        ASSERT_TRUE(person);
        QStringList expected;
        // Works out what should be left of the input: trimmed, without blanks, and with the first
        // spelling of a repeat. "b", "  ", "B" becomes just "b".
        for (const QString& nick : edit.nicks)
            if (!nick.trimmed().isEmpty() && !expected.contains(nick.trimmed(), Qt::CaseInsensitive))
                expected.append(nick.trimmed());
        EXPECT_EQ(person->nicks, expected);
    }
}

TEST_F(AddressBookTest, APictureIsWrittenInTheCardsOwnVersionAndTheEngineFindsItByNick)
{
    // A long line: the picture is folded at 75 octets with the card's own line breaks.
    const QByteArray png = smallPng() + QByteArray(200, '\0');
    // For each vCard version, the break its card uses and the way its PHOTO line must begin: 3.0
    // and 2.1 name the encoding differently, and 4.0 takes a data URI.
    struct Case {
        const char* version;
        QByteArray lineBreak;
        QByteArray start;
    } cases[] = {{"3.0", "\r\n", "PHOTO;ENCODING=b;TYPE=PNG:"},
                 {"4.0", "\n", "PHOTO:data:image/png;base64,"},
                 {"2.1", "\r\n", "PHOTO;ENCODING=BASE64;TYPE=PNG:"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const QByteArray br = c.lineBreak;
        // Kept apart from the tail so that the picture line can be pinned between them: the file
        // must still begin with the head, followed directly by the new PHOTO, and end with the
        // tail. The base64 in between is checked by reading it back.
        const QByteArray head = "BEGIN:VCARD" + br + "VERSION:" + c.version + br + "UID:pic" + br + "FN:Pic" + br;
        const QByteArray tail = "X-QUOR-NICKS:Picky" + br + "END:VCARD" + br;
        // An old picture (a link) is replaced where it was.
        write(QStringLiteral("pic.vcf"), head + "PHOTO;VALUE=uri:http://example.org/p.jpg" + br + tail);
        auto book = openBook();
        QString error;
        ASSERT_TRUE(book->setPicture(QStringLiteral("pic"), png, &error)) << error.toStdString();
        const QByteArray after = readFile(path(QStringLiteral("pic.vcf")));
        ASSERT_TRUE(after.startsWith(head + c.start)) << after.left(200).toStdString();
        ASSERT_TRUE(after.endsWith(br + tail));
        // Splitting at LF leaves the CR on the lines of a CRLF card, hence a limit of 77 there and
        // 76 in the LF card.
        for (const QByteArray& line : after.split('\n'))
            EXPECT_LE(line.size(), 76 + (br == "\r\n" ? 1 : 0));
        EXPECT_EQ(book->person(QStringLiteral("pic"))->picture, png);
        ContactStore engine(folder());
        // The card says "Picky": the engine's lookup must ignore case.
        EXPECT_EQ(engine.pictureDataForNick(QStringLiteral("PICKY")), png);
    }
}

TEST_F(AddressBookTest, AnEditReadsTheFileAgainAndKeepsWhatAnotherProgramWroteMeanwhile)
{
    write(QStringLiteral("a.vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:a\r\nFN:Ann\r\nEND:VCARD\r\n");
    auto book = openBook();
    // Another program adds a note and a nick after the book read the folder.
    write(QStringLiteral("a.vcf"),
          "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:a\r\nFN:Ann\r\nNOTE:added elsewhere\r\nX-QUOR-NICKS:ann\r\nEND:VCARD\r\n");
    QString error;
    // The test processes no events after the outside write, so the book cannot count on having
    // been told of it. Written from what it read at opening, the card would lose both the note and
    // the nick.
    ASSERT_TRUE(book->setPicture(QStringLiteral("a"), smallPng(), &error)) << error.toStdString();
    const QByteArray after = readFile(path(QStringLiteral("a.vcf")));
    // The new line goes after the last one the other program wrote, and that program's lines keep
    // their order.
    EXPECT_TRUE(after.contains("NOTE:added elsewhere\r\nX-QUOR-NICKS:ann\r\nPHOTO;")) << after.toStdString();
}

// Covers two ways of being gone: the file is missing, or it is there but holds someone else. All
// three edits must fail in such a case, each leaving the disk as it is.
TEST_F(AddressBookTest, APersonGoneMeanwhileIsNeitherWrittenNorMadeAgain)
{
    write(QStringLiteral("a.vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:a\r\nN:Doe;Ann;;;\r\nEND:VCARD\r\n");
    write(QStringLiteral("b.vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:b\r\nN:Roe;Bo;;;\r\nEND:VCARD\r\n");
    auto book = openBook();
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("a.vcf"))));
    // b.vcf now holds another card in place of Bo's.
    write(QStringLiteral("b.vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:c\r\nN:Coe;Cy;;;\r\nEND:VCARD\r\n");
    QString error;
    EXPECT_FALSE(book->setNicks(QStringLiteral("a"), {QStringLiteral("ann")}, &error));
    // The card can no longer be read, so the name in the message has to come from what the book
    // read earlier; N:Doe;Ann is shown given name first.
    EXPECT_TRUE(error.contains(QStringLiteral("Ann Doe"))) << error.toStdString();
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("a.vcf"))));
    // The card now in b.vcf has the same position as the old one but another UID. Going by file
    // and position would put the picture on the wrong person, or remove them.
    EXPECT_FALSE(book->setPicture(QStringLiteral("b"), smallPng(), &error));
    EXPECT_FALSE(book->removePerson(QStringLiteral("b"), &error));
    EXPECT_EQ(readFile(path(QStringLiteral("b.vcf"))),
              QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:c\r\nN:Coe;Cy;;;\r\nEND:VCARD\r\n"));
}

TEST_F(AddressBookTest, WhatCannotBeANickIsRefusedAndNothingIsWritten)
{
    const QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:a\r\nFN:Ann\r\nX-QUOR-NICKS:ann\r\nEND:VCARD\r\n";
    write(QStringLiteral("a.vcf"), card);
    auto book = openBook();
    // A comma separates nicks within one line, as in "old1,old2" in the table above, and a line
    // break would end the property. A space and a control character are refused as well.
    for (const QString& bad : {QStringLiteral("two words"), QStringLiteral("a,b"), QStringLiteral("line\nbreak"),
                               QStringLiteral("bell\x07")}) {
        QString error;
        // The good nick comes first, to show that the list is taken whole or not at all: "fine"
        // must not be written before the bad one is found.
        EXPECT_FALSE(book->setNicks(QStringLiteral("a"), {QStringLiteral("fine"), bad}, &error)) << bad.toStdString();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(readFile(path(QStringLiteral("a.vcf"))), card);
    }
}

TEST_F(AddressBookTest, RemovingAPersonTakesTheirCardOnlyAndTheFileWhenItWasTheLast)
{
    const QByteArray first = "BEGIN:VCARD\nVERSION:3.0\nUID:one\nFN:One\nEND:VCARD\n";
    const QByteArray second = "BEGIN:VCARD\nVERSION:3.0\nFN:No uid\nEND:VCARD\n";
    write(QStringLiteral("both.vcf"), first + second);
    write(QStringLiteral("alone.vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:alone\r\nFN:Alone\r\nEND:VCARD\r\n");
    auto book = openBook();
    // Three people from two files, as both.vcf holds two cards.
    ASSERT_EQ(book->people().size(), 3);
    QString error;
    // A card without UID is known by its place in the file.
    ASSERT_TRUE(book->removePerson(QStringLiteral("both.vcf#1"), &error)) << error.toStdString();
    // Positions count from 0, so "both.vcf#1" was the second card. What is left must equal the
    // first one exactly.
    EXPECT_EQ(readFile(path(QStringLiteral("both.vcf"))), first);
    ASSERT_TRUE(book->removePerson(QStringLiteral("alone"), &error)) << error.toStdString();
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("alone.vcf"))));
    // The book's own list must follow the removals without being opened again.
    ASSERT_EQ(book->people().size(), 1);
    EXPECT_EQ(book->people().first().id, QStringLiteral("one"));
}

TEST_F(AddressBookTest, AWriteKeepsTheFilesPermissions)
{
    write(QStringLiteral("a.vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:a\r\nFN:Ann\r\nEND:VCARD\r\n");
    // Readable by the owner alone, unlike what a usual umask gives a new file, so a replacement
    // made with default permissions would be noticed.
    ASSERT_EQ(::chmod(QFile::encodeName(path(QStringLiteral("a.vcf"))).constData(), 0600), 0);
    auto book = openBook();
    QString error;
    ASSERT_TRUE(book->setNicks(QStringLiteral("a"), {QStringLiteral("ann")}, &error)) << error.toStdString();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path(QStringLiteral("a.vcf"))).constData(), &info), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.vcf")});
}

TEST_F(AddressBookTest, TheNamesShownForPeopleAndCompanies)
{
    // The file holds a backslash before the first semicolon, which makes it part of the last name;
    // a plain semicolon would end that field.
    write(QStringLiteral("1.vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:1\r\nN:Last\\;Only;;;;\r\nEND:VCARD\r\n");
    // X-ABShowAs turns a person's card into a company's. The name shown is then the first part of
    // ORG, unescaped: "Acme\, Inc.;Sales" gives "Acme, Inc.", without the department.
    write(QStringLiteral("2.vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:2\r\nN:Doe;Jane;;;\r\nORG:Acme\\, Inc.;Sales\r\n"
                                   "X-ABShowAs:COMPANY\r\nEND:VCARD\r\n");
    write(QStringLiteral("3.vcf"), "BEGIN:VCARD\nVERSION:4.0\nUID:3\nKIND:org\nFN:Org\nEND:VCARD\n");
    // Has an ORG but nothing that marks it as a company, so the person's name is shown. Of its two
    // addresses the first counts.
    write(QStringLiteral("4.vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:4\r\nN:Doe;Jane;;;\r\nORG:Acme\r\n"
                                   "EMAIL:first@example.org\r\nEMAIL:second@example.org\r\nEND:VCARD\r\n");
    auto book = openBook();
    // The checks below go by index. The people come in the order of files 1 to 4, not by the name
    // shown: "Last;Only" stands before "Acme, Inc.".
    ASSERT_EQ(book->people().size(), 4);
    // A last name alone is the name, not an empty row.
    EXPECT_EQ(book->people()[0].displayName(), QStringLiteral("Last;Only"));
    EXPECT_EQ(book->people()[1].displayName(), QStringLiteral("Acme, Inc."));
    EXPECT_EQ(book->people()[2].displayName(), QStringLiteral("Org")); // a company without ORG: its FN
    EXPECT_EQ(book->people()[3].displayName(), QStringLiteral("Jane Doe"));
    EXPECT_EQ(book->people()[3].email, QStringLiteral("first@example.org"));
}

TEST_F(AddressBookTest, ChangesByAnotherProgramAreReadAndAnnounced)
{
    auto book = openBook();
    int changed = 0;
    QObject::connect(book.get(), &AddressBook::changed, [&changed] { ++changed; });
    EXPECT_TRUE(book->people().isEmpty());
    write(QStringLiteral("n.vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:n\r\nN:New;Nora;;;\r\nEND:VCARD\r\n");
    ASSERT_TRUE(waitUntil([&] { return book->indexOf(QStringLiteral("n")) >= 0; }));
    // At least one and not exactly one, since creating the folder and the file and filling it may
    // be noticed separately.
    EXPECT_GE(changed, 1);
    // A change inside a file already listed is seen too.
    write(QStringLiteral("n.vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:n\r\nN:New;Nina;;;\r\nEND:VCARD\r\n");
    // The person is looked up again at each try instead of keeping a pointer, as reading the
    // folder again may replace the list behind it.
    EXPECT_TRUE(waitUntil([&] { return book->person(QStringLiteral("n"))->firstName == QStringLiteral("Nina"); }));
}

TEST_F(AddressBookTest, KhardOnTheSameFolderSeesWhatTheBookWritesAndTheBookKeepsKhardsLines)
{
    QString why;
    const std::unique_ptr<KhardPeer> khard = KhardPeer::start(folder(), &why);
    if (!khard)
        GTEST_SKIP() << why.toStdString();
    // khard runs with the configuration line the README gives its users, and with nothing else
    // about the nicks.
    ASSERT_FALSE(KhardPeer::readmeConfigLine().isEmpty()) << "the README says nothing of khard's configuration";
    // Filled in with what is easily damaged on the way: a comma and a semicolon in the note,
    // nested fields and an address. The UID that comes back also names the file.
    const QString uid = khard->newContact(QStringLiteral(
        "First name : Alice\nLast name : Liddell\nOrganisation : Looking Glass\nEmail :\n    home : alice@example.org\n"
        "Phone :\n    cell : +44 1234\nNote : curious, and curiouser; still\nCategories : friends\n"
        "Address :\n    home :\n        Street : 1 Rabbit Hole\n        City : Oxford\n"));
    ASSERT_FALSE(uid.isEmpty()) << khard->errors().toStdString();
    const QString file = uid + QStringLiteral(".vcf");
    // Taken before the book opens the folder, as the reference for the byte comparison further
    // down.
    const QByteArray original = readFile(path(file));

    auto book = openBook();
    // Used only up to the first edit; later checks go through khard, the file or the engine.
    const AddressBookPerson* alice = book->person(uid);
    ASSERT_TRUE(alice) << original.toStdString();
    EXPECT_EQ(alice->displayName(), QStringLiteral("Alice Liddell"));
    EXPECT_EQ(alice->email, QStringLiteral("alice@example.org"));

    QString error;
    ASSERT_TRUE(book->setNicks(uid, {QStringLiteral("buddy"), QStringLiteral("buddy_away")}, &error)) << error.toStdString();
    // Asks khard, not the book, so the nick lines are judged by a reader that shares no code with
    // their writer.
    const QString shown = khard->show(uid);
    EXPECT_TRUE(shown.contains(QStringLiteral("- buddy\n")) && shown.contains(QStringLiteral("- buddy_away\n")))
        << shown.toStdString();
    // Without the new lines the file is what khard wrote, byte for byte.
    QByteArray edited = readFile(path(file));
    // Nothing is replaced unless both lines stand together, in this order and with CRLF breaks, so
    // the comparison checks the form of the new lines as well as the rest of the file.
    EXPECT_EQ(edited.replace("X-QUOR-NICKS:buddy\r\nX-QUOR-NICKS:buddy_away\r\n", ""), original);

    const QByteArray png = smallPng();
    ASSERT_TRUE(book->setPicture(uid, png, &error)) << error.toStdString();
    // Starts at -1, so a run that never sets it is not taken for a success.
    int status = -1;
    // Only the exit status matters here: khard must still be able to read the card with the
    // picture in it.
    khard->run({QStringLiteral("show"), QStringLiteral("-u"), uid}, {}, &status);
    EXPECT_EQ(status, 0) << khard->errors().toStdString();
    ContactStore engine(folder());
    // Asks for the second nick, in another case, so the lookup must not stop at the card's first
    // one.
    EXPECT_EQ(engine.pictureDataForNick(QStringLiteral("Buddy_Away")), png);

    // A person added here is one khard shows, with what was typed, escapes and all.
    QString added;
    // Semicolons and commas are separators in the N property. Written unescaped, "Bob; the" would
    // break into two fields and khard would show another name.
    ASSERT_TRUE(book->addPerson(QStringLiteral("Bob; the"), QStringLiteral("Builder, Jr."),
                                QStringLiteral("bob@example.org"), &added, &error))
        << error.toStdString();
    // A new person's file is named after the id handed back, as khard names its own.
    EXPECT_TRUE(QFile::exists(path(added + QStringLiteral(".vcf"))));
    const QString bob = khard->show(added);
    EXPECT_TRUE(bob.contains(QStringLiteral("Bob; the Builder, Jr."))) << bob.toStdString() << khard->errors().toStdString();
    EXPECT_TRUE(bob.contains(QStringLiteral("bob@example.org"))) << bob.toStdString();

    // A person deleted here is gone for khard too.
    ASSERT_TRUE(book->removePerson(added, &error)) << error.toStdString();
    EXPECT_FALSE(QFile::exists(path(added + QStringLiteral(".vcf"))));
    // khard is run afresh and reads the folder again, so this shows the card is gone from disk and
    // not just from the book's list.
    EXPECT_FALSE(khard->run({QStringLiteral("list")}).contains(QStringLiteral("Builder")));
}

} // namespace
