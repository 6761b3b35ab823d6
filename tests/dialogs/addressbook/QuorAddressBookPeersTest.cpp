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
    // The widget named name once it is shown and enabled.
    std::optional<ShownWidget> enabledNamed(const QString& name) const
    {
        std::optional<ShownWidget> widget;
        waitUntil([&] {
            widget = quor.widgetNamed(name);
            return widget && widget->enabled;
        });
        return widget && widget->enabled ? widget : std::nullopt;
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
    ASSERT_TRUE(quor.keyUntil(QStringLiteral("alt+w"), [&] { return quor.openMenu().has_value(); }, QuorWindow::main()));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("a")));
    ASSERT_TRUE(windowShown(QStringLiteral("Address Book"))) << quor.output().toStdString();
    const QuorWindow book = QuorWindow::titled(QStringLiteral("Address Book"));
    ASSERT_TRUE(quor.windowReady(book));
    ASSERT_TRUE(waitUntil([&] { return peopleShown() == 3; })) << quor.output().toStdString();

    // Alice, chosen with the mouse (a click again only selects her again); the nick typed as a
    // person does, after one click on the button that adds one.
    const std::optional<ShownItems> people = table(QStringLiteral("peopleTable"));
    ASSERT_TRUE(people && people->find(QStringLiteral("Alice Liddell")));
    ASSERT_TRUE(quor.clickUntil(people->cellOf(QStringLiteral("Alice Liddell")).center(),
                                [&] { return selectedPerson() == QStringLiteral("Alice Liddell"); }));
    const std::optional<ShownWidget> addNick = enabledNamed(QStringLiteral("addNickButton"));
    ASSERT_TRUE(addNick) << "no enabled button to add a nick";
    ASSERT_TRUE(quor.clickOnce(*addNick));
    ASSERT_TRUE(quor.waitForFocusedText(QStringLiteral("<nick>")));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("ctrl+a"), book));
    ASSERT_TRUE(quor.type(QStringLiteral("irssi"), true, book));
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
    const std::optional<ShownWidget> well = enabledNamed(QStringLiteral("pictureWell"));
    ASSERT_TRUE(well) << "no picture well";
    ASSERT_TRUE(quor.clickUntil(well->rect.center(), [&] {
        const std::optional<ShownWidget> now = quor.widgetNamed(QStringLiteral("pictureWell"));
        return now && now->focused;
    }));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("ctrl+v"), book));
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
    // The tip shows in the active window: a click on the row (which only selects it) makes the
    // main window the one.
    ASSERT_TRUE(quor.clickUntil(onNick, [&] {
        const std::optional<ShownWidget> main = quor.shownWindow(QuorWindow::main());
        const std::optional<ShownItems> users = quor.itemView(QStringLiteral("QRUsersTable"));
        const ShownRow* row = users ? users->find(QStringLiteral("irssi")) : nullptr;
        return main && main->active && row && row->selected;
    }));
    const QString expected = QString::fromLatin1(QCryptographicHash::hash(stored, QCryptographicHash::Sha1).toHex());
    std::optional<ShownWidget> tip;
    EXPECT_TRUE(quor.hoverUntil(onNick, [&] {
        tip = quor.widget(QStringLiteral("QRToolTipView"));
        return tip && tip->text.contains(QStringLiteral("irssi")) && tip->picture == expected;
    })) << (tip ? tip->text.toStdString() + " picture " + tip->picture.toStdString() : std::string("no tip"));
    quor.screenshot(QStringLiteral("address-book-users-tip"));

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
}
