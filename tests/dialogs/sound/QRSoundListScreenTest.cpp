// The sound list editor in the real program under Xvfb, worked as a person works it (xdotool
// clicks and keys): the action editor's sound menu item "Add/Remove..." opens it over the sheet
// with the sounds of the user's sound folder (real files of Debian's sound packages); a sound is
// removed after the question (its file goes to the trash) and one is added through the file
// panel; Done closes it and the sheet's sound menu lists what the folder now holds. Where things
// are and what they show is asked of the program (its probe); screenshots of the list go to the
// test output folder for a person to look at.
#include "TestWait.h"
#include "ActionsScreenFixture.h"
#include "DrawerOnScreen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

namespace {

const QString ShippedOgaFile = QStringLiteral("/usr/share/sounds/freedesktop/stereo/complete.oga");
const QString ShippedWavFile = QStringLiteral("/usr/share/sounds/alsa/Front_Center.wav");

class QRSoundListScreenTest : public ActionsScreenFixture {
protected:
    QString soundsDir() const { return quor.dataDir() + QStringLiteral("/Sounds"); }

    // The names the editor's table shows, top to bottom.
    QStringList listed() const
    {
        QStringList names;
        for (const ShownItems& items : quor.itemViews()) {
            if (items.name != QStringLiteral("soundListTable"))
                continue;
            for (const ShownRow& row : items.rows)
                names.append(row.cells.value(0));
        }
        return names;
    }
    std::optional<ShownRow> rowOf(const QString& name) const
    {
        for (const ShownItems& items : quor.itemViews())
            if (items.name == QStringLiteral("soundListTable"))
                if (const ShownRow* row = items.find(name))
                    return *row;
        return std::nullopt;
    }
    // Clicks the row of name until it shows selected (a click the panel took before it was ready
    // for the mouse is made again, as a person would).
    testing::AssertionResult selectRow(const QString& name) const
    {
        const std::optional<ShownRow> row = rowOf(name);
        if (!row)
            return testing::AssertionFailure() << "no row " << name.toStdString();
        return quor.clickUntil(row->cellRects.value(0, row->rect).center(),
                               [&] { return rowOf(name).value_or(ShownRow{}).selected; });
    }
    // The lowest widget named name on show (the response row's, where conditions have one too).
    std::optional<ShownWidget> lowest(const QString& name) const
    {
        std::optional<ShownWidget> found;
        for (const ShownWidget& widget : quor.widgets())
            if (widget.name == name && (!found || widget.rect.y() > found->rect.y()))
                found = widget;
        return found;
    }
    // Where the widget named name stands, once it is shown.
    std::optional<QPoint> placeOf(const QString& name) const
    {
        std::optional<ShownWidget> widget;
        if (!waitUntil([&] { return (widget = lowest(name)).has_value(); }, 15000))
            return std::nullopt;
        return widget->rect.center();
    }
    // Clicks the button named name once it is shown, once (each asks, removes, adds or closes).
    testing::AssertionResult clickNamed(const QString& name) const
    {
        const std::optional<QPoint> at = placeOf(name);
        if (!at)
            return testing::AssertionFailure() << "no " << name.toStdString() << " is shown";
        return quor.clickOnce(*at);
    }
    // Opens the pop-up named name of the sheet (clicked until its list shows) and chooses the
    // item starting with text by typing it.
    testing::AssertionResult chooseIn(const QString& name, const QString& text) const
    {
        const std::optional<QPoint> at = placeOf(name);
        if (!at)
            return testing::AssertionFailure() << "no " << name.toStdString() << " is shown";
        if (testing::AssertionResult opened = quor.clickUntil(*at, [&] {
                return quor.widget(QStringLiteral("QComboBoxPrivateContainer")).has_value();
            });
            !opened)
            return opened;
        return quor.type(text, true);
    }
};

} // namespace

TEST_F(QRSoundListScreenTest, SoundsAreRemovedAndAddedWhileTheSheetWaits)
{
    if (!QFile::exists(ShippedOgaFile) || !QFile::exists(ShippedWavFile))
        GTEST_SKIP() << "sound-theme-freedesktop or alsa-utils' sounds are not installed";
    ASSERT_TRUE(QDir().mkpath(soundsDir()));
    ASSERT_TRUE(QFile::copy(ShippedOgaFile, soundsDir() + QStringLiteral("/Chime.oga")));
    ASSERT_TRUE(QFile::copy(ShippedWavFile, soundsDir() + QStringLiteral("/Voice.wav")));
    QFile notes(soundsDir() + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();
    QTemporaryDir elsewhere;
    const QString added = elsewhere.filePath(QStringLiteral("Door.oga"));
    ASSERT_TRUE(QFile::copy(ShippedOgaFile, added));
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("ShowFavorites"), true}}));
    QString why;
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();

    // A new rule whose response plays a sound; its sound menu's last item opens the list.
    ASSERT_TRUE(DrawerOnScreen::choose(quor, 4));
    ASSERT_TRUE(DrawerOnScreen::clickButton(quor, QStringLiteral("FavoritesAddButton")));
    ASSERT_TRUE(quor.waitForActiveWindow(QStringLiteral("Action"))) << quor.output().toStdString();
    ASSERT_TRUE(chooseIn(QStringLiteral("kindPopUp"), QStringLiteral("Play")));
    ASSERT_TRUE(waitUntil([&] { return lowest(QStringLiteral("soundPopUp")).has_value(); }, 15000))
        << lowest(QStringLiteral("kindPopUp")).value_or(ShownWidget{}).text.toStdString();
    ASSERT_TRUE(chooseIn(QStringLiteral("soundPopUp"), QStringLiteral("Add/")));
    ASSERT_TRUE(quor.waitForActiveWindow(QStringLiteral("Sounds"))) << quor.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return listed() == QStringList({"Chime.oga", "Voice.wav"}); }, 15000))
        << listed().join(u',').toStdString();
    quor.screenshot(QStringLiteral("sound-list"));

    // Remove asks first; the file goes to the trash.
    ASSERT_TRUE(selectRow(QStringLiteral("Voice.wav")));
    ASSERT_TRUE(clickNamed(QStringLiteral("removeSoundButton")));
    ASSERT_TRUE(waitUntil([&] { return quor.widgetNamed(QStringLiteral("moveToTrashButton")).has_value(); }, 15000));
    EXPECT_TRUE(QFileInfo::exists(soundsDir() + QStringLiteral("/Voice.wav")));
    // The question names the sound picked, not another.
    const std::optional<ShownWidget> question = quor.widgetNamed(QStringLiteral("qt_msgbox_label"));
    ASSERT_TRUE(question.has_value());
    EXPECT_EQ(question->text.toStdString(), "Move the sound \"Voice.wav\" to the trash?");
    quor.screenshot(QStringLiteral("sound-list-remove-question"));
    ASSERT_TRUE(clickNamed(QStringLiteral("moveToTrashButton")));
    ASSERT_TRUE(waitUntil([&] { return listed() == QStringList{QStringLiteral("Chime.oga")}; }, 15000))
        << listed().join(u',').toStdString();
    EXPECT_FALSE(QFileInfo::exists(soundsDir() + QStringLiteral("/Voice.wav")));
    EXPECT_TRUE(QFileInfo::exists(quor.homeDir() + QStringLiteral("/data/Trash/files/Voice.wav")));

    // Add: the file panel takes a path typed into it.
    ASSERT_TRUE(clickNamed(QStringLiteral("addSoundButton")));
    ASSERT_TRUE(quor.waitForActiveWindow(QStringLiteral("Add Sounds"))) << quor.output().toStdString();
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<ShownWidget> name = quor.widgetNamed(QStringLiteral("fileNameEdit"));
        return name && name->focused;
    }, 15000));
    ASSERT_TRUE(quor.type(added, true, QuorWindow::titled(QStringLiteral("Add Sounds"))));
    ASSERT_TRUE(waitUntil([&] { return listed() == QStringList({"Chime.oga", "Door.oga"}); }, 15000))
        << listed().join(u',').toStdString();
    EXPECT_TRUE(QFileInfo::exists(soundsDir() + QStringLiteral("/Door.oga")));
    quor.screenshot(QStringLiteral("sound-list-added"));

    // Done: back to the sheet, whose sound menu holds the folder as it is now.
    ASSERT_TRUE(clickNamed(QStringLiteral("soundListDoneButton")));
    ASSERT_TRUE(waitUntil([&] { return !quor.widgetNamed(QStringLiteral("soundListTable")).has_value(); }, 15000));
    ASSERT_TRUE(chooseIn(QStringLiteral("soundPopUp"), QStringLiteral("Door")));
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<ShownWidget> popUp = quor.widgetNamed(QStringLiteral("soundPopUp"));
        return popUp && popUp->text == QStringLiteral("Door");
    }, 15000));

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
}
