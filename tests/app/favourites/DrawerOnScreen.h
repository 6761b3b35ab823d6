#pragma once
// The favourites drawer of a running quor as a person finds it on the screen: the main window's
// place, the drawer's five-row selector (its selected row is the one run of the selection colour
// across the drawer's part of the window), the top of the list under it, and the mouse moved as a
// person moves it (xdotool). Main thread only.
#include "QuorRun.h"
#include "ScreenPixels.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMap>
#include <QPoint>
#include <QRect>
#include <QThread>

namespace DrawerOnScreen {

// The points of image inside area drawn in colour.
inline QList<QPoint> pixelsOf(const QImage& image, const QColor& colour, const QRect& area)
{
    QList<QPoint> points;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (sameColor(image.pixel(x, y), colour))
                points.append({x, y});
        }
    }
    return points;
}

inline QColor selectionColour()
{
    return QColor(48, 140, 198);
}

// The place of quor's first shown window whose title matches the regular expression namePattern;
// empty while none is shown.
inline QRect windowNamed(const QuorRun& quor, const QString& namePattern)
{
    const QString id =
        quor.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), namePattern})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
            .value(0);
    if (id.isEmpty())
        return {};
    QHash<QString, int> geometry;
    for (const QString& line : quor.xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id})
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        geometry.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1).toInt());
    return QRect(geometry.value(QStringLiteral("X")), geometry.value(QStringLiteral("Y")),
                 geometry.value(QStringLiteral("WIDTH")), geometry.value(QStringLiteral("HEIGHT")));
}

// The place of quor's main window (its title starts with "Quor"); empty when none is shown.
inline QRect findWindow(const QuorRun& quor)
{
    return windowNamed(quor, QStringLiteral("^Quor"));
}

// The selector of the drawer at the right of window: where its rows are, and where the list under
// it starts. Found from a screenshot while the selector's first row is selected.
class Selector {
public:
    Selector(const QuorRun& quor, const QRect& window) : m_quor(quor), m_window(window) {}

    bool find()
    {
        const QRect drawer(m_window.right() - 200, m_window.top(), 200, m_window.height());
        const QImage shot(m_quor.screenshot(QStringLiteral("drawer-selector")));
        QMap<int, int> perLine;
        for (const QPoint& p : pixelsOf(shot, selectionColour(), drawer))
            ++perLine[p.y()];
        int top = -1;
        int bottom = -1;
        for (auto it = perLine.begin(); it != perLine.end(); ++it) {
            if (it.value() < 100)
                continue;
            if (top < 0)
                top = it.key();
            bottom = it.key();
        }
        if (top < 0)
            return false;
        m_top = top;
        m_row = bottom - top + 1;
        // The selected row spans the selector: its run of the colour ends at the selector's edges.
        const int middle = m_top + m_row / 2;
        m_left = m_window.right() - 100;
        while (m_left > m_window.left() && sameColor(shot.pixel(m_left - 1, middle), selectionColour()))
            --m_left;
        m_right = m_window.right() - 100;
        while (m_right < m_window.right() && sameColor(shot.pixel(m_right + 1, middle), selectionColour()))
            ++m_right;
        return m_row > 10;
    }

    // The middle of the selector's row (0 channels ... 4 actions).
    QPoint row(int row) const { return {m_window.right() - 100, m_top + row * m_row + m_row / 2}; }
    // The selector's left and right edges (the lists under it and the buttons at the drawer's
    // bottom span the same width).
    int left() const { return m_left; }
    int right() const { return m_right; }

    // The top of the first row of the list under the selector, measured at x: below the
    // selector's rows the column is white, then come the frame, the splitter and the list's
    // header, then the rows (the first one white, the list's base colour). Every tab's list has
    // the same place; x must be clear of the rows' text.
    int listTop(int x) const
    {
        const QImage shot(m_quor.screenshot(QStringLiteral("drawer-list")));
        int y = m_top + 5 * m_row;
        const QColor white(255, 255, 255);
        while (y < shot.height() && sameColor(shot.pixel(x, y), white, 0))
            ++y;
        while (y < shot.height() && !sameColor(shot.pixel(x, y), white, 0))
            ++y;
        return y;
    }

private:
    const QuorRun& m_quor;
    QRect m_window;
    int m_top = -1;
    int m_row = 0;
    int m_left = 0;
    int m_right = 0;
};

inline void click(const QuorRun& quor, const QPoint& at)
{
    quor.xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                  QStringLiteral("1")});
    QThread::msleep(400);
}

// Presses at from, moves in steps to to (a drag), releases there.
inline void drag(const QuorRun& quor, const QPoint& from, const QPoint& to)
{
    quor.xdotool({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                  QStringLiteral("mousedown"), QStringLiteral("1")});
    for (int step = 1; step <= 10; ++step) {
        QThread::msleep(80);
        const QPoint at = from + (to - from) * step / 10;
        quor.xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    }
    QThread::msleep(300);
    quor.xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
}

} // namespace DrawerOnScreen
