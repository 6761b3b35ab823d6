// The speak row of the action editor in the real program under Xvfb, with a real speech-dispatcher
// (espeak-ng's voices, played into a private PulseAudio server's null sink). While the daemon does
// not answer (stopped), the voices cannot be listed: the window goes on (the probe answers, a click
// opens the voice pop-up, whose menu says the voices are loading). Once it answers, the pop-up's
// menu groups the voices by language; a voice chosen there is the one stored. A speech daemon the
// program started itself (none was running) is gone after the program quits, and a quit while the
// voices still load ends the program.
#include "ActionsScreenFixture.h"
#include "QStringPrinting.h"
#include "RequirePeer.h"
#include "SpeechPeers.h"
#include "StoredActionRules.h"
#include "TestWait.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>

namespace {

class QRActionsVoicesScreenTest : public ActionsScreenFixture {
protected:
    void TearDown() override
    {
        if (m_speech && m_speech->pid() > 0)
            ::kill(pid_t(m_speech->pid()), SIGCONT);
        // A speech daemon the program started and left behind: ended by its own process id.
        for (const qint64 pid : speechDaemonsOfTheProgram())
            ::kill(pid_t(pid), SIGTERM);
        ActionsScreenFixture::TearDown();
    }

    // The private audio server the speech plays into.
    bool startAudio(QString* why)
    {
        m_audio = SpeechPeers::startAudioServer(why);
        if (!m_audio)
            return false;
        quor.setEnvironmentVariable(QStringLiteral("PULSE_SERVER"), SpeechPeers::pulseServer(*m_audio));
        return true;
    }

    // The running speech-dispatcher processes whose command line names the program's home (the
    // socket an automatic start puts in its runtime folder).
    QList<qint64> speechDaemonsOfTheProgram() const
    {
        QList<qint64> found;
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& entry : entries) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            if (!number)
                continue;
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
            if (!cmdline.open(QIODevice::ReadOnly))
                continue;
            const QByteArray command = cmdline.readAll();
            if (command.contains("speech-dispatcher") && command.contains(QFile::encodeName(quor.homeDir())))
                found.append(pid);
        }
        return found;
    }

    // A new rule's sheet, from the drawer's Actions row and its add button.
    testing::AssertionResult openNewRule() const
    {
        std::optional<ShownItems> selector;
        if (!waitUntil([&] {
                selector = quor.itemView(QStringLiteral("QRFavoritesTable"));
                return selector && selector->rows.size() >= 5;
            }, 15000))
            return testing::AssertionFailure() << "the drawer does not show its five rows";
        const QPoint actions = selector->rows[4].rect.center();
        if (auto chosen = quor.clickUntil(actions, [&] {
                const std::optional<ShownItems> now = quor.itemView(QStringLiteral("QRFavoritesTable"));
                return now && now->rows.size() >= 5 && now->rows[4].selected;
            });
            !chosen)
            return chosen;
        std::optional<ShownWidget> add;
        if (!waitUntil([&] {
                add = quor.widgetNamed(QStringLiteral("FavoritesAddButton"));
                return add && add->enabled;
            }, 15000))
            return testing::AssertionFailure() << "no add button";
        if (auto clicked = quor.clickOnce(*add); !clicked)
            return clicked;
        if (!waitUntil([&] { return quor.widgetNamed(QStringLiteral("responsesList")).has_value(); }, 15000))
            return testing::AssertionFailure() << "the action sheet did not open";
        return testing::AssertionSuccess();
    }

    // Makes the sheet's response row a speak row.
    testing::AssertionResult makeSpeakRow() const
    {
        std::optional<ShownWidget> kind;
        for (const ShownWidget& widget : quor.widgets())
            if (widget.name == QStringLiteral("kindPopUp") && widget.window == QStringLiteral("Action")
                && (!kind || widget.rect.y() > kind->rect.y()))
                kind = widget; // the last row's: the responses are below the conditions
        if (!kind)
            return testing::AssertionFailure() << "no response row";
        if (auto opened = quor.clickUntil(kind->rect.center(), [&] {
                return quor.widget(QStringLiteral("QComboBoxPrivateContainer")).has_value();
            });
            !opened)
            return opened;
        if (auto typed = quor.type(QStringLiteral("Speak"), true); !typed)
            return typed;
        if (!waitUntil([&] { return quor.widgetNamed(QStringLiteral("voicePopUp")).has_value(); }, 15000))
            return testing::AssertionFailure() << "the row did not become a speak row";
        return testing::AssertionSuccess();
    }

    // The text field of the sheet's first condition row (its sender).
    std::optional<ShownWidget> conditionField() const
    {
        const QList<ShownWidget> shown = quor.widgets();
        for (const ShownWidget& row : shown) {
            if (row.className != QStringLiteral("QRActionConditionRow"))
                continue;
            for (const ShownWidget& control : shown)
                if (control.className == QStringLiteral("QLineEdit") && row.rect.contains(control.rect))
                    return control;
        }
        return std::nullopt;
    }

    // The item of a shown menu titled text (submenus included).
    std::optional<ShownMenuItem> shownItem(const QString& text) const
    {
        for (const ShownWidget& widget : quor.widgets())
            for (const ShownMenuItem& item : widget.items)
                if (QString(item.text).remove(QLatin1Char('&')) == text && !item.rect.isEmpty())
                    return item;
        return std::nullopt;
    }
    // The items of the shown menus whose titles start with prefix.
    QList<ShownMenuItem> shownItemsStarting(const QString& prefix) const
    {
        QList<ShownMenuItem> found;
        for (const ShownWidget& widget : quor.widgets())
            for (const ShownMenuItem& item : widget.items)
                if (item.text.startsWith(prefix) && !item.rect.isEmpty())
                    found.append(item);
        return found;
    }

    // Opens the voice pop-up's menu until it shows an item titled text.
    testing::AssertionResult openVoiceMenuShowing(const QString& text) const
    {
        const std::optional<ShownWidget> popUp = quor.widgetNamed(QStringLiteral("voicePopUp"));
        if (!popUp)
            return testing::AssertionFailure() << "no voice pop-up";
        return quor.clickUntil(popUp->rect.center(), [&] { return shownItem(text).has_value(); });
    }

    // The program started with a speech daemon that stops answering (the speech engine cannot be
    // made until it goes on), and a new rule's speak row: the window answers and takes a click,
    // the voice pop-up opens, saying the voices load. The test goes on unless skipped or failed.
    void startWithTheVoicesLoading()
    {
        QString why;
        REQUIRE_PEER(startAudio(&why), why);
        m_speech = SpeechPeers::startSpeechDispatcher(*m_audio, &why);
        REQUIRE_PEER(m_speech, why);
        quor.setEnvironmentVariable(QStringLiteral("SPEECHD_ADDRESS"), SpeechPeers::speechAddress(*m_speech));
        ASSERT_TRUE(quor.writePreferences({{QStringLiteral("ShowFavorites"), true}}));
        ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
        ASSERT_EQ(::kill(pid_t(m_speech->pid()), SIGSTOP), 0);

        ASSERT_TRUE(openNewRule());
        ASSERT_TRUE(makeSpeakRow());
        ASSERT_TRUE(openVoiceMenuShowing(QStringLiteral("Loading voices...")));
    }

    std::unique_ptr<RunningPeer> m_audio;
    std::unique_ptr<RunningPeer> m_speech;
};

} // namespace

TEST_F(QRActionsVoicesScreenTest, TheSheetGoesOnWhileTheVoicesLoadAndAVoiceIsChosenByLanguage)
{
    startWithTheVoicesLoading();
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_TRUE(shownItem(QStringLiteral("Default")).has_value());
    quor.screenshot(QStringLiteral("voices-loading"));
    ASSERT_TRUE(quor.keyUntil(QStringLiteral("Escape"), [&] { return !shownItem(QStringLiteral("Default")); }));

    ASSERT_EQ(::kill(pid_t(m_speech->pid()), SIGCONT), 0);
    // By language: English is a submenu of its voices.
    ASSERT_TRUE(openVoiceMenuShowing(QStringLiteral("English")));
    EXPECT_FALSE(shownItem(QStringLiteral("Loading voices...")).has_value());
    const std::optional<ShownMenuItem> english = shownItem(QStringLiteral("English"));
    ASSERT_TRUE(english);
    ASSERT_TRUE(quor.clickUntil(english->rect.center(),
                                [&] { return !shownItemsStarting(QStringLiteral("English (")).isEmpty(); }));
    quor.screenshot(QStringLiteral("voices-by-language"));
    const ShownMenuItem voice = shownItemsStarting(QStringLiteral("English (")).first();
    const QString chosen = QString(voice.text).remove(QLatin1Char('&'));
    ASSERT_TRUE(quor.clickOnce(voice.rect.center()));
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<ShownWidget> popUp = quor.widgetNamed(QStringLiteral("voicePopUp"));
        return popUp && popUp->text == chosen;
    }, 15000)) << "the pop-up does not show " << chosen.toStdString();

    // A sender, the text to speak, then OK: the rule keeps the voice chosen.
    const std::optional<ShownWidget> sender = conditionField();
    ASSERT_TRUE(sender) << "no condition row";
    ASSERT_TRUE(quor.clickOnce(*sender));
    ASSERT_TRUE(quor.type(QStringLiteral("ann"), false));
    const std::optional<ShownWidget> text = quor.widgetNamed(QStringLiteral("speakField"));
    ASSERT_TRUE(text);
    ASSERT_TRUE(quor.clickOnce(*text));
    ASSERT_TRUE(quor.type(QStringLiteral("hello %nick"), false));
    const std::optional<ShownWidget> ok = quor.widgetNamed(QStringLiteral("okButton"));
    ASSERT_TRUE(ok);
    ASSERT_TRUE(quor.clickOnce(*ok));
    ASSERT_TRUE(waitUntil([&] { return storedActionRules(actionsFile()).size() == 1; }, 15000))
        << quor.output().toStdString();
    const QJsonArray responses = storedActionRules(actionsFile())[0].toObject().value(QStringLiteral("responses")).toArray();
    ASSERT_EQ(responses.size(), 1);
    EXPECT_EQ(responses[0].toObject().value(QStringLiteral("type")).toInt(), 1115);
    EXPECT_EQ(responses[0].toObject().value(QStringLiteral("voice")).toString(), chosen);
    EXPECT_EQ(responses[0].toObject().value(QStringLiteral("speak")).toString(), QStringLiteral("hello %nick"));

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}

TEST_F(QRActionsVoicesScreenTest, AQuitWhileTheVoicesLoadEndsTheProgram)
{
    // The daemon never answers while the program quits.
    startWithTheVoicesLoading();
    if (IsSkipped() || HasFatalFailure())
        return;

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}

TEST_F(QRActionsVoicesScreenTest, TheSpeechDaemonTheProgramStartedIsGoneAfterItQuits)
{
    QString why;
    REQUIRE_PEER(startAudio(&why), why);
    // No daemon runs for the program: listing the voices starts one, in the program's runtime
    // folder, with espeak-ng's languages without their variants.
    QTemporaryDir voices;
    REQUIRE_PEER(SpeechPeers::makeSmallVoiceData(voices.path(), &why), why);
    quor.setEnvironmentVariable(QStringLiteral("ESPEAK_DATA_PATH"), voices.path());
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("ShowFavorites"), true}}));
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    ASSERT_TRUE(speechDaemonsOfTheProgram().isEmpty());

    ASSERT_TRUE(openNewRule());
    ASSERT_TRUE(makeSpeakRow());
    ASSERT_TRUE(openVoiceMenuShowing(QStringLiteral("English"))) << quor.output().toStdString();
    const QList<qint64> started = speechDaemonsOfTheProgram();
    ASSERT_FALSE(started.isEmpty()) << "the program did not start a speech daemon";

    quor.sendSignal(SIGTERM);
    ASSERT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return speechDaemonsOfTheProgram().isEmpty(); }, 30000))
        << "the speech daemon the program started is still running";
}
