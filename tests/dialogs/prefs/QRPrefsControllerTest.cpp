// The preferences window as the host of its pages: the order of the calls a page gets, a fresh
// pane per visit, a page that cannot load, the window's frame and the save when it closes.
#include "PrefsTestFixture.h"

#include "kit/QRDraggableButton.h"
#include "kit/QRRankView.h"
#include "QuorPreferences.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProgressBar>
#include <QScreen>
#include <QTest>
#include <QToolBar>

namespace {

// A page that writes down what the window asks of it.
class RecordingPane : public QRPreferencePane {
public:
    // The list is borrowed, not owned. Each pane of a test writes to the same one, so the order of
    // calls between two panes can be read from it.
    RecordingPane(QString name, QStringList* calls, int height = 120, std::function<void()> onUnselect = {})
        : m_name(std::move(name)), m_calls(calls), m_height(height), m_onUnselect(std::move(onUnselect))
    {
    }
    // The call is noted before the base class does its work, so it shows in the list even when the
    // base reports failure. The base's result is passed on unchanged.
    bool initWithBundle(const QRPaneBundle& bundle, QRPreferencePaneHost* host) override
    {
        m_calls->append(m_name + QStringLiteral(" initWithBundle"));
        return QRPreferencePane::initWithBundle(bundle, host);
    }
    void willSelect() override { m_calls->append(m_name + QStringLiteral(" willSelect")); }
    void didSelect() override { m_calls->append(m_name + QStringLiteral(" didSelect")); }
    void willUnselect() override
    {
        // The note comes before the callback, so the list has the call even if the callback
        // changes the model or the page.
        m_calls->append(m_name + QStringLiteral(" willUnselect"));
        if (m_onUnselect)
            m_onUnselect();
    }
    void didUnselect() override { m_calls->append(m_name + QStringLiteral(" didUnselect")); }

protected:
    // Noted as "loadMainView" in the list, though the method is assignMainView. A new view is made
    // on each call and handed over without a parent.
    QWidget* assignMainView() override
    {
        m_calls->append(m_name + QStringLiteral(" loadMainView"));
        auto* view = new QWidget;
        // The minimum height is what makes the window grow for a page: a test that wants a tall
        // page passes 480, the others keep 120.
        view->setMinimumSize(300, m_height);
        return view;
    }

private:
    QString m_name;
    QStringList* m_calls;
    int m_height;
    std::function<void()> m_onUnselect;
};

} // namespace

// Adds fake pages to the fixture. The panes made for them share one list of calls, and the fixture
// remembers each pane to tell later whether it still exists.
class QRPrefsControllerTest : public PrefsTestFixture {
protected:
    // Needs an open window, as the maker is given to the controller. The maker runs on every visit
    // and long after this call has returned, so name, height and callback are captured by value.
    void fake(const QString& name, int height = 120, std::function<void()> onUnselect = {})
    {
        controller->setPaneMaker(name, [this, name, height, onUnselect] {
            auto* pane = new RecordingPane(name, &calls, height, onUnselect);
            // Panes are kept in the order they were made, so made[0] is the pane of the first
            // visit to a fake page.
            made.append(pane);
            return pane;
        });
    }

    QStringList calls;
    // A QPointer turns null when its pane is deleted and doesn't keep the pane alive, which is how
    // a test sees that a left pane is gone.
    QList<QPointer<QRPreferencePane>> made;
};

TEST_F(QRPrefsControllerTest, GoingFromOnePageToAnotherCallsThePanesInTheHostOrder)
{
    openWindow();
    fake(QStringLiteral("Ident"));
    fake(QStringLiteral("Antispam"));
    controller->swapView(QStringLiteral("Ident"));
    // Drops what the first page's own opening noted, so that only the change from Ident to
    // Antispam is compared.
    calls.clear();
    controller->swapView(QStringLiteral("Antispam"));
    // The new pane is set up, has its view and is told it will be selected before the old one
    // hears anything. A page that fails to load can therefore leave the shown one untouched.
    EXPECT_EQ(calls, (QStringList{"Antispam initWithBundle", "Antispam loadMainView", "Antispam willSelect",
                                  "Ident willUnselect", "Ident didUnselect", "Antispam didSelect"}));
    EXPECT_EQ(controller->selectedPage(), QStringLiteral("Antispam"));
    EXPECT_EQ(controller->mainWindow()->windowTitle(), QStringLiteral("Antispam"));
}

TEST_F(QRPrefsControllerTest, ChoosingTheShownPageAgainDoesNothing)
{
    openWindow();
    fake(QStringLiteral("Ident"));
    controller->swapView(QStringLiteral("Ident"));
    calls.clear();
    controller->swapView(QStringLiteral("Ident"));
    EXPECT_TRUE(calls.isEmpty()) << calls.join(QStringLiteral(", ")).toStdString();
}

TEST_F(QRPrefsControllerTest, EveryVisitMakesAFreshPaneAndTheLeftOneIsGone)
{
    openWindow();
    fake(QStringLiteral("Ident"));
    controller->swapView(QStringLiteral("Ident"));
    // The detour is needed: choosing the shown page again does nothing, so a second pane would
    // never be made.
    controller->swapView(QRPrefsController::ShowAll);
    controller->swapView(QStringLiteral("Ident"));
    // Fatal, because both entries are indexed below.
    ASSERT_EQ(made.size(), 2);
    EXPECT_TRUE(made[0].isNull());
    EXPECT_EQ(made[1].data(), controller->currentPane());
}

TEST_F(QRPrefsControllerTest, AToolbarClickShowsItsPage)
{
    openWindow();
    fake(QStringLiteral("Logs"));
    auto* toolbar = controller->mainWindow()->findChild<QToolBar*>(QStringLiteral("Quor Preferences Toolbar"));
    ASSERT_NE(toolbar, nullptr);
    QStringList shown;
    // A separator stands as an empty string in the lists of identifiers, so it is written down the
    // same way here for the comparison.
    for (QAction* item : toolbar->actions())
        shown.append(item->isSeparator() ? QString() : item->objectName());
    EXPECT_EQ(shown, QRPrefsController::defaultItemIdentifiers());
    // Triggering the action has the effect of a click, without depending on where the button lies
    // in the toolbar or whether it fits.
    toolbar->findChild<QAction*>(QStringLiteral("Logs"))->trigger();
    EXPECT_EQ(controller->selectedPage(), QStringLiteral("Logs"));
    EXPECT_TRUE(toolbar->findChild<QAction*>(QStringLiteral("Logs"))->isChecked());
}

TEST_F(QRPrefsControllerTest, TheToolbarsArrangementIsKeptWithShowAllFirst)
{
    openWindow();
    // The list is awkward on purpose: "Show All" comes last, a separator stands between two pages
    // and one name belongs to no page.
    controller->setToolbarItemIdentifiers({QStringLiteral("Antispam"), QString(), QStringLiteral("Colors"),
                                           QStringLiteral("Nonsense"), QRPrefsController::ShowAll});
    // "Show All" and the separator are moved to the front, the unknown name is dropped, and the
    // two pages keep their order.
    const QStringList expected{QRPrefsController::ShowAll, QString(), QStringLiteral("Antispam"), QStringLiteral("Colors")};
    EXPECT_EQ(controller->toolbarItemIdentifiers(), expected);
    controller->mainWindow()->close();

    const QJsonObject plist = plistlibDump(Paths::preferencesFile()).value(QStringLiteral("v")).toObject();
    const QJsonValue kept = untagged(plist.value(QStringLiteral("Quor Preferences Toolbar")));
    // Only the user's own pages are written. "Show All" and the separator are left out of the file
    // and must come back when the window is built again, which the second opening checks.
    EXPECT_EQ(kept.toObject().value(QStringLiteral("ItemIdentifiers")).toArray(),
              (QJsonArray{QStringLiteral("Antispam"), QStringLiteral("Colors")}))
        << QJsonDocument(kept.toObject()).toJson().toStdString();
    openWindow();
    auto* toolbar = controller->mainWindow()->findChild<QToolBar*>(QStringLiteral("Quor Preferences Toolbar"));
    QStringList shown;
    for (QAction* item : toolbar->actions())
        shown.append(item->isSeparator() ? QString() : item->objectName());
    EXPECT_EQ(shown, expected);
}

TEST_F(QRPrefsControllerTest, TheOverviewHoldsEveryPageInItsFourRows)
{
    openWindow();
    // The children are found in the order they were added to their parent, so the comparison of
    // titles also checks the order of the rows.
    const QList<QRRankView*> rows = controller->mainWindow()->findChildren<QRRankView*>();
    ASSERT_EQ(rows.size(), 4);
    QStringList titles;
    for (QRRankView* row : rows)
        titles.append(row->title());
    EXPECT_EQ(titles, (QStringList{"Look & Feel", "IRC", "General", "Security and Protection"}));
    QRDraggableButton* antispam = nullptr;
    for (QRDraggableButton* button : controller->mainWindow()->findChildren<QRDraggableButton*>())
        if (button->itemIdentifier() == QLatin1String("Antispam"))
            antispam = button;
    ASSERT_NE(antispam, nullptr);
    EXPECT_EQ(antispam->text(), QStringLiteral("Antispam"));
    QTest::mouseClick(antispam, Qt::LeftButton);
    EXPECT_EQ(controller->selectedPage(), QStringLiteral("Antispam"));
}

TEST_F(QRPrefsControllerTest, IconAndLabelComeFromTheBundlesInfoPlist)
{
    openWindow();
    // The label differs from the identifier here, so it cannot be the identifier handed back.
    // Ident below is the case where both are the same.
    EXPECT_EQ(controller->labelForPane(QStringLiteral("Pondrel")), QStringLiteral("CTCP & DCC"));
    EXPECT_FALSE(controller->iconForPane(QStringLiteral("Pondrel")).isNull());
    EXPECT_FALSE(controller->iconForPane(QStringLiteral("Antispam")).isNull());
    EXPECT_EQ(controller->labelForPane(QStringLiteral("Ident")), QStringLiteral("Ident"));
    EXPECT_FALSE(controller->iconForPane(QStringLiteral("Ident")).isNull());
    EXPECT_EQ(controller->labelForPane(QStringLiteral("Sonavis")), QStringLiteral("Audio & Video"));
    EXPECT_FALSE(controller->iconForPane(QStringLiteral("Sonavis")).isNull());
}

TEST_F(QRPrefsControllerTest, AMissingBundleSaysWhatIsMissingAndTheOtherPagesStillWork)
{
    // Antispam's bundle is left out of the copied folder, while Pondrel's stays there to be loaded
    // for real further down.
    openWindow(copyOfPanes({QStringLiteral("Antispam")}));
    fake(QStringLiteral("Logs"));
    controller->swapView(QStringLiteral("Logs"));
    QRPreferencePane* logs = controller->currentPane();
    controller->swapView(QStringLiteral("Antispam"));
    // After a failed load the selected page is Loading, not the page that was asked for, and the
    // message names the missing bundle.
    EXPECT_EQ(controller->selectedPage(), QRPrefsController::Loading);
    EXPECT_TRUE(controller->loadingMessage().contains(QStringLiteral("Antispam.prefPane")))
        << controller->loadingMessage().toStdString();
    EXPECT_FALSE(controller->isSpinning());
    // The last page that worked is still the current pane and hasn't been told to leave, so
    // nothing of it is lost by the failure.
    EXPECT_EQ(controller->currentPane(), logs);
    EXPECT_FALSE(calls.contains(QStringLiteral("Logs willUnselect")));

    // Pondrel isn't faked in this test: its view comes from the bundle, which the search for one
    // of its fields proves. Only this successful change lets the Logs pane go.
    controller->swapView(QStringLiteral("Pondrel"));
    EXPECT_EQ(controller->selectedPage(), QStringLiteral("Pondrel"));
    EXPECT_NE(controller->currentPane()->mainView()->findChild<QWidget*>(QStringLiteral("dccMinPort")), nullptr);
    EXPECT_TRUE(calls.contains(QStringLiteral("Logs didUnselect")));
}

TEST_F(QRPrefsControllerTest, ABundleWithoutAPaneSaysSo)
{
    const QString panes = copyOfPanes({});
    // Removed before it is written anew, so the text goes into a new file even if the copy held a
    // link at this place.
    QFile::remove(panes + QStringLiteral("/Antispam.prefPane/Antispam.so"));
    QFile broken(panes + QStringLiteral("/Antispam.prefPane/Antispam.so"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a shared object");
    broken.close();
    openWindow(panes);
    controller->swapView(QStringLiteral("Antispam"));
    // The bundle's folder is there, but its library cannot be loaded. This ends in the same
    // Loading state as a missing bundle, with a message of its own.
    EXPECT_EQ(controller->selectedPage(), QRPrefsController::Loading);
    EXPECT_TRUE(controller->loadingMessage().startsWith(QStringLiteral("The page “Antispam” cannot be loaded")))
        << controller->loadingMessage().toStdString();
    // The window must not be stuck after the failure: the overview can still be reached.
    controller->swapView(QRPrefsController::ShowAll);
    EXPECT_EQ(controller->selectedPage(), QRPrefsController::ShowAll);
}

TEST_F(QRPrefsControllerTest, ATallerPageGrowsTheWindowDownwardsKeepingItsTopEdge)
{
    openWindow();
    fake(QStringLiteral("Sonavis"), 480);
    const QRect before = controller->mainWindow()->geometry();
    controller->swapView(QStringLiteral("Sonavis"));
    // The new height is waited for, as the resize may only take effect once events have run. The
    // screen's height is in the message because a small screen can keep the window from growing.
    ASSERT_TRUE(waitUntil([&] { return controller->mainWindow()->height() > before.height(); }))
        << before.height() << " " << controller->mainWindow()->height() << " "
        << controller->mainWindow()->screen()->availableGeometry().height();
    // With the top edge in place, all of the growth is at the bottom.
    EXPECT_EQ(controller->mainWindow()->geometry().top(), before.top());
    EXPECT_GE(controller->mainWindow()->findChild<QWidget*>(QStringLiteral("tabsView"))->height(), 480);
}

TEST_F(QRPrefsControllerTest, ClosingLetsTheShownPageStoreBeforeTheModelIsSavedAndKeepsTheFrame)
{
    openWindow();
    // Stands for a page that stores a field when it is left. Finding 7 in the file afterwards
    // proves that willUnselect ran before the model was saved.
    fake(QStringLiteral("Sonavis"), 120, [this] { model->setFloodRate(7); });
    controller->swapView(QStringLiteral("Sonavis"));
    controller->mainWindow()->close();
    EXPECT_EQ(calls.mid(calls.size() - 2), (QStringList{"Sonavis willUnselect", "Sonavis didUnselect"}));
    EXPECT_TRUE(made[0].isNull());
    const QJsonObject plist = plistlibDump(Paths::preferencesFile()).value(QStringLiteral("v")).toObject();
    EXPECT_EQ(valueOf(plist, "FloodRate", "int").toInt(), 7);
    // The frame is kept as one string of four numbers separated by spaces, the third being the
    // width.
    EXPECT_EQ(store->objectForKey(QStringLiteral("QuorPreferencesWindow")).toString().split(QLatin1Char(' ')).size(), 4);
}

TEST_F(QRPrefsControllerTest, ShowAllKeepsItsWidthOverRepeatedVisitsAndTheSavedFrameWithIt)
{
    openWindow();
    fake(QStringLiteral("Logs"));
    controller->swapView(QStringLiteral("Logs"));
    controller->swapView(QRPrefsController::ShowAll);
    // Taken after a first visit to another page, so it is a width the overview came back to and
    // not just the one it opened with.
    const int width = controller->mainWindow()->width();
    // The overview is as wide as its widest row needs, however wide the window was.
    int rows = 0;
    for (const QRRankView* row : controller->mainWindow()->findChildren<QRRankView*>()) {
        // A row needs the offset of its first slot plus one slot for each button: with four
        // buttons, FirstSlot + 4 * SlotWidth.
        EXPECT_GE(width, QRRankView::FirstSlot + QRRankView::SlotWidth * row->buttonCount());
        ++rows;
    }
    EXPECT_EQ(rows, 4);
    // Several rounds, because a drift of a pixel or two per visit would be easy to miss after one
    // and adds up over six.
    for (int visit = 0; visit < 6; ++visit) {
        controller->swapView(QStringLiteral("Logs"));
        controller->swapView(QRPrefsController::ShowAll);
        EXPECT_EQ(controller->mainWindow()->width(), width) << "visit " << visit;
    }
    controller->mainWindow()->close();
    const QStringList frame = store->objectForKey(QStringLiteral("QuorPreferencesWindow")).toString().split(QLatin1Char(' '));
    ASSERT_EQ(frame.size(), 4);
    EXPECT_EQ(frame.at(2).toInt(), width);
}

TEST_F(QRPrefsControllerTest, TheWindowIsTitledWithTheLabelOfTheButtonThatOpenedThePage)
{
    openWindow();
    fake(QStringLiteral("UserInfo"));
    fake(QStringLiteral("Plugins"));
    // The overview's buttons have labels of their own.
    const struct {
        const char* page;
        const char* overview;
        const char* toolbar;
    } cases[] = {{"UserInfo", "User info", "User Info"}, {"Plugins", "Plugins", "PlugIns"}};
    auto* toolbar = controller->mainWindow()->findChild<QToolBar*>(QStringLiteral("Quor Preferences Toolbar"));
    ASSERT_NE(toolbar, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        // Each case starts from the overview, where its button can be clicked and where the title
        // has been reset to "Show All".
        controller->swapView(QRPrefsController::ShowAll);
        EXPECT_EQ(controller->mainWindow()->windowTitle(), QStringLiteral("Show All"));
        QRDraggableButton* button = nullptr;
        for (QRDraggableButton* each : controller->mainWindow()->findChildren<QRDraggableButton*>())
            if (each->itemIdentifier() == QLatin1String(c.page))
                button = each;
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(controller->selectedPage(), QLatin1String(c.page));
        EXPECT_EQ(controller->mainWindow()->windowTitle(), QLatin1String(c.overview));
        // From the toolbar (the Customize menu lists every page), the toolbar's label.
        controller->swapView(QRPrefsController::ShowAll);
        // No overview button takes part in this call, so the title must be the toolbar's label:
        // "User Info" here against "User info" after the click.
        controller->swapView(QLatin1String(c.page));
        EXPECT_EQ(controller->mainWindow()->windowTitle(), QLatin1String(c.toolbar));
    }
}
