// The contact store behind user pictures: vCards written by Python's vobject and by hand, the
// rules for which contact answers, and a folder read again only after it changed.
#include "ContactStore.h"
#include "PythonTools.h"
#include "SysLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// 22 bytes of hex plus 300 filler bytes make 322, which is 432 characters in base64. That is long
// enough for a PHOTO line to need several folds at 75 characters.
const QByteArray Jpeg = QByteArray::fromHex("ffd8ffe000104a46494600010100000100010000ffd9") + QByteArray(300, 'x');

class ContactStoreTest : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works on a folder that
    // could not be made. The sink is not set on any object of the test, so TearDown has to replace
    // it.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        SysLog::setSinkForTesting([](const QString&) {});
    }
    void TearDown() override { SysLog::setSinkForTesting({}); }

    QString folder() const { return m_dir.path(); }

    // Replaces the whole file if it exists. The QFile closes when it goes out of scope, so the
    // bytes have been handed to the system before the caller asks the store. A failed ASSERT
    // leaves only this function; the calling test goes on.
    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(m_dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // A vCard 3.0 as vobject writes it (and, when folded, with its lines folded at 75 octets
    // as RFC 6350 asks).
    QByteArray vobjectCard(const QString& version, const QString& nicks, bool folded) const
    {
        // The raw literal keeps the backslashes, so Python itself reads "\r\n" as an escape. When
        // folding, the space that opens a continuation counts towards its 75: a line of 200
        // characters becomes pieces of 75, 75 and 52, the later two starting with the space. The
        // script counts characters, which equal octets here because the card is plain ASCII.
        const QString script = QStringLiteral(R"PY(
import base64, sys, vobject
version, nicks, photo, folded = sys.argv[1], sys.argv[2], bytes.fromhex(sys.argv[3]), sys.argv[4] == "1"
card = vobject.vCard()
card.add("fn").value = "Alice Doe"
card.add("n").value = vobject.vcard.Name(family="Doe", given="Alice")
if version == "4.0":
    card.add("version").value = "4.0"
    card.add("photo").value = "data:image/jpeg;base64," + base64.b64encode(photo).decode()
else:
    p = card.add("photo")
    p.value = photo
    p.encoding_param = "b"
    p.type_param = "JPEG"
card.add("x-quor-nicks").value = nicks
text = card.serialize()
if folded:
    out = []
    for line in text.split("\r\n"):
        while len(line) > 75:
            out.append(line[:75])
            line = " " + line[75:]
        out.append(line)
    text = "\r\n".join(out)
sys.stdout.write(text)
)PY");
        // The picture travels as hex because a command line argument cannot carry arbitrary bytes
        // such as zero; the script turns it back with bytes.fromhex.
        return runPython(script, {version, nicks, QString::fromLatin1(Jpeg.toHex()), folded ? "1" : "0"});
    }

    // Every test runs on a new fixture object, hence in a new empty folder, which is deleted with
    // its contents when the object goes.
    QTemporaryDir m_dir;
};

TEST_F(ContactStoreTest, CardsWrittenByVobject)
{
    // find_spec looks the module up without importing it. The output is trimmed because print ends
    // it with a newline, and without Python the second script is not started.
    if (!hasPython()
        || runPython(QStringLiteral("import importlib.util; print(importlib.util.find_spec('vobject') is not None)"))
               .trimmed() != "True")
        GTEST_SKIP() << "python3-vobject is not installed (scripts/deps installs it)";
    const struct {
        const char* version;
        bool folded;
    } cases[] = {{"3.0", false}, {"3.0", true}, {"4.0", false}, {"4.0", true}};
    for (const auto& c : cases) {
        // Starts each case from an empty folder at the same path, so a card left by the case
        // before cannot answer.
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
        write(QStringLiteral("alice.vcf"), vobjectCard(QString::fromLatin1(c.version), QStringLiteral("alice,Al"), c.folded));
        ContactStore store(folder());
        EXPECT_EQ(store.pictureDataForNick(QStringLiteral("alice")), Jpeg) << c.version << " folded " << c.folded;
        // The card says "Al", so this passes only if nicks are compared without regard to case.
        EXPECT_EQ(store.pictureDataForNick(QStringLiteral("AL")), Jpeg) << c.version << " folded " << c.folded;
        // "Alice Doe" is the card's FN value. Only the nick property makes a contact answer, so
        // the full name finds nothing.
        EXPECT_TRUE(store.pictureDataForNick(QStringLiteral("Alice Doe")).isEmpty());
    }
}

TEST_F(ContactStoreTest, HandWrittenCards)
{
    const QByteArray b64 = Jpeg.toBase64();
    // Cuts the base64 after 40 characters. The first case cuts it again at 60, giving pieces of
    // 40, 20 and 372 characters that must join without the line break and the one space or tab
    // after it.
    const QByteArray half1 = b64.left(40), half2 = b64.mid(40);
    // The rows with found set to false must give an empty picture, even where the card holds a
    // good one under another nick. In the folded nick row "z" and "ed" join to "zed", while
    // "zedd,ze" must not match, since a nick counts only as a whole. The quoted "a:b" checks that
    // a colon inside quotes does not begin the value.
    const struct {
        const char* what;
        QByteArray card;
        const char* nick;
        bool found;
    } cases[] = {
        {"3.0 folded with a space and a tab",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nX-QUOR-NICKS:zed\r\nPHOTO;ENCODING=b;TYPE=JPEG:" + half1 + "\r\n " + b64.mid(40, 20)
             + "\r\n\t" + b64.mid(60) + "\r\nEND:VCARD\r\n",
         "zed", true},
        {"LF line ends, lower-case names, a group", "begin:vcard\nversion:3.0\nitem1.x-quor-nicks:zed\nphoto;encoding=b:" + b64
             + "\nend:vcard\n", "ZED", true},
        {"the nick property folded", "BEGIN:VCARD\r\nX-QUOR-NICKS:alpha,z\r\n ed\r\nPHOTO;ENCODING=b:" + b64 + "\r\nEND:VCARD\r\n",
         "zed", true},
        {"escaped commas separate nicks", "BEGIN:VCARD\nX-QUOR-NICKS:alpha\\,zed\nPHOTO;ENCODING=b:" + b64 + "\nEND:VCARD\n",
         "zed", true},
        {"spaces around nicks", "BEGIN:VCARD\nX-QUOR-NICKS: alpha , zed \nPHOTO;ENCODING=b:" + b64 + "\nEND:VCARD\n", "zed", true},
        {"2.1 style", "BEGIN:VCARD\r\nVERSION:2.1\r\nPHOTO;JPEG;ENCODING=BASE64:\r\n " + half1 + "\r\n " + half2
             + "\r\nX-QUOR-NICKS:zed\r\nEND:VCARD\r\n",
         "zed", true},
        {"4.0 data URI with a media type parameter", "BEGIN:VCARD\nVERSION:4.0\nPHOTO;MEDIATYPE=image/jpeg:data:image/jpeg;base64,"
             + b64 + "\nX-QUOR-NICKS:zed\nEND:VCARD\n", "zed", true},
        {"a quoted parameter holding a colon", "BEGIN:VCARD\nPHOTO;X-NOTE=\"a:b\";ENCODING=b:" + b64 + "\nX-QUOR-NICKS:zed\nEND:VCARD\n",
         "zed", true},
        {"a card cut short", "BEGIN:VCARD\nX-QUOR-NICKS:zed\nPHOTO;ENCODING=b:" + b64 + "\n", "zed", true},
        {"a picture by link only", "BEGIN:VCARD\nX-QUOR-NICKS:zed\nPHOTO;VALUE=uri:http://example.test/z.jpg\nEND:VCARD\n", "zed", false},
        {"damaged base64", "BEGIN:VCARD\nX-QUOR-NICKS:zed\nPHOTO;ENCODING=b:%%%notbase64\nEND:VCARD\n", "zed", false},
        {"the nick only as a part", "BEGIN:VCARD\nX-QUOR-NICKS:zedd,ze\nPHOTO;ENCODING=b:" + b64 + "\nEND:VCARD\n", "zed", false},
        {"the nick in another property", "BEGIN:VCARD\nNICKNAME:zed\nPHOTO;ENCODING=b:" + b64 + "\nEND:VCARD\n", "zed", false},
        {"a card inside a card is not a contact", "BEGIN:VCARD\nX-QUOR-NICKS:outer\nAGENT:BEGIN:VCARD\nBEGIN:VCARD\nX-QUOR-NICKS:zed\n"
             "PHOTO;ENCODING=b:" + b64 + "\nEND:VCARD\nEND:VCARD\n", "zed", false},
    };
    // Each case overwrites the same card.vcf and asks a new store, so no result depends on the
    // case before it.
    for (const auto& c : cases) {
        write(QStringLiteral("card.vcf"), c.card);
        ContactStore store(folder());
        const QByteArray picture = store.pictureDataForNick(QString::fromLatin1(c.nick));
        if (c.found)
            EXPECT_EQ(picture, Jpeg) << c.what;
        else
            EXPECT_TRUE(picture.isEmpty()) << c.what;
    }
}

TEST_F(ContactStoreTest, TheFirstContactWithTheNickAnswers)
{
    // These bytes are no image, yet they are expected back unchanged: the store hands out what the
    // card holds without checking the format.
    const QByteArray other = QByteArray("other picture");
    // An empty photo leaves out the PHOTO line altogether, which makes a contact that has a nick
    // but no picture.
    const auto card = [](const QByteArray& nicks, const QByteArray& photo) {
        QByteArray text = "BEGIN:VCARD\r\nVERSION:3.0\r\nX-QUOR-NICKS:" + nicks + "\r\n";
        if (!photo.isEmpty())
            text += "PHOTO;ENCODING=b;TYPE=JPEG:" + photo.toBase64() + "\r\n";
        return text + "END:VCARD\r\n";
    };
    // Files in name order, cards in file order; other files and hidden ones are not contacts.
    write(QStringLiteral("b.vcf"), card("bob", Jpeg) + card("carol", other));
    // Read before b.vcf, and its upper-case extension still counts. So "bob" gets the other
    // picture from here, although b.vcf has the JPEG, and carol's entry without a picture hides
    // the one in b.vcf.
    write(QStringLiteral("a.VCF"), card("Bob", other) + card("carol", QByteArray()) + card("dave", Jpeg));
    // The .vcard extension counts too: erin is found only here. Dave's entry comes too late, after
    // the one in a.VCF.
    write(QStringLiteral("c.vcard"), card("dave", other) + card("erin", Jpeg));
    write(QStringLiteral(".hidden.vcf"), card("frank", Jpeg));
    write(QStringLiteral("notes.txt"), card("grace", Jpeg));
    // The length 25 is given because the text starts with a zero byte, at which a plain C string
    // would end. Such a file must not disturb the answers from its neighbours.
    write(QStringLiteral("garbage.vcf"), QByteArray("\x00\xff\xfe BEGIN:VCARD\n:\n;;;\nEND", 25) + QByteArray(1000, '\0'));
    ContactStore store(folder());
    EXPECT_EQ(store.pictureDataForNick(QStringLiteral("bob")), other);
    // The first contact with the nick has no picture: no other contact's is taken.
    EXPECT_TRUE(store.pictureDataForNick(QStringLiteral("carol")).isEmpty());
    EXPECT_EQ(store.pictureDataForNick(QStringLiteral("dave")), Jpeg);
    EXPECT_EQ(store.pictureDataForNick(QStringLiteral("erin")), Jpeg);
    EXPECT_TRUE(store.pictureDataForNick(QStringLiteral("frank")).isEmpty());
    EXPECT_TRUE(store.pictureDataForNick(QStringLiteral("grace")).isEmpty());
    EXPECT_TRUE(store.pictureDataForNick(QString()).isEmpty());
}

TEST_F(ContactStoreTest, TheFolderIsReadAgainOnlyAfterItChanged)
{
    const QByteArray first = "BEGIN:VCARD\nX-QUOR-NICKS:zed\nPHOTO;ENCODING=b:" + Jpeg.toBase64() + "\nEND:VCARD\n";
    write(QStringLiteral("z.vcf"), first);
    ContactStore store(folder());
    EXPECT_EQ(store.pictureDataForNick(QStringLiteral("zed")), Jpeg);
    // The generation stands for one reading of the folder. The hundred questions below must leave
    // it unchanged, which also shows that a nick nobody has does not cause another reading.
    const quint64 read = store.generation();
    for (int i = 0; i < 100; ++i)
        store.pictureDataForNick(QStringLiteral("nobody%1").arg(i));
    EXPECT_EQ(store.generation(), read);

    // Changed, added, renamed and removed files are seen at the next question.
    write(QStringLiteral("z.vcf"), "BEGIN:VCARD\nX-QUOR-NICKS:zed\nPHOTO;ENCODING=b:" + QByteArray("new").toBase64() + "\nEND:VCARD\n");
    EXPECT_EQ(store.pictureDataForNick(QStringLiteral("zed")), QByteArray("new"));
    write(QStringLiteral("y.vcf"), first);
    // y.vcf comes before z.vcf by name, so its JPEG now wins over "new".
    EXPECT_EQ(store.pictureDataForNick(QStringLiteral("zed")), Jpeg);
    ASSERT_TRUE(QFile::rename(QDir(folder()).filePath(QStringLiteral("y.vcf")), QDir(folder()).filePath(QStringLiteral("y.txt"))));
    // The rename left the bytes alone but took away the extension, so z.vcf answers again.
    EXPECT_EQ(store.pictureDataForNick(QStringLiteral("zed")), QByteArray("new"));
    ASSERT_TRUE(QFile::remove(QDir(folder()).filePath(QStringLiteral("z.vcf"))));
    // y.txt still holds a card with this nick, but it is not a contact file, so nothing is left to
    // answer.
    EXPECT_TRUE(store.pictureDataForNick(QStringLiteral("zed")).isEmpty());

    // The folder itself going away empties the store.
    write(QStringLiteral("z.vcf"), first);
    EXPECT_EQ(store.pictureDataForNick(QStringLiteral("zed")), Jpeg);
    ASSERT_TRUE(QDir(folder()).removeRecursively());
    EXPECT_TRUE(store.pictureDataForNick(QStringLiteral("zed")).isEmpty());
}

TEST_F(ContactStoreTest, ConnectionThreadsAskWhileTheFolderChanges)
{
    const QByteArray card = "BEGIN:VCARD\nX-QUOR-NICKS:zed\nPHOTO;ENCODING=b:" + Jpeg.toBase64() + "\nEND:VCARD\n";
    write(QStringLiteral("z.vcf"), card);
    // One store is shared by the three readers and this thread, without any lock in the test; the
    // store has to do its own locking.
    ContactStore store(folder());
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    // Joined with std::thread::join(): QThread::wait() synchronises inside Qt, where
    // ThreadSanitizer cannot see it, and the readers' last look at this frame would seem to race
    // with whatever reuses its stack next.
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        // The lambda captures by reference, so store, done and wrong must outlive the threads.
        // They do, because all threads are joined before the test returns.
        threads.emplace_back([&] {
            while (!done.load()) {
                const QByteArray picture = store.pictureDataForNick(QStringLiteral("zed"));
                // z.vcf is rewritten with the same card: a reader sees it whole, or (while it is
                // being written) not yet.
                if (!picture.isEmpty() && picture != Jpeg)
                    ++wrong;
            }
        });
    }
    // Odd rounds rewrite z.vcf and even rounds add a new file, other0.vcf to other48.vcf, so
    // readers meet both changed and growing folders. All files hold the same card, so whichever
    // answers, the picture is the same.
    for (int i = 0; i < 50; ++i)
        write(i % 2 ? QStringLiteral("z.vcf") : QStringLiteral("other%1.vcf").arg(i), card);
    // Must come before the joins, since the readers loop until they see it. A failed write does
    // not skip it, and destroying a thread that was not joined would end the whole program.
    done = true;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    // Nothing is being written any more, so an empty answer, allowed to the readers above, would
    // be wrong here.
    EXPECT_EQ(store.pictureDataForNick(QStringLiteral("zed")), Jpeg);
}

} // namespace
