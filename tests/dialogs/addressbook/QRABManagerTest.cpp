// The Address Book window as a person uses it (keys, clicks and drops on the offscreen platform),
// over a contacts folder of its own: the folder is made at the first opening; a new nick row is
// stored only once it holds a nick ("<nick>", empty and malformed texts keep it in editing and
// store nothing; "+" while that row is edited keeps it so and the window settles; its
// placeholder is readable); the selected person stays selected, by UID, when another program
// adds and deletes cards; a person is deleted only after the question that names them is answered yes,
// and the one named is the one deleted even when the rows moved meanwhile; a dropped picture is
// in the card at once; dropped text adds one nick per line and needs a selected person.
#include "AddressBook.h"
#include "ContactStore.h"
#include "QStringPrinting.h"
#include "SysLog.h"
#include "TestFiles.h"
#include "TestWait.h"
#include "QRABManager.h"
#include "QRABPictureWell.h"
#include "QRNotifyMaskTable.h"

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <cmath>
#include <gtest/gtest.h>

namespace {

QByteArray card(const QString& uid, const QString& first, const QString& last, const QByteArray& extra = {})
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid.toUtf8() + "\r\nFN:" + first.toUtf8() + ' ' + last.toUtf8()
           + "\r\nN:" + last.toUtf8() + ';' + first.toUtf8() + ";;;\r\n" + extra + "END:VCARD\r\n";
}

class QRABManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        SysLog::setSinkForTesting([](const QString&) {});
    }
    void TearDown() override
    {
        window.reset();
        SysLog::setSinkForTesting({});
    }

    QString folder() const { return m_dir.filePath(QStringLiteral("Contacts")); }
    QString path(const QString& name) const { return folder() + QLatin1Char('/') + name; }
    void write(const QString& name, const QByteArray& bytes) const
    {
        QDir().mkpath(folder());
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    void open()
    {
        window = std::make_unique<QRABManager>(folder());
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    template <typename T = QLineEdit>
    T* child(const char* name) const
    {
        T* found = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QRNotifyMaskTable* people() const { return child<QRNotifyMaskTable>("peopleTable"); }
    QRNotifyMaskTable* nicks() const { return child<QRNotifyMaskTable>("nicksTable"); }

    QStringList shownPeople() const
    {
        QStringList rows;
        for (int row = 0; row < people()->model()->rowCount(); ++row)
            rows.append(people()->model()->index(row, 0).data().toString());
        return rows;
    }
    int selectedPersonRow() const
    {
        const QModelIndexList rows = people()->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.first().row();
    }

    // Clicks the person's row, as a person does.
    void clickPerson(const QString& name) const
    {
        const int row = int(shownPeople().indexOf(name));
        ASSERT_GE(row, 0) << name.toStdString();
        const QRect cell = people()->visualRect(people()->model()->index(row, 0));
        QTest::mouseClick(people()->viewport(), Qt::LeftButton, {}, cell.center());
        QApplication::processEvents();
    }
    void click(const char* button) const
    {
        QPushButton* b = child<QPushButton>(button);
        ASSERT_TRUE(b);
        ASSERT_TRUE(b->isEnabled()) << button;
        QTest::mouseClick(b, Qt::LeftButton);
        QApplication::processEvents();
    }
    // The editor of the nicks table while a nick is edited.
    QLineEdit* nickEditor() const
    {
        QApplication::processEvents();
        return qobject_cast<QLineEdit*>(nicks()->indexWidget(nicks()->currentIndex()));
    }
    void typeNick(const QString& text) const
    {
        QLineEdit* editor = nickEditor();
        ASSERT_NE(editor, nullptr) << "no nick is being edited";
        editor->selectAll();
        QTest::keyClick(editor, Qt::Key_Backspace);
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
    }
    // Drops data on target at its centre; whether the drop was taken.
    static bool drop(QWidget* target, QMimeData* data)
    {
        const QPointF at = QRectF(target->rect()).center();
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(target, &enter);
        QDropEvent dropped(at, Qt::CopyAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(target, &dropped);
        QApplication::processEvents();
        return dropped.isAccepted();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<QRABManager> window;
};

TEST_F(QRABManagerTest, TheFirstOpeningMakesTheFolderAndTheButtonsFollowTheSelection)
{
    ASSERT_FALSE(QFileInfo::exists(folder()));
    open();
    EXPECT_TRUE(QFileInfo(folder()).isDir());
    EXPECT_TRUE(shownPeople().isEmpty());
    write(QStringLiteral("a.vcf"), card(QStringLiteral("a"), QStringLiteral("Ann"), QStringLiteral("Able"),
                                        "EMAIL;TYPE=home:ann@example.org\r\nX-QUOR-NICKS:ann\r\n"));
    ASSERT_TRUE(waitUntil([&] { return shownPeople() == QStringList{QStringLiteral("Ann Able")}; }));

    // Nobody selected: only a person can be added.
    EXPECT_FALSE(child<QPushButton>("addNickButton")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("removeNickButton")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("addPersonButton")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("removePersonButton")->isEnabled());
    EXPECT_FALSE(child<QRABPictureWell>("pictureWell")->isEditable());

    clickPerson(QStringLiteral("Ann Able"));
    EXPECT_EQ(child("nameField")->text(), QStringLiteral("Ann Able"));
    EXPECT_EQ(child("emailField")->text(), QStringLiteral("ann@example.org"));
    EXPECT_EQ(window->shownNicks(), QStringList{QStringLiteral("ann")});
    EXPECT_TRUE(child<QPushButton>("addNickButton")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("removePersonButton")->isEnabled());
    EXPECT_TRUE(child<QRABPictureWell>("pictureWell")->isEditable());
    EXPECT_FALSE(child<QPushButton>("removeNickButton")->isEnabled());
    const QRect nickCell = nicks()->visualRect(nicks()->model()->index(0, 0));
    QTest::mouseClick(nicks()->viewport(), Qt::LeftButton, {}, nickCell.center());
    EXPECT_TRUE(child<QPushButton>("removeNickButton")->isEnabled());
    click("removeNickButton");
    EXPECT_FALSE(readFile(path(QStringLiteral("a.vcf"))).contains("X-QUOR-NICKS"));
    EXPECT_TRUE(window->shownNicks().isEmpty());
}

TEST_F(QRABManagerTest, ANewNickRowIsStoredOnlyOnceItHoldsANick)
{
    const QByteArray before = card(QStringLiteral("b"), QStringLiteral("Bo"), QStringLiteral("Brown"));
    write(QStringLiteral("b.vcf"), before);
    open();
    clickPerson(QStringLiteral("Bo Brown"));
    click("addNickButton");
    ASSERT_NE(nickEditor(), nullptr);
    EXPECT_EQ(nickEditor()->text(), QRABManager::PlaceholderNick);

    // Return on the placeholder, on nothing and on what cannot be a nick: still editing, nothing stored.
    for (const QString& text : {QRABManager::PlaceholderNick, QString(), QStringLiteral("two words")}) {
        typeNick(text);
        EXPECT_NE(nickEditor(), nullptr) << "the row left editing after " << text.toStdString();
        EXPECT_EQ(readFile(path(QStringLiteral("b.vcf"))), before) << text.toStdString();
    }
    typeNick(QStringLiteral("buddy"));
    EXPECT_EQ(nickEditor(), nullptr);
    EXPECT_TRUE(readFile(path(QStringLiteral("b.vcf"))).contains("\r\nX-QUOR-NICKS:buddy\r\nEND:VCARD"));
    // Return ended the edit on that row, and the table kept the keyboard.
    ASSERT_TRUE(waitUntil([&] { return window->shownNicks() == QStringList{QStringLiteral("buddy")}; }));
    EXPECT_EQ(nicks()->currentIndex().row(), 0);
    EXPECT_TRUE(nicks()->hasFocus());

    // A row added and left as "<nick>" when the window closes is not stored.
    const QByteArray stored = readFile(path(QStringLiteral("b.vcf")));
    click("addNickButton");
    EXPECT_EQ(window->shownNicks(), (QStringList{QStringLiteral("buddy"), QRABManager::PlaceholderNick}));
    window->close();
    QApplication::processEvents();
    EXPECT_EQ(readFile(path(QStringLiteral("b.vcf"))), stored);
    AddressBook book(folder());
    QString error;
    ASSERT_TRUE(book.open(&error));
    EXPECT_EQ(book.people().first().nicks, QStringList{QStringLiteral("buddy")});
}

TEST_F(QRABManagerTest, PlusWhileTheNewRowIsEditedKeepsThatOneRowInEditingAndSettles)
{
    const QByteArray before = card(QStringLiteral("c"), QStringLiteral("Cy"), QStringLiteral("Cole"), "X-QUOR-NICKS:cy\r\n");
    write(QStringLiteral("c.vcf"), before);
    open();
    clickPerson(QStringLiteral("Cy Cole"));
    click("addNickButton");
    QLineEdit* editor = nickEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QRABManager::PlaceholderNick);
    // The placeholder the edit starts with can be read: its colour is not the one behind it,
    // selected (as the edit starts) or not.
    const QPalette palette = editor->palette();
    const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
    const QColor behindSelection = highlight.alpha() == 0 ? palette.color(QPalette::Active, QPalette::Base) : highlight;
    EXPECT_GT(std::abs(palette.color(QPalette::Active, QPalette::HighlightedText).lightnessF() - behindSelection.lightnessF()), 0.3)
        << "selected text " << palette.color(QPalette::Active, QPalette::HighlightedText).name().toStdString() << " over "
        << behindSelection.name().toStdString();
    EXPECT_GT(std::abs(palette.color(QPalette::Active, QPalette::Text).lightnessF() - palette.color(QPalette::Active, QPalette::Base).lightnessF()), 0.3);

    // Return without typing: the row stays in editing. "+" again: still that one row.
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return nickEditor() != nullptr; })) << "the new row left editing";
    int handedIn = 0;
    QObject::connect(nicks()->model(), &QAbstractItemModel::dataChanged, window.get(), [&] { ++handedIn; });
    click("addNickButton");
    // The window settles: rounds of its event loop go by without the edit being handed in and
    // started again (before, each round closed the editor, took "<nick>" and opened it again).
    for (int round = 0; round < 50; ++round) {
        bool passed = false;
        QTimer::singleShot(0, window.get(), [&] { passed = true; });
        ASSERT_TRUE(waitUntil([&] { return passed; })) << "round " << round;
    }
    EXPECT_LE(handedIn, 1);
    EXPECT_EQ(window->shownNicks(), (QStringList{QStringLiteral("cy"), QRABManager::PlaceholderNick}));
    ASSERT_NE(nickEditor(), nullptr);
    EXPECT_EQ(nicks()->currentIndex().row(), 1);
    EXPECT_EQ(nickEditor()->text(), QRABManager::PlaceholderNick);
    EXPECT_EQ(readFile(path(QStringLiteral("c.vcf"))), before);

    // The row takes a nick as usual.
    typeNick(QStringLiteral("cyrus"));
    ASSERT_TRUE(waitUntil([&] { return window->shownNicks() == QStringList({QStringLiteral("cy"), QStringLiteral("cyrus")}); }))
        << window->shownNicks().join(u' ').toStdString();
    EXPECT_TRUE(readFile(path(QStringLiteral("c.vcf"))).contains("cyrus"));
}

TEST_F(QRABManagerTest, TheSelectedPersonStaysSelectedWhenAnotherProgramChangesTheFolder)
{
    write(QStringLiteral("a.vcf"), card(QStringLiteral("uid-a"), QStringLiteral("Ann"), QStringLiteral("Able")));
    write(QStringLiteral("b.vcf"), card(QStringLiteral("uid-b"), QStringLiteral("Bo"), QStringLiteral("Brown")));
    write(QStringLiteral("c.vcf"), card(QStringLiteral("uid-c"), QStringLiteral("Cy"), QStringLiteral("Cole")));
    open();
    clickPerson(QStringLiteral("Bo Brown"));
    ASSERT_EQ(selectedPersonRow(), 1);

    // Another program deletes the first card and adds two before Bo's.
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("a.vcf"))));
    write(QStringLiteral("0.vcf"), card(QStringLiteral("uid-z"), QStringLiteral("Zoe"), QStringLiteral("Zed")));
    write(QStringLiteral("1.vcf"), card(QStringLiteral("uid-y"), QStringLiteral("Yan"), QStringLiteral("Yu")));
    ASSERT_TRUE(waitUntil([&] { return shownPeople().size() == 4; })) << shownPeople().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(window->selectedPersonID(), QStringLiteral("uid-b"));
    EXPECT_EQ(selectedPersonRow(), 2);
    EXPECT_EQ(child("nameField")->text(), QStringLiteral("Bo Brown"));

    // What the window does next is done to Bo.
    click("addNickButton");
    typeNick(QStringLiteral("bo"));
    EXPECT_TRUE(readFile(path(QStringLiteral("b.vcf"))).contains("X-QUOR-NICKS:bo"));
    EXPECT_FALSE(readFile(path(QStringLiteral("1.vcf"))).contains("X-QUOR-NICKS"));

    // Bo deleted elsewhere: nobody is selected, and nothing can be done to a person.
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("b.vcf"))));
    ASSERT_TRUE(waitUntil([&] { return shownPeople().size() == 3; }));
    EXPECT_TRUE(window->selectedPersonID().isEmpty());
    EXPECT_EQ(selectedPersonRow(), -1);
    EXPECT_EQ(child("nameField")->text(), QString());
    EXPECT_TRUE(window->shownNicks().isEmpty());
    EXPECT_FALSE(child<QPushButton>("addNickButton")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("removePersonButton")->isEnabled());
}

TEST_F(QRABManagerTest, APersonIsDeletedOnlyAfterYesToTheQuestionNamingThem)
{
    write(QStringLiteral("b.vcf"), card(QStringLiteral("uid-b"), QStringLiteral("Bo"), QStringLiteral("Brown")));
    write(QStringLiteral("c.vcf"), card(QStringLiteral("uid-c"), QStringLiteral("Cy"), QStringLiteral("Cole")));
    open();
    clickPerson(QStringLiteral("Bo Brown"));
    click("removePersonButton");
    ASSERT_TRUE(window->removeQuestion());
    ASSERT_TRUE(waitUntil([&] { return window->removeQuestion()->isVisible(); }));
    EXPECT_TRUE(window->removeQuestion()->text().contains(QStringLiteral("“Bo Brown”")))
        << window->removeQuestion()->text().toStdString();
    // No is the default: Return keeps the card.
    QTest::keyClick(window->removeQuestion(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("b.vcf"))));

    // Asked again; before the answer another program adds a card that takes Bo's row.
    click("removePersonButton");
    ASSERT_TRUE(window->removeQuestion());
    write(QStringLiteral("a.vcf"), card(QStringLiteral("uid-a"), QStringLiteral("Ann"), QStringLiteral("Able")));
    ASSERT_TRUE(waitUntil([&] { return shownPeople().size() == 3; }));
    QPushButton* yes = window->removeQuestion()->findChild<QPushButton*>(QStringLiteral("deleteButton"));
    ASSERT_TRUE(yes);
    QTest::mouseClick(yes, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shownPeople().size() == 2; }));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("b.vcf"))));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("a.vcf"))));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("c.vcf"))));
    EXPECT_EQ(shownPeople(), (QStringList{QStringLiteral("Ann Able"), QStringLiteral("Cy Cole")}));
}

TEST_F(QRABManagerTest, ADroppedPictureIsInTheCardAtOnce)
{
    write(QStringLiteral("p.vcf"), card(QStringLiteral("uid-p"), QStringLiteral("Pia"), QStringLiteral("Pix"),
                                        "X-QUOR-NICKS:pia\r\nNOTE:kept\r\n"));
    open();
    auto* well = child<QRABPictureWell>("pictureWell");
    QImage picture(800, 400, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);

    // Nobody selected: the well takes nothing.
    auto* refused = new QMimeData;
    refused->setImageData(picture);
    EXPECT_FALSE(drop(well, refused));
    delete refused;

    clickPerson(QStringLiteral("Pia Pix"));
    int reads = 0;
    QObject::connect(window->addressBook(), &AddressBook::changed, window.get(), [&reads] { ++reads; },
                     Qt::QueuedConnection);
    auto* data = new QMimeData;
    data->setImageData(picture);
    EXPECT_TRUE(drop(well, data));
    delete data;
    // In the file before the window closes, scaled down to a contact's picture.
    const QByteArray stored = readFile(path(QStringLiteral("p.vcf")));
    EXPECT_TRUE(stored.contains("\r\nPHOTO;ENCODING=b;TYPE=PNG:")) << stored.left(300).toStdString();
    EXPECT_TRUE(stored.contains("NOTE:kept\r\n"));
    // The window reads the card again and Pia stays selected.
    ASSERT_TRUE(waitUntil([&] { return reads > 0; }));
    EXPECT_EQ(selectedPersonRow(), 0);
    EXPECT_EQ(window->selectedPersonID(), QStringLiteral("uid-p"));
    EXPECT_FALSE(child<QRABPictureWell>("pictureWell")->image().isNull());
    ContactStore engine(folder());
    QImage found;
    ASSERT_TRUE(found.loadFromData(engine.pictureDataForNick(QStringLiteral("Pia"))));
    EXPECT_EQ(found.size(), QSize(QRABManager::MaximumPictureSide, QRABManager::MaximumPictureSide / 2));
}

TEST_F(QRABManagerTest, DroppedTextAddsANickPerLineForTheSelectedPersonOnly)
{
    const QByteArray before = card(QStringLiteral("uid-d"), QStringLiteral("Dee"), QStringLiteral("Drop"),
                                   "X-QUOR-NICKS:dee\r\n");
    write(QStringLiteral("d.vcf"), before);
    open();
    auto text = [](const QString& value) {
        auto* data = new QMimeData;
        data->setText(value);
        return std::unique_ptr<QMimeData>(data);
    };
    // Nobody selected: refused, and said so.
    EXPECT_FALSE(drop(nicks()->viewport(), text(QStringLiteral("alice")).get()));
    EXPECT_FALSE(window->lastError().isEmpty());
    EXPECT_EQ(readFile(path(QStringLiteral("d.vcf"))), before);

    clickPerson(QStringLiteral("Dee Drop"));
    EXPECT_TRUE(drop(nicks()->viewport(), text(QStringLiteral("  alice \r\nDEE\n\n<nick>\nbob\n")).get()));
    EXPECT_TRUE(readFile(path(QStringLiteral("d.vcf")))
                    .contains("X-QUOR-NICKS:dee\r\nX-QUOR-NICKS:alice\r\nX-QUOR-NICKS:bob\r\nEND:VCARD"));
    // A line that cannot be a nick refuses the whole drop.
    const QByteArray stored = readFile(path(QStringLiteral("d.vcf")));
    EXPECT_FALSE(drop(nicks()->viewport(), text(QStringLiteral("carol\nno way")).get()));
    EXPECT_EQ(readFile(path(QStringLiteral("d.vcf"))), stored);
}

TEST_F(QRABManagerTest, TheNewPersonSheetAddsACardAndSelectsIt)
{
    open();
    click("addPersonButton");
    QDialog* sheet = window->newPersonSheet();
    ASSERT_TRUE(waitUntil([&] { return sheet->isVisible(); }));
    auto* ok = sheet->findChild<QPushButton*>(QStringLiteral("okButton"));
    EXPECT_FALSE(ok->isEnabled());
    auto* email = sheet->findChild<QLineEdit*>(QStringLiteral("emailAddressField"));
    QTest::keyClicks(email, QStringLiteral("   "));
    EXPECT_FALSE(ok->isEnabled());
    QTest::keyClicks(email, QStringLiteral("eve@example.org"));
    EXPECT_TRUE(ok->isEnabled());
    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shownPeople() == QStringList{QStringLiteral("eve@example.org")}; }));
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(selectedPersonRow(), 0);
    EXPECT_EQ(child("emailField")->text(), QStringLiteral("eve@example.org"));
    const QStringList files = QDir(folder()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.first(), window->selectedPersonID() + QStringLiteral(".vcf"));

    // Cancel adds nobody.
    click("addPersonButton");
    QTest::keyClicks(sheet->findChild<QLineEdit*>(QStringLiteral("firstNameField")), QStringLiteral("Nope"));
    QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files).size(), 1);
}

} // namespace
