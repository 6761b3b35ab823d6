// The real program under Xvfb with ngircd and irssi, its input line used with the mouse and the
// keyboard as a person uses it: a line typed bold and red after clicking the Bold button and
// choosing red reaches irssi with exactly those control bytes (irssi's raw log), Up and Down
// recall sent lines with their styles, Tab completes irssi's nick from the users list, and
// Alt+Tab opens the list of nicks (screenshots kept).
#include "../QuorPeersFixture.h"
#include "TestWait.h"

#include <QFile>
#include <QImage>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>

namespace {

QString imagePath(const QString& name)
{
    return qEnvironmentVariable("QUOR_SOURCE_DIR") + QStringLiteral("/resources/Images/") + name
        + QStringLiteral(".png");
}

// Where the opaque pixels of the first columns of image appear in screen, exactly.
std::optional<QPoint> find(const QImage& screen, const QImage& image, int columns)
{
    const QImage shot = screen.convertToFormat(QImage::Format_ARGB32);
    const QImage part = image.convertToFormat(QImage::Format_ARGB32).copy(0, 0, std::min(columns, image.width()),
                                                                          image.height());
    QList<QPoint> opaque;
    for (int y = 0; y < part.height(); ++y) {
        for (int x = 0; x < part.width(); ++x) {
            if (qAlpha(part.pixel(x, y)) == 255)
                opaque.append(QPoint(x, y));
        }
    }
    if (opaque.isEmpty())
        return std::nullopt;
    for (int y = 0; y + part.height() <= shot.height(); ++y) {
        for (int x = 0; x + part.width() <= shot.width(); ++x) {
            const bool all = std::all_of(opaque.cbegin(), opaque.cend(), [&](const QPoint& p) {
                return (shot.pixel(x + p.x(), y + p.y()) & 0xFFFFFF) == (part.pixel(p) & 0xFFFFFF);
            });
            if (all)
                return QPoint(x, y);
        }
    }
    return std::nullopt;
}

class QuorInputLinePeersTest : public QuorPeersFixture {
protected:
    void click(QPoint at) const
    {
        quor.xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
        quor.xdotool({QStringLiteral("click"), QStringLiteral("1")});
        QThread::msleep(300);
    }
    // The raw lines irssi received that hold text.
    int rawCount(const QByteArray& text) const
    {
        QFile file(rawLog);
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return int(file.readAll().count(text));
    }
    bool rawSeen(const QByteArray& text, int times = 1) const
    {
        return waitUntil([&] { return rawCount(text) >= times; }, 15000);
    }

    QString rawLog;
};

} // namespace

TEST_F(QuorInputLinePeersTest, StylesHistoryAndCompletionReachIrssi)
{
    rawLog = QuorRun::outputDir() + QStringLiteral("/irssi-raw.log");
    QFile::remove(rawLog);
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")}}));
    QString why;
    ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port())}, &why)) << why.toStdString();
    ASSERT_TRUE(joined(QStringLiteral("quor"))) << irssi->logs().toStdString();
    irssi->type(QStringLiteral("/rawlog open ") + rawLog);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(rawLog); }, 10000));
    QThread::msleep(1000);

    // The Bold button and the colour button, found on the screen by their images.
    const QImage screen(quor.screenshot(QStringLiteral("input-start")));
    ASSERT_FALSE(screen.isNull());
    const QImage boldImage(imagePath(QStringLiteral("Bold")));
    const QImage popupImage(imagePath(QStringLiteral("selectedCPopup")));
    const std::optional<QPoint> bold = find(screen, boldImage, boldImage.width());
    const std::optional<QPoint> popup = find(screen, popupImage, 20);
    ASSERT_TRUE(bold && popup) << "the style buttons are not on the screen";

    click(*bold + QPoint(boldImage.width() / 2, boldImage.height() / 2));
    // The left half of the colour button opens the foreground colours: item 5 is IRC colour 4.
    click(*popup + QPoint(10, popupImage.height() / 2));
    for (int i = 0; i < 6; ++i)
        quor.key(QStringLiteral("Down"));
    quor.key(QStringLiteral("Return"));
    QThread::msleep(300);
    quor.type(QStringLiteral("bold red"), false);
    QThread::msleep(300);
    EXPECT_FALSE(quor.screenshot(QStringLiteral("input-bold-red")).isEmpty());
    quor.key(QStringLiteral("Return"));
    const QByteArray styled = QByteArrayLiteral("PRIVMSG #quor :\x02\x03" "4bold red");
    ASSERT_TRUE(rawSeen(styled)) << irssi->logs().toStdString();

    // Plain again for the next line; Up Up recalls the styled line, Down the plain one.
    click(*bold + QPoint(-boldImage.width() / 2, boldImage.height() / 2));
    quor.type(QStringLiteral("plain line"));
    ASSERT_TRUE(rawSeen(QByteArrayLiteral("PRIVMSG #quor :plain line")));
    quor.key(QStringLiteral("Up"));
    quor.key(QStringLiteral("Up"));
    quor.key(QStringLiteral("Down"));
    quor.key(QStringLiteral("Return"));
    EXPECT_TRUE(rawSeen(QByteArrayLiteral("PRIVMSG #quor :plain line"), 2));
    quor.key(QStringLiteral("Up"));
    quor.key(QStringLiteral("Up"));
    quor.key(QStringLiteral("Return"));
    EXPECT_TRUE(rawSeen(styled, 2));

    // Tab completes irssi's nick from the users list (in plain text: the recalled line left its
    // styles for what is typed next).
    click(*bold + QPoint(-boldImage.width() / 2, boldImage.height() / 2));
    quor.type(QStringLiteral("irs"), false);
    quor.key(QStringLiteral("Tab"));
    quor.type(QStringLiteral(": hello"));
    EXPECT_TRUE(rawSeen(QByteArrayLiteral("PRIVMSG #quor :irssi: hello")));

    // Shift+Return breaks the line: its two lines go out as two messages.
    quor.type(QStringLiteral("line one"), false);
    quor.key(QStringLiteral("shift+Return"));
    quor.type(QStringLiteral("line two"));
    EXPECT_TRUE(rawSeen(QByteArrayLiteral("PRIVMSG #quor :line one\n")));
    EXPECT_TRUE(rawSeen(QByteArrayLiteral("PRIVMSG #quor :line two")));

    // Alt+Tab: the floating list of the channel's nicks by the caret.
    quor.type(QStringLiteral("q"), false);
    quor.key(QStringLiteral("alt+Tab"));
    QThread::msleep(500);
    EXPECT_FALSE(quor.screenshot(QStringLiteral("input-completion-list")).isEmpty());
    quor.key(QStringLiteral("Return"));
    quor.type(QStringLiteral(" talks"));
    EXPECT_TRUE(rawSeen(QByteArrayLiteral("PRIVMSG #quor :quor talks")));

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}
