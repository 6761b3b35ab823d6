// Event sounds of the real program under Xvfb, connected to ngircd with irssi in #quor: a sound
// whose file is nowhere rings the bell of the display, heard as the desktop hears it (the X
// keyboard extension's bell notifications), when quor joins and not before.
#include "QuorPeersFixture.h"
#include "XBellWatch.h"

#include <QDir>
#include <QFile>
#include <csignal>

namespace {

class QuorEventSoundsPeersTest : public QuorPeersFixture {
protected:
    // The user's sound table: every event silent but the join, whose sound is nowhere.
    bool writeSounds() const
    {
        QString entries;
        for (const char* type : {"Invite", "Join", "Leave", "Quit", "Kick", "PrivateMessage", "ChannelMode", "UserMode",
                                 "Notice", "DCCTransfer", "DCCChat"})
            entries += QStringLiteral("<key>%1</key><string>%2</string>\n")
                           .arg(QLatin1String(type), QLatin1String(qstrcmp(type, "Join") == 0 ? "Nowhere" : ""));
        QDir().mkpath(quor.dataDir());
        QFile file(quor.dataDir() + QStringLiteral("/Sounds.plist"));
        return file.open(QIODevice::WriteOnly)
            && file.write((QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                          "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                          "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                          "<plist version=\"1.0\">\n<dict>\n")
                           + entries + QStringLiteral("</dict>\n</plist>\n"))
                              .toUtf8())
                > 0;
    }
};

TEST_F(QuorEventSoundsPeersTest, ASoundWithNoFileRingsTheBell)
{
    XBellWatch bell;
    QString why;
    ASSERT_TRUE(bell.start(quor.displayName(), &why)) << why.toStdString();
    ASSERT_TRUE(writeSounds());
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")}}));
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    ASSERT_TRUE(quor.waitForActiveWindow()) << quor.output().toStdString();
    EXPECT_EQ(bell.rings(), 0);

    // Connected through a second quor handing it the address: the join's sound is missing.
    ASSERT_EQ(quor.runSecond({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port())}), 0);
    ASSERT_TRUE(joined(QStringLiteral("quor"))) << irssi->logs().toStdString();
    EXPECT_TRUE(waitUntil([&] { return bell.rings() > 0; }, 15000)) << quor.output().toStdString();

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}

} // namespace
