// The notify entry sheet in the real program under Xvfb, against ngircd and irssi, with the
// mouse and the keyboard as a person uses them: Add on the drawer's Notifies list opens the
// sheet, where irssi's nick and a mask of irssi's own user@host are typed; the list's file holds
// the entry and the drawer marks irssi on line. Edit on that row opens the sheet again, the
// mask is changed to one that irssi does not match, and irssi goes off line. Screenshots of
// both sheets and of the drawer go to the test output folder.
#include "PythonTools.h"
#include "QuorPeersFixture.h"
#include "TestFiles.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

bool sameColour(QRgb p, const QColor& colour, int tolerance = 2)
{
    return std::abs(qRed(p) - colour.red()) <= tolerance && std::abs(qGreen(p) - colour.green()) <= tolerance
        && std::abs(qBlue(p) - colour.blue()) <= tolerance;
}

int pixelsOf(const QImage& image, const QColor& colour, const QRect& area)
{
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += sameColour(image.pixel(x, y), colour);
    }
    return count;
}

class QuorNotifySheetPeersTest : public QuorPeersFixture {
protected:
    void startQuor()
    {
        ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")},
                                           {QStringLiteral("ShowFavorites"), true},
                                           {QStringLiteral("EnableLogs"), true},
                                           {QStringLiteral("ConnectionLog"), true},
                                           {QStringLiteral("ChannelLog"), true},
                                           {QStringLiteral("LogsPath"), quor.logsDir()}}));
        QString why;
        ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port())}, &why))
            << why.toStdString();
        ASSERT_TRUE(joined(QStringLiteral("quor"))) << irssi->logs().toStdString();
        ASSERT_TRUE(findWindow());
        ASSERT_TRUE(waitUntil([&] { return findSelector(); }, 15000)) << "the drawer's selector is not shown";
    }

    bool findWindow()
    {
        const QString id = quor.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                         QStringLiteral("--name"), QStringLiteral("^Quor")})
                               .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                               .value(0);
        QHash<QString, int> geometry;
        for (const QString& line : quor.xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id})
                                       .split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            geometry.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1).toInt());
        m_window = QRect(geometry.value(QStringLiteral("X")), geometry.value(QStringLiteral("Y")),
                         geometry.value(QStringLiteral("WIDTH")), geometry.value(QStringLiteral("HEIGHT")));
        return !id.isEmpty() && m_window.width() > 0;
    }

    static QColor selectionColour() { return QColor(48, 140, 198); }

    // The drawer's selector: its selected row (the first at the start) is the one run of the
    // selection colour across the drawer; it also gives the drawer's left and right edges.
    bool findSelector()
    {
        const QImage shot(quor.screenshot(QStringLiteral("drawer-selector")));
        const QRect drawer(m_window.right() - 300, m_window.top(), 300, m_window.height());
        int top = -1;
        int bottom = -1;
        for (int y = drawer.top(); y <= drawer.bottom() && y < shot.height(); ++y) {
            int left = -1;
            int right = -1;
            for (int x = drawer.left(); x <= drawer.right() && x < shot.width(); ++x) {
                if (!sameColour(shot.pixel(x, y), selectionColour()))
                    continue;
                if (left < 0)
                    left = x;
                right = x;
            }
            if (right - left < 100)
                continue;
            if (top < 0) {
                top = y;
                m_drawerLeft = left;
                m_drawerRight = right;
            }
            bottom = y;
        }
        if (top < 0)
            return false;
        m_selectorTop = top;
        m_selectorRow = bottom - top + 1;
        return m_selectorRow > 10;
    }

    QPoint selectorRow(int row) const
    {
        return {(m_drawerLeft + m_drawerRight) / 2, m_selectorTop + row * m_selectorRow + m_selectorRow / 2};
    }
    // The drawer's three buttons fill its bottom row in thirds: 0 add, 1 edit, 2 remove.
    QPoint drawerButton(int index) const
    {
        const int width = m_drawerRight - m_drawerLeft;
        return {m_drawerLeft + width * (2 * index + 1) / 6, m_window.bottom() - 13};
    }
    // The top of the first row of the list under the selector (see QuorDrawerDragsPeersTest).
    int listTop() const
    {
        const QImage shot(quor.screenshot(QStringLiteral("drawer-list")));
        const int x = m_drawerRight - 40;
        int y = m_selectorTop + 5 * m_selectorRow;
        const QColor white(255, 255, 255);
        while (y < shot.height() && sameColour(shot.pixel(x, y), white, 0))
            ++y;
        while (y < shot.height() && !sameColour(shot.pixel(x, y), white, 0))
            ++y;
        return y;
    }

    void click(const QPoint& at) const
    {
        quor.xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                      QStringLiteral("click"), QStringLiteral("1")});
        QThread::msleep(400);
    }

    // Whether the drawer shows the green on-line mark of a notify row.
    bool drawerShowsOnLine(const QString& shotName) const
    {
        const QRect drawer(m_drawerLeft, m_window.top(), m_drawerRight - m_drawerLeft, m_window.height());
        return pixelsOf(QImage(quor.screenshot(shotName)), QColor(0x3C, 0xC8, 0x3C), drawer) > 10;
    }

    // irssi's user@host as irssi's own join line shows it.
    QString irssiUserHost() const
    {
        const QRegularExpression join(QStringLiteral("-!- irssi \\[([^\\]]+)\\] has joined"));
        return join.match(irssi->windowLog(QStringLiteral("#quor"))).captured(1);
    }

    // The entries of the notify list's file as plistlib reads it: nick and masks.
    QList<std::pair<QString, QStringList>> storedEntries() const
    {
        QList<std::pair<QString, QStringList>> entries;
        const QString path = quor.dataDir() + QStringLiteral("/Notifies.plist");
        if (!QFile::exists(path))
            return entries;
        const QJsonArray list = untagged(plistlibDump(path)).toObject()[QStringLiteral("Notifies")].toArray();
        for (const QJsonValue& value : list) {
            const QJsonObject entry = value.toObject();
            QStringList masks;
            for (const QJsonValue& mask : entry[QStringLiteral("MaskList")].toArray())
                masks.append(mask.toString());
            entries.append({entry[QStringLiteral("Nick")].toString(), masks});
        }
        return entries;
    }

    QRect m_window;
    int m_drawerLeft = -1;
    int m_drawerRight = -1;
    int m_selectorTop = -1;
    int m_selectorRow = 0;
};

} // namespace

TEST_F(QuorNotifySheetPeersTest, AnEntryMadeInTheSheetShowsIrssiOnLineUntilItsMaskNoLongerMatches)
{
    if (!hasPython())
        GTEST_SKIP() << "python3 is not installed";
    const QString userHost = irssiUserHost();
    ASSERT_TRUE(userHost.contains(QLatin1Char('@'))) << irssi->windowLog(QStringLiteral("#quor")).toStdString();
    startQuor();
    if (HasFatalFailure())
        return;

    // Add on the Notifies list: the sheet opens with its nick field ready to be typed over.
    click(selectorRow(2));
    click(drawerButton(0));
    ASSERT_TRUE(windowShown(QStringLiteral("Add a notify"))) << quor.output().toStdString();
    QThread::msleep(500);
    quor.type(QStringLiteral("irssi"), false);
    quor.key(QStringLiteral("Tab")); // the connections, "All"
    quor.key(QStringLiteral("Tab")); // the masks: typing edits the first
    quor.type(userHost, false);
    quor.key(QStringLiteral("Return")); // ends the edit on that row
    QThread::msleep(500);
    EXPECT_FALSE(quor.screenshot(QStringLiteral("notify-sheet-new")).isEmpty());
    quor.key(QStringLiteral("Return")); // OK
    ASSERT_TRUE(windowGone(QStringLiteral("Add a notify"))) << quor.output().toStdString();

    using Entry = std::pair<QString, QStringList>;
    ASSERT_TRUE(waitUntil([&] { return storedEntries() == QList<Entry>{{QStringLiteral("irssi"), {userHost}}}; }, 15000))
        << quor.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return someFileContains(quor.logsDir(), QStringLiteral("irssi is on")); }, 30000))
        << quor.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return drawerShowsOnLine(QStringLiteral("drawer-irssi-on")); }, 10000));

    // Edit on irssi's row: a mask irssi does not match takes it off line.
    click({m_drawerRight - 150, listTop() + 7});
    click(drawerButton(1));
    ASSERT_TRUE(windowShown(QStringLiteral("Modify the notify irssi"))) << quor.output().toStdString();
    QThread::msleep(500);
    quor.key(QStringLiteral("Tab"));
    quor.key(QStringLiteral("Tab"));
    quor.type(QStringLiteral("nobody@nowhere.invalid"), false);
    quor.key(QStringLiteral("Return"));
    QThread::msleep(500);
    EXPECT_FALSE(quor.screenshot(QStringLiteral("notify-sheet-edit")).isEmpty());
    quor.key(QStringLiteral("Return"));
    ASSERT_TRUE(windowGone(QStringLiteral("Modify the notify irssi"))) << quor.output().toStdString();
    ASSERT_TRUE(waitUntil([&] {
        return storedEntries() == QList<Entry>{{QStringLiteral("irssi"), {QStringLiteral("nobody@nowhere.invalid")}}};
    }, 15000));
    ASSERT_TRUE(waitUntil([&] { return someFileContains(quor.logsDir(), QStringLiteral("irssi is off")); }, 30000))
        << quor.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return !drawerShowsOnLine(QStringLiteral("drawer-irssi-off")); }, 10000));
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
}
