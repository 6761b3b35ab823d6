#pragma once
// The favourites drawer of a running quor as a person uses it, found through the program's test
// probe: the main window's place, the drawer's five-row selector (QRFavoritesTable), the list
// shown under it (the visible QRDrawerTable) and the drawer's buttons; clicks and drags made with
// the mouse as a person moves it, through QuorRun's actions. Each step waits for what it changes
// to be shown.
// Main thread only.
#include "QuorRun.h"
#include "TestWait.h"

#include <QHash>
#include <QPoint>
#include <QRect>
#include <optional>

namespace DrawerOnScreen {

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

// The drawer's selector: its five rows (0 channels, 1 connections, 2 notifies, 3 ignores,
// 4 actions) with their places, once all five are shown.
inline std::optional<ShownItems> selector(const QuorRun& quor)
{
    std::optional<ShownItems> shown = quor.itemView(QStringLiteral("QRFavoritesTable"));
    if (!shown || shown->rows.size() < 5)
        return std::nullopt;
    return shown;
}

// The list shown under the selector.
inline std::optional<ShownItems> list(const QuorRun& quor)
{
    return quor.itemView(QStringLiteral("QRDrawerTable"));
}

// A point in the list's free part below its rows (its rows are few: the bottom of its viewport).
inline QPoint listFreePart(const ShownItems& list)
{
    return {list.viewport.center().x(), list.viewport.bottom() - 8};
}

// A click that must happen once (a check box, a button): QuorRun::clickOnce.
inline testing::AssertionResult click(const QuorRun& quor, const QPoint& at)
{
    return quor.clickOnce(at);
}

// Clicks the selector's row until it is selected: the list under it is that row's (a click on a
// row that only selects it is harmless to repeat).
inline testing::AssertionResult choose(const QuorRun& quor, int row)
{
    if (!waitUntil([&] { return selector(quor).has_value(); }, 15000))
        return testing::AssertionFailure() << "the drawer's selector is not shown\n" << quor.describe().toStdString();
    return quor.clickUntil(
        [&]() -> std::optional<QPoint> {
            const std::optional<ShownItems> shown = selector(quor);
            return shown ? std::optional<QPoint>(shown->rows[row].rect.center()) : std::nullopt;
        },
        [&] {
            const std::optional<ShownItems> shown = selector(quor);
            return shown && shown->rows[row].selected;
        });
}

// Clicks the drawer's button with that object name ("FavoritesAddButton", "FavoritesEditButton",
// "FavoritesRemoveButton") once, once it is enabled.
inline testing::AssertionResult clickButton(const QuorRun& quor, const QString& name)
{
    std::optional<ShownWidget> button;
    if (!waitUntil([&] {
            button = quor.widgetNamed(name);
            return button && button->enabled;
        }, 15000))
        return testing::AssertionFailure() << "the button " << name.toStdString() << " is never enabled\n"
                                           << quor.describe().toStdString();
    return quor.clickOnce(*button);
}

// A drag with the mouse from from to to (QuorRun::drag).
inline testing::AssertionResult drag(const QuorRun& quor, const QPoint& from, const QPoint& to)
{
    return quor.drag(from, to);
}

} // namespace DrawerOnScreen
