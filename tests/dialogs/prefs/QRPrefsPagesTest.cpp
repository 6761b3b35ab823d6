// The plain pages of the preferences window: each field writes its key with the type the model
// reads, and a text that cannot work is refused at its field and not stored.
#include "PrefsTestFixture.h"

#include "kit/QRDraggableButton.h"
#include "kit/QRRankView.h"
#include "NotificationCenter.h"
#include "QRFieldNote.h"
#include "QRPrefsPages.h"
#include "QRPlugInCatalogue.h"
#include "QuorPreferences.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTextBrowser>
#include <QToolBar>
#include <utility>

// Works on the window's real pages, with no fake panes. A test shows a page, types into its
// fields, then leaves it and reads the stored file.
class QRPrefsPagesTest : public PrefsTestFixture {
protected:
    void show(const QString& page)
    {
        // The window is opened on the first call only, so a test can prepare the model beforehand
        // and later calls keep the same window.
        if (!controller)
            openWindow();
        controller->swapView(page);
        // A fatal check ends only this helper, not the test that called it. The loading message
        // tells why the page did not come up.
        ASSERT_EQ(controller->selectedPage(), page) << controller->loadingMessage().toStdString();
    }
    // Replaces the field's whole text. With an empty text no key is pressed and the field stays
    // cleared, which is how the cases with an empty value work.
    void type(const char* field, const QString& text)
    {
        auto* edit = paneChild<QLineEdit>(field);
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        edit->clear();
        // The test keyboard has only ASCII keys: other characters are put in as an input method does.
        bool ascii = true;
        // One character from 0x80 up is enough to have the whole text inserted: "café" is, for its
        // é, while "quorer" is typed key by key.
        for (const QChar c : text)
            ascii = ascii && c.unicode() < 0x80;
        if (ascii)
            QTest::keyClicks(edit, text);
        else
            edit->insert(text);
    }
    // Gives an empty string both when the field has no note and when the note is hidden, so empty
    // means that the field has no complaint.
    QString note(const char* field)
    {
        auto* label = paneChild<QRFieldNote>((QByteArray(field) + "Note").constData());
        // isHidden() asks only about the label's own state. isVisible() would also be false
        // whenever the page or the window is not on the screen.
        return label && !label->isHidden() ? label->text() : QString();
    }
};

TEST_F(QRPrefsPagesTest, TextFieldsAreStoredWithTheTypesTheModelReads)
{
    // `type` is the type the value must have in the stored file and `stored` the value expected
    // under it, which can differ from the typed text.
    struct Case {
        const char* page;
        const char* field;
        QString text;
        const char* type;
        QJsonValue stored;
    };
    // Whole numbers such as 2000 are stored as int, but fractions as strings with six decimals:
    // 0.5 becomes "0.500000". The quit message is stored as bytes, compared in hex, with one byte
    // for each character: é is e9 at the end, where UTF-8 would have c3a9.
    const QList<Case> cases{
        {"Interface", "ChannelViewLines", QStringLiteral("2000"), "int", 2000},
        {"Interface", "LagMeterTimeout", QStringLiteral("25"), "int", 25},
        {"Interface", "WindowTransparency", QStringLiteral("0.5"), "string", QStringLiteral("0.500000")},
        {"Text", "IndentWidth", QStringLiteral("90"), "string", QStringLiteral("90")},
        {"Text", "TimeFormat", QStringLiteral("%H:%M:%S"), "string", QStringLiteral("%H:%M:%S")},
        {"Connection", "ExternalAddressBaseURL", QStringLiteral("http://127.0.0.1:8080"), "string",
         QStringLiteral("http://127.0.0.1:8080")},
        {"Connection", "UpdateCheckBaseURL", QStringLiteral("https://updates.example.org"), "string",
         QStringLiteral("https://updates.example.org")},
        {"Messages", "DefaultQuitMessage", QStringLiteral("Au revoir, café"), "data",
         QStringLiteral("4175207265766f69722c20636166e9")},
        {"UserInfo", "DefaultNickname", QStringLiteral("quorer"), "string", QStringLiteral("quorer")},
        {"Logs", "LogsPath", QStringLiteral("~/irc-logs/"), "string", QStringLiteral("~/irc-logs/")},
        {"Sounds", "SoundVolume", QStringLiteral("0.25"), "string", QStringLiteral("0.250000")},
        {"Flood", "FloodRate", QStringLiteral("9"), "int", 9},
        {"Flood", "DataQueueTimeout", QStringLiteral("1.5"), "string", QStringLiteral("1.500000")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page) + "/" + c.field);
        show(QString::fromLatin1(c.page));
        type(c.field, c.text);
        // A good text must not raise a note. This is checked before the page is left, because the
        // note goes with the page.
        EXPECT_TRUE(note(c.field).isEmpty()) << note(c.field).toStdString();
        const QJsonObject plist = leaveAndRead();
        EXPECT_EQ(valueOf(plist, c.field, c.type), c.stored);
    }
}

TEST_F(QRPrefsPagesTest, TextsThatCannotWorkAreRefusedAndTheStoredValueStays)
{
    // There is no expected value in a case: what must be found afterwards is whatever the field
    // showed before.
    struct Case {
        const char* page;
        const char* field;
        QString text;
    };
    // Several cases sit just outside what the test above accepts: a transparency of 0 against 0.5,
    // or a volume of 2 against 0.25. Plain http is refused for the update check though the
    // external address takes it, and ☕ is refused in a message though é is fine.
    const QList<Case> cases{
        {"Interface", "ChannelViewLines", QStringLiteral("0")},
        {"Interface", "HistoryLines", QStringLiteral("ten")},
        {"Interface", "WindowTransparency", QStringLiteral("0")},
        {"Interface", "LagMeterTimeout", QStringLiteral("-1")},
        {"Text", "IndentWidth", QStringLiteral("-20")},
        {"Text", "TimeFormat", QString()},
        {"Connection", "ExternalAddressBaseURL", QStringLiteral("ftp://example.org")},
        {"Connection", "UpdateCheckBaseURL", QStringLiteral("http://updates.example.org")},
        {"Messages", "DefaultAwayMessage", QStringLiteral("away ☕")},
        {"UserInfo", "DefaultNickname", QStringLiteral("two words")},
        {"UserInfo", "DefaultUsername", QString()},
        {"Sounds", "SoundVolume", QStringLiteral("2")},
        {"Flood", "FloodAfter", QStringLiteral("0")},
        {"Flood", "DataQueueTimeout", QStringLiteral("0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page) + "/" + c.field + " = " + c.text.toStdString());
        show(QString::fromLatin1(c.page));
        // Read before typing, as this is the value that has to come back when the page is shown
        // again.
        const QString before = paneChild<QLineEdit>(c.field)->text();
        type(c.field, c.text);
        // Kept as a copy, because the label is gone once the page is left and the text is still
        // needed to check the alert.
        const QString complaint = note(c.field);
        EXPECT_FALSE(complaint.isEmpty());
        // The note is shown whole: as wide as the form gives (also under a narrow number field)
        // and as tall as its wrapped lines need.
        auto* label = paneChild<QRFieldNote>((QByteArray(c.field) + "Note").constData());
        QWidget* page = controller->currentPane()->mainView();
        ASSERT_TRUE(label && page && page->layout());
        // The note has just appeared, so the layout is brought up to date and pending events are
        // run before any size is measured.
        page->layout()->activate();
        QCoreApplication::processEvents();
        // For a label that wraps, heightForWidth() is the height its text needs at the present
        // width. Less than that would cut off the last lines.
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << complaint.toStdString();
        // A field limited to 120 pixels or less counts as narrow. Its note must be wider than 200,
        // which shows that it isn't squeezed into the field's own width.
        if (paneChild<QLineEdit>(c.field)->maximumWidth() <= 120)
            EXPECT_GT(label->width(), 200) << complaint.toStdString();
        // Leaving the page tells which value was not saved, and why.
        leaveAndRead();
        QMessageBox* told = nullptr;
        // The alert may appear some time after the page has been left, so it is looked up again on
        // every try until it is visible.
        EXPECT_TRUE(waitUntil([&] {
            told = controller->mainWindow()->findChild<QMessageBox*>(QStringLiteral("QuorRefusedValuesAlert"));
            return told && told->isVisible();
        }));
        if (told) {
            // The alert must repeat the words shown at the field, so the user can tell which text
            // was refused and why.
            EXPECT_TRUE(told->informativeText().contains(complaint)) << told->informativeText().toStdString();
            told->close();
            // Deleted at once and not just closed, because a closed box would still be a child of
            // the window and be found by the check at the end of this round or by the next one.
            delete told;
        }
        show(QString::fromLatin1(c.page));
        EXPECT_EQ(paneChild<QLineEdit>(c.field)->text(), before);
        controller->swapView(QRPrefsController::ShowAll);
        // This round's alert was deleted above, so a box found here could only come from leaving
        // the page with its old value, which is nothing to complain about.
        EXPECT_EQ(controller->mainWindow()->findChild<QMessageBox*>(QStringLiteral("QuorRefusedValuesAlert")), nullptr);
    }
}

TEST_F(QRPrefsPagesTest, BoxesAreStoredAsBooleans)
{
    show(QStringLiteral("Messages"));
    // One box is cleared and one is ticked, so that both values are seen to be written with the
    // boolean type.
    paneChild<QCheckBox>("ShowJoinMessage")->setChecked(false);
    paneChild<QCheckBox>("ShowCTCPMsgsInConsole")->setChecked(true);
    const QJsonObject messages = leaveAndRead();
    EXPECT_FALSE(valueOf(messages, "ShowJoinMessage", "bool").toBool());
    EXPECT_TRUE(valueOf(messages, "ShowCTCPMsgsInConsole", "bool").toBool());
    show(QStringLiteral("Logs"));
    paneChild<QCheckBox>("EnableLogs")->setChecked(true);
    show(QStringLiteral("Flood"));   // leaving one page for another stores it too
    paneChild<QCheckBox>("FloodProtection")->setChecked(false);
    // One file is read for both pages: the logs box was stored by the change to Flood, the flood
    // box by leaving now.
    const QJsonObject plist = leaveAndRead();
    EXPECT_TRUE(valueOf(plist, "EnableLogs", "bool").toBool());
    EXPECT_FALSE(valueOf(plist, "FloodProtection", "bool").toBool());
}

TEST_F(QRPrefsPagesTest, TheChannelFontChangesAtOnceWhenTheTextPageIsLeft)
{
    int posted = 0;
    QObject observer;
    // The callback refers to local variables, so the observer has to be taken out again before the
    // test ends.
    NotificationCenter::defaultCenter()->addObserver(&observer, QStringLiteral("ChannelViewFontDidChange"), nullptr,
                                                     [&](const Notification&) { ++posted; });
    // The stored family may not be installed here, in which case the page's list shows another
    // one. It is remembered to see that leaving the page doesn't replace it.
    const QString family = model->channelViewFont().family();
    show(QStringLiteral("Text"));
    auto* size = paneChild<QSpinBox>("ChannelViewFontSize");
    size->setValue(size->value() + 5);
    // Read back from the box instead of adding 5 again, because a spin box holds its value within
    // its range.
    const int wanted = size->value();
    leaveAndRead();
    EXPECT_EQ(model->channelViewFont().pointSize(), wanted);
    // The family the list shows for it (the closest installed one) is not taken for a choice.
    EXPECT_EQ(model->channelViewFont().family(), family);
    // One change gives one notification, however many fields the page holds.
    EXPECT_EQ(posted, 1);
    // Left unchanged, the font is not set again.
    show(QStringLiteral("Text"));
    leaveAndRead();
    EXPECT_EQ(posted, 1);
    NotificationCenter::defaultCenter()->removeObserver(&observer);
}

TEST_F(QRPrefsPagesTest, ANewTimeFormatIsAnnouncedToTheMessageViewsWhenTheTextPageIsLeft)
{
    int posted = 0;
    QObject observer;
    // As in the font test, the callback counts in a local variable and must be removed before that
    // goes out of scope.
    NotificationCenter::defaultCenter()->addObserver(&observer, QStringLiteral("TimeFormatDidChange"), nullptr,
                                                     [&](const Notification&) { ++posted; });
    show(QStringLiteral("Text"));
    // The count of one below relies on the format stored so far being a different one.
    type("TimeFormat", QStringLiteral("%H:%M:%S"));
    leaveAndRead();
    EXPECT_EQ(model->timeFormat(), QStringLiteral("%H:%M:%S"));
    EXPECT_EQ(posted, 1);
    // Left unchanged, nothing is announced.
    show(QStringLiteral("Text"));
    leaveAndRead();
    EXPECT_EQ(posted, 1);
    NotificationCenter::defaultCenter()->removeObserver(&observer);
}

TEST_F(QRPrefsPagesTest, TheColourSwatchesShowTheStoredColoursExactly)
{
    QList<QColor> irc = model->ircColors();
    // Guards the two indexes changed below, and the palette must have at least 16 colours anyway.
    ASSERT_GE(irc.size(), 16);
    irc[2] = QColor(0x00, 0x00, 0xf0);
    irc[9] = QColor(0x12, 0x80, 0x40);
    // Set before the page is first shown, so the swatches are built from these colours.
    model->setIRCColors(irc);
    show(QStringLiteral("Colors"));
    for (const int index : {2, 9}) {
        auto* button = paneChild<QPushButton>(QStringLiteral("IRCColor%1").arg(index).toLatin1().constData());
        ASSERT_NE(button, nullptr);
        // The button is drawn into an image and its middle pixel is read. This tests what the user
        // sees, so a style that tinted or shaded the swatch would fail.
        const QImage image = button->grab().toImage();
        const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
        // rgb() compares eight bits for each channel, which is all a pixel of the image and the
        // colours set above have to agree on.
        EXPECT_EQ(centre.rgb(), irc[index].rgb()) << index << ": " << centre.name().toStdString();
    }
}

TEST_F(QRPrefsPagesTest, AColourChosenForNicksReachesTheModel)
{
    show(QStringLiteral("Colors"));
    // The click has to return with the dialog still open, otherwise the lines below could not
    // reach it. A dialog run in a blocking loop of its own would hang the test here.
    QTest::mouseClick(paneChild<QPushButton>("SystemColor15"), Qt::LeftButton);
    auto* dialog = controller->mainWindow()->findChild<QColorDialog*>(QStringLiteral("colorDialog"));
    ASSERT_NE(dialog, nullptr);
    dialog->setCurrentColor(QColor(0x12, 0x80, 0x40));
    // Accepting takes the colour set just before, as pressing OK does.
    dialog->accept();
    leaveAndRead();
    EXPECT_EQ(model->nickColor(), QColor(0x12, 0x80, 0x40));
    // The nick colour has a place of its own: choosing it must leave the IRC palette as it was.
    EXPECT_EQ(model->ircColors(), QuorPreferences::defaultIRCColors());
    // A second model reads the same file, so the colour is known to be on disk and not just in the
    // memory of the first.
    QuorPreferences reread(std::make_shared<UserDefaults>(Paths::preferencesFile()));
    EXPECT_EQ(reread.nickColor(), QColor(0x12, 0x80, 0x40));
}

TEST_F(QRPrefsPagesTest, TheTextEncodingIsChosenFromTheEncodingsThereAre)
{
    show(QStringLiteral("Text"));
    auto* encoding = paneChild<QComboBox>("GlobalTextEncoding");
    // An index of -1 would mean that the stored encoding is not among the listed ones and the box
    // shows nothing.
    ASSERT_GE(encoding->currentIndex(), 0);
    // Each entry carries its encoding's number as data. The rows are looked up by that number, so
    // the test doesn't depend on the order or the wording of the list.
    const int utf8 = encoding->findData(4u);
    ASSERT_GE(utf8, 0);
    encoding->setCurrentIndex(encoding->findData(5u));
    const QJsonObject plist = leaveAndRead();
    EXPECT_EQ(valueOf(plist, "GlobalTextEncoding", "int").toInt(), 5);
}

namespace {
// A catalogue whose list the test fills directly between two visits to the page. It offers no info
// view for any plug-in.
class FakeCatalogue : public QRPlugInCatalogue {
public:
    QList<QRPlugInInfo> plugIns() const override { return list; }
    QWidget* infoView(const QString&) const override { return nullptr; }
    QList<QRPlugInInfo> list;
};
} // namespace

TEST_F(QRPrefsPagesTest, ThePlugInsPageTellsWhatTheManagerReports)
{
    // The shared catalogue is one for the whole program, so the test starts from none instead of
    // relying on what ran before.
    QRPlugInCatalogue::setShared(nullptr);
    show(QStringLiteral("Plugins"));
    EXPECT_TRUE(paneChild<QTextBrowser>("plugInsList")->toPlainText().contains(QStringLiteral("not available")));

    FakeCatalogue catalogue;
    QRPlugInCatalogue::setShared(&catalogue);
    // Going by the overview makes the page anew. Showing Plugins while it is already shown would
    // do nothing and leave the old text.
    show(QRPrefsController::ShowAll);
    show(QStringLiteral("Plugins"));
    // An empty catalogue is told apart from a missing one, which gave "not available" above.
    EXPECT_EQ(paneChild<QTextBrowser>("plugInsList")->toPlainText(), QStringLiteral("No plug-ins are installed."));

    // The angle brackets test the escaping: taken as markup, "<files>" would be read as a tag and
    // be missing from the plain text.
    catalogue.list.append({QStringLiteral("Server"), QStringLiteral("Server Plugin"), QStringLiteral("Answers <files>"),
                           QStringLiteral("1.2"), {}, {}});
    show(QRPrefsController::ShowAll);
    show(QStringLiteral("Plugins"));
    const QString text = paneChild<QTextBrowser>("plugInsList")->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Server Plugin 1.2"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Answers <files>"))) << text.toStdString();
    // The catalogue lives on this function's stack, so the shared pointer must be cleared before
    // it goes away.
    QRPlugInCatalogue::setShared(nullptr);
}

// Every page of the table has a button in "Show All", may be put in the toolbar, and is shown
// from either; the overview and the toolbar name no page the table lacks.
TEST_F(QRPrefsPagesTest, EveryPageOfTheWindowCanBeShown)
{
    openWindow();
    QStringList inOverview;
    // These pointers are used after many changes of page, so the test relies on the overview
    // keeping its buttons while a page is shown.
    QHash<QString, QRDraggableButton*> buttons;
    for (QRDraggableButton* button : controller->mainWindow()->findChildren<QRDraggableButton*>()) {
        // The list keeps duplicates where the hash doesn't, so a page with two buttons makes the
        // comparison with the table fail.
        inOverview.append(button->itemIdentifier());
        buttons.insert(button->itemIdentifier(), button);
    }
    QStringList allowed = QRPrefsController::allowedItemIdentifiers();
    // "Show All" and the separator are entries of the toolbar but not pages, so they are taken out
    // before the comparison.
    allowed.removeAll(QRPrefsController::ShowAll);
    allowed.removeAll(QString());
    QStringList names;
    for (const QRPrefsPages::Page& page : QRPrefsPages::pages())
        names.append(page.identifier());
    // All three lists are sorted because only the membership counts here. The order has a test of
    // its own below.
    QStringList sortedNames = names;
    sortedNames.sort();
    inOverview.sort();
    allowed.sort();
    EXPECT_EQ(inOverview, sortedNames);
    EXPECT_EQ(allowed, sortedNames);

    auto* toolbar = controller->mainWindow()->findChild<QToolBar*>(QStringLiteral("Quor Preferences Toolbar"));
    ASSERT_NE(toolbar, nullptr);
    // Every page in the toolbar at once, as the user may put them.
    controller->setToolbarItemIdentifiers(QRPrefsController::allowedItemIdentifiers());
    for (const QRPrefsPages::Page& page : QRPrefsPages::pages()) {
        const QString name = page.identifier();
        SCOPED_TRACE(name.toStdString());
        // A page without a button has already failed the comparison above, so it is passed over
        // here and still tried from the toolbar.
        if (QRDraggableButton* button = buttons.value(name)) {
            controller->swapView(QRPrefsController::ShowAll);
            QTest::mouseClick(button, Qt::LeftButton);
            EXPECT_EQ(controller->selectedPage(), name) << controller->loadingMessage().toStdString();
            EXPECT_EQ(controller->mainWindow()->windowTitle(), page.overviewLabel());
        }
        // Back to the overview first, as triggering the item of the page already shown would do
        // nothing and the overview's title would stay.
        controller->swapView(QRPrefsController::ShowAll);
        QAction* item = nullptr;
        for (QAction* shown : toolbar->actions())
            if (shown->objectName() == name)
                item = shown;
        // Fatal, since the item is triggered next. It must be there because every allowed item was
        // put into the toolbar above.
        ASSERT_NE(item, nullptr);
        item->trigger();
        EXPECT_EQ(controller->selectedPage(), name) << controller->loadingMessage().toStdString();
        EXPECT_EQ(controller->mainWindow()->windowTitle(), page.toolbarLabel());
        // QUOR_SCREENSHOTS_DIR set: an image of each page to look at.
        const QString shots = qEnvironmentVariable("QUOR_SCREENSHOTS_DIR");
        // mkpath() is also true when the folder exists already. Without the variable nothing is
        // written.
        if (!shots.isEmpty() && QDir().mkpath(shots))
            controller->mainWindow()->grab().save(shots + QStringLiteral("/prefs-%1.png").arg(name));
    }
}

// The pages in the order and places the window has always given them.
TEST_F(QRPrefsPagesTest, TheWindowsListsKeepTheirPagesAndOrder)
{
    QStringList names;
    for (const QRPrefsPages::Page& page : QRPrefsPages::pages())
        names.append(page.identifier());
    EXPECT_EQ(names, (QStringList{"Interface", "Colors", "Text", "Connection", "Messages", "UserInfo", "Pondrel",
                                  "Logs", "Sounds", "Flood", "Antispam", "Ident", "Plugins", "Sonavis"}));
    EXPECT_EQ(QRPrefsController::bundledPaneNames(), (QStringList{"Pondrel", "Antispam", "Ident", "Sonavis"}));
    // The toolbar's list has an order of its own and can't be derived from the table: UserInfo
    // comes before Messages here, and Sounds before Pondrel.
    EXPECT_EQ(QRPrefsController::allowedItemIdentifiers(),
              (QStringList{"ShowAll", QString(), "Interface", "Colors", "Text", "Connection", "UserInfo", "Messages",
                           "Sounds", "Pondrel", "Logs", "Flood", "Antispam", "Ident", "Plugins", "Sonavis"}));
    EXPECT_EQ(QRPrefsController::defaultItemIdentifiers(),
              (QStringList{"ShowAll", QString(), "Interface", "Colors", "Text", "Connection", "Messages", "Pondrel",
                           "Logs"}));
    // Each pair holds the toolbar's label first and the overview's second. Some differ only in
    // case, so a comparison that ignored case would miss a mix-up.
    const QList<std::pair<QString, QString>> labels{
        {"User Info", "User info"}, {"CTCP & DCC", "CTCP & DCC"}, {"PlugIns", "Plugins"},
        {"Audio & Video", "Audio & Video"}};
    for (const auto& [toolbarLabel, overviewLabel] : labels) {
        // Without this flag a label that no page has any more would skip the comparison and the
        // test would still pass.
        bool found = false;
        for (const QRPrefsPages::Page& page : QRPrefsPages::pages())
            if (page.toolbarLabel() == toolbarLabel) {
                found = true;
                EXPECT_EQ(page.overviewLabel(), overviewLabel);
            }
        EXPECT_TRUE(found) << toolbarLabel.toStdString();
    }

    openWindow();
    QStringList rows;
    for (const QRRankView* row : controller->mainWindow()->findChildren<QRRankView*>()) {
        QStringList buttons;
        // The buttons are found in the order they were added to the row, so each joined line
        // checks both which pages a row has and their order.
        for (const QRDraggableButton* button : row->findChildren<QRDraggableButton*>())
            buttons.append(button->itemIdentifier());
        rows.append(row->title() + QStringLiteral(": ") + buttons.join(QLatin1Char(' ')));
    }
    // The rows hold 4, 4, 4 and 2 buttons, which makes the 14 pages of the table, each in one
    // place only.
    EXPECT_EQ(rows, (QStringList{"Look & Feel: Interface Colors Text Sounds", "IRC: Connection Messages UserInfo Ident",
                                 "General: Pondrel Logs Plugins Sonavis", "Security and Protection: Flood Antispam"}));
}

TEST_F(QRPrefsPagesTest, TheFloodFieldsSayWhatTheyHold)
{
    show(QStringLiteral("Flood"));
    auto* group = paneChild<QGroupBox>("floodGroup");
    ASSERT_NE(group, nullptr);
    auto* form = qobject_cast<QFormLayout*>(group->layout());
    ASSERT_NE(form, nullptr);
    // The field a label stands beside, as the user reads the page.
    const auto fieldLabelled = [form](const QString& text) -> QLineEdit* {
        // Looks for the row whose label has exactly this text and returns the first line edit
        // beside it, or null if there is none. Finding the fields by key would not notice labels
        // that had been swapped.
        for (int row = 0; row < form->rowCount(); ++row) {
            QLayoutItem* label = form->itemAt(row, QFormLayout::LabelRole);
            QLayoutItem* field = form->itemAt(row, QFormLayout::FieldRole);
            auto* shown = label ? qobject_cast<QLabel*>(label->widget()) : nullptr;
            // Only rows whose field side is a layout are considered, as the edit is expected
            // inside one and not directly in the form's cell. Rows without a label are passed over
            // too.
            if (!shown || shown->text() != text || !field || !field->layout())
                continue;
            for (int i = 0; i < field->layout()->count(); ++i) {
                if (auto* edit = qobject_cast<QLineEdit*>(field->layout()->itemAt(i)->widget()))
                    return edit;
            }
        }
        return nullptr;
    };
    // A burst of twenty, then ten lines a second.
    QLineEdit* atOnce = fieldLabelled(QStringLiteral("Lines at once before the rate counts:"));
    QLineEdit* perSecond = fieldLabelled(QStringLiteral("Lines a second after them:"));
    ASSERT_NE(atOnce, nullptr);
    ASSERT_NE(perSecond, nullptr);
    // The two numbers differ on purpose: with swapped labels, 10 would end up in FloodAfter and 20
    // in FloodRate.
    for (auto [edit, text] : {std::pair{atOnce, "20"}, std::pair{perSecond, "10"}}) {
        // The selection makes the first key replace the old number. Without it the digits would be
        // added to what is there.
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromLatin1(text));
        // Makes sure that the field took every key, so a wrong number in the file below can't be
        // blamed on the typing.
        ASSERT_EQ(edit->text(), QString::fromLatin1(text));
    }
    const QJsonObject plist = leaveAndRead();
    // The number typed beside "at once" has to be the burst, and the one beside "a second" the
    // rate.
    EXPECT_EQ(valueOf(plist, "FloodAfter", "int").toInt(), 20);
    EXPECT_EQ(valueOf(plist, "FloodRate", "int").toInt(), 10);
}
