// The topic bar of the real program under Xvfb, against ngircd and irssi: a topic irssi sets with
// bold, a colour and a web address is drawn in the bar above the messages with that colour and
// the address as an orange, underlined link; a click on the link opens it through the desktop (an
// xdg-open stand-in records it) instead of asking for a new topic. The screenshot is kept.
#include "QuorPeersFixture.h"
#include "ScreenPixels.h"
#include "views/GutterOnScreen.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

class QuorTopicBarPeersTest : public QuorPeersFixture {
protected:
    void SetUp() override
    {
        QuorPeersFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The desktop's opener, standing in: it writes down what it was asked to open.
        ASSERT_TRUE(bin.isValid());
        opened = bin.filePath(QStringLiteral("opened"));
        QFile opener(bin.filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(opened).toUtf8());
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin.path()) + ":" + path);
    }
    void TearDown() override
    {
        if (!path.isNull())
            qputenv("PATH", path);
    }

    QTemporaryDir bin;
    QString opened;
    QByteArray path;
};

// The points of image in the band of rows [top, bottom) drawn near color.
QList<QPoint> pointsNear(const QImage& image, const QColor& color, int top, int bottom, int tolerance)
{
    QList<QPoint> points;
    for (int y = std::max(0, top); y < bottom && y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (sameColor(image.pixel(x, y), color, tolerance))
                points.append({x, y});
        }
    }
    return points;
}

} // namespace

TEST_F(QuorTopicBarPeersTest, AStyledTopicIsDrawnWithItsColourAndItsLinkOpens)
{
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")},
                                       {QStringLiteral("ShowFavorites"), false}}));
    QString why;
    ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port())}, &why)) << why.toStdString();
    ASSERT_TRUE(joined(QStringLiteral("quor"))) << irssi->logs().toStdString();
    irssi->type(QStringLiteral("/topic #quor \x02news\x02 \x03" "4\x02red words\x02\x03 at https://example.org/topic-link"));
    ASSERT_TRUE(irssi->waitForLog(QStringLiteral("topic-link")));
    QThread::msleep(2000);

    // The bar lies right above the messages (whose gutter the screenshot shows).
    const QString shot = quor.screenshot(QStringLiteral("styled-topic"));
    const QImage image(shot);
    const Gutter gutter = findGutter(image);
    ASSERT_GE(gutter.top, 40) << shot.toStdString();
    const int barTop = gutter.top - 20;
    // IRC colour 4 of the default palette, and the links' orange.
    const QList<QPoint> red = pointsNear(image, QColor::fromRgbF(0.9019f, 0.0f, 0.0f), barTop, gutter.top, 40);
    EXPECT_GE(red.size(), 5) << "no red words in the topic bar of " << shot.toStdString();
    const QList<QPoint> orange = pointsNear(image, QColor(255, 128, 0), barTop, gutter.top, 20);
    ASSERT_GE(orange.size(), 10) << "no link in the topic bar of " << shot.toStdString();

    // A click on the link opens it; the topic sheet does not come.
    const QPoint link = orange.at(orange.size() / 2);
    quor.xdotool({QStringLiteral("mousemove"), QString::number(link.x()), QString::number(link.y())});
    QThread::msleep(300);
    quor.xdotool({QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(opened); }, 10000)) << quor.output().toStdString();
    QFile record(opened);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(record.readAll()).trimmed(), QStringLiteral("https://example.org/topic-link"));
    QThread::msleep(500);
    EXPECT_EQ(quor.windows().size(), 1) << "only the main window is open";

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}
