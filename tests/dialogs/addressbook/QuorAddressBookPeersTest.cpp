// The Address Book window of the real program under Xvfb, with khard on the same contacts folder
// and irssi on ngircd: a person made with "khard new" is listed, a nick typed in the window and a
// picture pasted on its well are in the card that "khard show" reads, a person deleted with
// "khard remove" leaves the window with the same person selected, and resting the mouse on irssi
// in the users table shows the picture of the person linked to the nick "irssi". The screenshots
// are kept.
#include "ContactStore.h"
#include "KhardPeer.h"
#include "QuorPeersFixture.h"
#include "TestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <csignal>
#include <gtest/gtest.h>

namespace {

class QuorAddressBookPeersTest : public QuorPeersFixture {
protected:
    QString contacts() const { return quor.dataDir() + QStringLiteral("/Contacts"); }

    std::optional<ShownItems> table(const QString& name) const
    {
        for (const ShownItems& items : quor.itemViews()) {
            if (items.name == name)
                return items;
        }
        return std::nullopt;
    }
    // The people table's selected row, once there is one and condition holds for the table.
    QString selectedPerson() const
    {
        const std::optional<ShownItems> people = table(QStringLiteral("peopleTable"));
        if (!people)
            return QString();
        for (const ShownRow& row : people->rows) {
            if (row.selected)
                return row.cells.value(0);
        }
        return QString();
    }
    int peopleShown() const
    {
        const std::optional<ShownItems> people = table(QStringLiteral("peopleTable"));
        return people ? int(people->rows.size()) : -1;
    }
    void clickNamed(const QString& name) const
    {
        std::optional<ShownWidget> widget;
        ASSERT_TRUE(waitUntil([&] {
            widget = quor.widgetNamed(name);
            return widget && widget->enabled;
        })) << name.toStdString();
        quor.click(widget->rect.center());
    }
};

} // namespace

TEST_F(QuorAddressBookPeersTest, KhardsPeopleAreLinkedToNicksAndTheUsersTipShowsTheirPicture)
{
    QString why;
    const std::unique_ptr<KhardPeer> khard = KhardPeer::start(contacts(), &why);
    if (!khard)
        GTEST_SKIP() << why.toStdString();
    const QString alice = khard->newContact(
        QStringLiteral("First name : Alice\nLast name : Liddell\nEmail :\n    home : alice@example.org\n"));
    ASSERT_FALSE(alice.isEmpty()) << khard->errors().toStdString();
    // Two more, so that a deletion moves rows whatever order the random UIDs give the files.
    const QString bob = khard->newContact(QStringLiteral("First name : Bob\nLast name : Builder\n"));
    const QString carl = khard->newContact(QStringLiteral("First name : Carl\nLast name : Cole\n"));
    ASSERT_FALSE(bob.isEmpty() || carl.isEmpty()) << khard->errors().toStdString();

    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")}}));
    ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port())}, &why))
        << why.toStdString();
    ASSERT_TRUE(joined(QStringLiteral("quor"))) << irssi->logs().toStdString();

    // Window > Address Book.
    quor.key(QStringLiteral("alt+w"));
    ASSERT_TRUE(waitUntil([&] { return quor.openMenu().has_value(); }));
    quor.key(QStringLiteral("a"));
    ASSERT_TRUE(windowShown(QStringLiteral("Address Book"))) << quor.output().toStdString();
    ASSERT_TRUE(quor.waitForActiveWindow(QStringLiteral("Address Book")));
    ASSERT_TRUE(waitUntil([&] { return peopleShown() == 3; })) << quor.output().toStdString();

    // Alice, chosen with the mouse; the nick typed as a person does.
    const std::optional<ShownItems> people = table(QStringLiteral("peopleTable"));
    ASSERT_TRUE(people && people->find(QStringLiteral("Alice Liddell")));
    quor.click(people->cellOf(QStringLiteral("Alice Liddell")).center());
    ASSERT_TRUE(waitUntil([&] { return selectedPerson() == QStringLiteral("Alice Liddell"); }));
    clickNamed(QStringLiteral("addNickButton"));
    ASSERT_TRUE(quor.waitForFocusedText(QStringLiteral("<nick>")));
    quor.key(QStringLiteral("ctrl+a"));
    quor.type(QStringLiteral("irssi"));
    ASSERT_TRUE(waitUntil([&] { return khard->show(alice).contains(QStringLiteral("Quor-Nicks: irssi")); }))
        << khard->show(alice).toStdString();

    // A picture pasted on the well is in the card at once.
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 90));
    const QString pictureFile = quor.homeDir() + QStringLiteral("/alice.png");
    ASSERT_TRUE(picture.save(pictureFile));
    ASSERT_EQ(quor.runInEnvironment(QStringLiteral("sh"),
                                    {QStringLiteral("-c"),
                                     QStringLiteral("xclip -selection clipboard -t image/png -i '%1' </dev/null "
                                                    ">/dev/null 2>&1 &")
                                         .arg(pictureFile)}),
              0);
    // xclip runs in the background: paste only once it holds the clipboard, and on the focused well.
    ASSERT_TRUE(waitUntil([&] {
        return quor.runInEnvironment(QStringLiteral("sh"),
                                     {QStringLiteral("-c"),
                                      QStringLiteral("xclip -o -selection clipboard -t TARGETS 2>/dev/null "
                                                     "| grep -qx image/png")})
            == 0;
    }));
    clickNamed(QStringLiteral("pictureWell"));
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<ShownWidget> well = quor.widgetNamed(QStringLiteral("pictureWell"));
        return well && well->focused;
    }));
    quor.key(QStringLiteral("ctrl+v"));
    ContactStore engine(contacts());
    QByteArray stored;
    ASSERT_TRUE(waitUntil([&] {
        stored = engine.pictureDataForNick(QStringLiteral("irssi"));
        return !stored.isEmpty();
    })) << readFile(contacts() + QLatin1Char('/') + alice + QStringLiteral(".vcf")).toStdString();
    int status = -1;
    khard->run({QStringLiteral("show"), QStringLiteral("-u"), alice}, {}, &status);
    EXPECT_EQ(status, 0) << khard->errors().toStdString();

    // khard deletes Bob: the window reloads with Alice still selected.
    ASSERT_TRUE(khard->remove(bob)) << khard->errors().toStdString();
    ASSERT_TRUE(waitUntil([&] { return peopleShown() == 2; }));
    EXPECT_EQ(selectedPerson(), QStringLiteral("Alice Liddell"));
    const std::optional<ShownWidget> name = quor.widgetNamed(QStringLiteral("nameField"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text, QStringLiteral("Alice Liddell"));
    quor.screenshot(QStringLiteral("address-book-window"));

    // irssi in the users table: its tip shows Alice's picture. The Address Book window is moved
    // off the screen first, so that it covers nothing of the main window.
    const QString window = quor.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                         QStringLiteral("--name"), QStringLiteral("Address Book")})
                               .trimmed()
                               .section(QLatin1Char('\n'), 0, 0);
    ASSERT_FALSE(window.isEmpty());
    quor.xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), window, QStringLiteral("5000"),
                  QStringLiteral("5000")});
    std::optional<ShownRow> member;
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<ShownItems> users = quor.itemView(QStringLiteral("QRUsersTable"));
        const ShownRow* found = users ? users->find(QStringLiteral("irssi")) : nullptr;
        if (found)
            member = *found;
        return found != nullptr;
    }));
    const QPoint onNick = member->cellRects.value(1, member->rect).center();
    quor.click(onNick);
    quor.xdotool({QStringLiteral("mousemove"), QString::number(onNick.x()), QString::number(onNick.y())});
    const QString expected = QString::fromLatin1(QCryptographicHash::hash(stored, QCryptographicHash::Sha1).toHex());
    std::optional<ShownWidget> tip;
    EXPECT_TRUE(waitUntil([&] {
        quor.xdotool({QStringLiteral("mousemove_relative"), QStringLiteral("--"), QStringLiteral("1"), QStringLiteral("0")});
        tip = quor.widget(QStringLiteral("QRToolTipView"));
        return tip && tip->text.contains(QStringLiteral("irssi")) && tip->picture == expected;
    }, 20000)) << (tip ? tip->text.toStdString() + " picture " + tip->picture.toStdString() : std::string("no tip"));
    quor.screenshot(QStringLiteral("address-book-users-tip"));

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
}
