/*
 * Answers text queries about the running program's interface with JSON objects. A query is a verb
 * with an optional argument; the verbs for views, items and widgets walk the visible widgets and
 * describe the fitting ones, while the others report a single state. Places are given in screen
 * coordinates, so a test can aim real clicks at them. Key presses, clicks and closes are counted
 * by an event filter that is installed together with the probe server, which needs the application
 * object to exist already. The filter only watches and lets every event go on to its receiver.
 */
#include "QRTestProbe.h"

#include "QRObject.h"
#include "QuorAppDelegate.h"

#include "QRLevelMeterView.h"
#include "DCCStatusEntry.h"

#include "QRContext.h"
#include "QRTextAttributes.h"
#include "QRLagMeterModeView.h"
#include "QRModeView.h"
#include "QRTopicField.h"
#include "QRTrayBadge.h"
#include "QRStylesView.h"
#include "QRChannelTable.h"
#include "QRContextChannelTableCell.h"
#include "QRChannelsBarCell.h"
#include "QRChannelView.h"
#include "QRChannelViewTypesetter.h"
#include "QRRulerView.h"
#include "QRToolTipView.h"

#include <QAbstractButton>
#include <QAction>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QWindow>
#include <QLabel>
#include <QLineEdit>
#include <QDrag>
#include <QMenu>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTreeView>
#include <cstdio>

namespace {

// The array is [x, y, width, height], not two corners: x 5 with width 10 covers the pixels 5 to
// 14.
QJsonArray place(const QRect& rect)
{
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

// rect of widget's coordinates on the screen.
QJsonArray screenPlace(const QWidget* widget, const QRect& rect)
{
    return place(QRect(widget->mapToGlobal(rect.topLeft()), rect.size()));
}

// The rectangle of the characters [from, to) of a laid-out line, on the row where from is,
// relative to the line's top left; null when from is on no row.
QRect rangeRect(const QRChannelViewTypesetter::Laid& laid, qsizetype from, qsizetype to)
{
    // The layout finds the row by the position of the range's first character, so a range that
    // wraps is described by its first row alone.
    const QTextLine row = laid.layout.lineForTextPosition(int(from));
    if (!row.isValid())
        return {};
    // The end is cut to the row's end: on a row that starts at 20 and holds 30 characters, the
    // range 25 to 70 becomes 25 to 50.
    const int end = int(std::min<qsizetype>(to, row.textStart() + row.textLength()));
    const qreal left = row.cursorToX(int(from));
    const qreal right = row.cursorToX(end);
    // In right-to-left text the end of the range lies left of its start, so the smaller x is taken
    // as the left edge. Rounding goes outwards to whole pixels: 10.3 to 20.6 becomes 10 to 21.
    return QRectF(QPointF(std::min(left, right), row.y()), QPointF(std::max(left, right), row.y() + row.height()))
        .toAlignedRect();
}

// The rectangle of a line's nick (its first nickLength characters) over every row it takes.
QRect nickRect(const QRChannelViewTypesetter::Laid& laid, qsizetype nickLength)
{
    // Each row adds its part of the nick, as rangeRect() stops at the row's end. A nick of 12
    // characters that wraps after 8 has rows starting at 0 and 8, which give the ranges 0 to 8 and
    // 8 to 12. A row that starts at or after the nick's end adds nothing, and with no fitting row
    // the result stays null.
    QRect united;
    for (int i = 0; i < laid.nickLines && i < laid.layout.lineCount(); ++i) {
        const QTextLine row = laid.layout.lineAt(i);
        if (row.textStart() < nickLength)
            united |= rangeRect(laid, row.textStart(), nickLength);
    }
    return united;
}

// Describes one channel view and the lines it shows now. Text is what the caller looks for: a line
// that contains it gets a "match" rectangle, and an empty text asks for none. The rectangles of
// nick and match come relative to their line, so they are moved down by the line's y in the
// viewport before they are turned into screen places.
QJsonObject describeView(const QRChannelView* view, const QString& text)
{
    const QWidget* viewport = view->viewport();
    QJsonObject out;
    out.insert(QStringLiteral("window"), view->window()->windowTitle());
    out.insert(QStringLiteral("context"), view->context() ? view->context()->contextName() : QString());
    out.insert(QStringLiteral("viewport"), screenPlace(viewport, viewport->rect()));
    if (view->gutterIsVisible())
        out.insert(QStringLiteral("gutter"), screenPlace(view->gutterView(), view->gutterView()->rect()));
    out.insert(QStringLiteral("following"), view->isFollowing());
    const QRChannelViewLayoutManager& lines = view->layoutManager();
    // The room of the message text beside the nick column, and the font's average character.
    const QRChannelViewTypesetter& typesetter = lines.typesetter();
    out.insert(QStringLiteral("textWidth"), typesetter.availableWidth());
    out.insert(QStringLiteral("charWidth"), QFontMetrics(typesetter.font()).averageCharWidth());
    QJsonArray shown;
    for (const QRChannelView::Visible& v : view->visibleLines()) {
        const AttributedText& line = lines.line(v.index).text;
        const QRChannelViewTypesetter::Laid& laid = lines.laid(v.index);
        const QPoint origin(0, v.y);
        QJsonObject entry;
        entry.insert(QStringLiteral("text"), line.string());
        entry.insert(QStringLiteral("rect"), screenPlace(viewport, QRect(0, v.y, viewport->width(), v.height)));
        // A nick is reported only for a line with a prefix whose first character carries a nick
        // name. Its length is held to the prefix, so a nick length of 12 in a prefix of 8 counts
        // as 8 and the rectangle can't reach into the message.
        const qsizetype prefix = QRChannelViewTypesetter::prefixLength(line);
        if (prefix > 0 && !line.attribute(QRNickName, 0).toString().isEmpty()) {
            const qsizetype nickLength = std::min<qsizetype>(prefix, line.attribute(QRNickLength, 0).toInt());
            const QRect nick = nickRect(laid, nickLength);
            if (!nick.isNull())
                entry.insert(QStringLiteral("nick"), screenPlace(viewport, nick.translated(origin)));
        }
        if (!text.isEmpty()) {
            // The search is case-sensitive and takes the first occurrence only. If that one wraps,
            // "match" covers just the part on the row where it starts.
            const qsizetype at = line.string().indexOf(text);
            if (at >= 0) {
                const QRect match = rangeRect(laid, at, at + text.size());
                if (!match.isNull())
                    entry.insert(QStringLiteral("match"), screenPlace(viewport, match.translated(origin)));
            }
        }
        shown.append(entry);
    }
    out.insert(QStringLiteral("lines"), shown);
    return out;
}

// Where view draws the check box of cell (viewport coordinates), laid out by the view's style as
// its item delegate lays it out.
QRect checkBoxRect(const QAbstractItemView* view, const QModelIndex& cell)
{
    // The style places the check box by what else the item holds, so the option must name the icon
    // and the text as well. Left out, they could not count in the layout, and the rectangle could
    // differ from the box on screen.
    QStyleOptionViewItem option;
    option.initFrom(view->viewport());
    option.widget = view;
    option.rect = view->visualRect(cell);
    option.font = view->font();
    option.fontMetrics = QFontMetrics(option.font);
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    option.checkState = cell.data(Qt::CheckStateRole).value<Qt::CheckState>();
    // The icon's size is the view's own if one is set, otherwise the style's small icon size, the
    // same for width and height.
    if (!cell.data(Qt::DecorationRole).isNull()) {
        option.features |= QStyleOptionViewItem::HasDecoration;
        option.decorationSize = view->iconSize().isValid()
            ? view->iconSize()
            : QSize(view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view),
                    view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view));
    }
    option.text = cell.data(Qt::DisplayRole).toString();
    if (!option.text.isEmpty())
        option.features |= QStyleOptionViewItem::HasDisplay;
    return view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
}

QJsonObject describeItems(const QAbstractItemView* view)
{
    const QWidget* viewport = view->viewport();
    QJsonObject out;
    out.insert(QStringLiteral("class"), QString::fromLatin1(view->metaObject()->className()));
    out.insert(QStringLiteral("name"), view->objectName());
    out.insert(QStringLiteral("window"), view->window()->windowTitle());
    out.insert(QStringLiteral("viewport"), screenPlace(viewport, viewport->rect()));
    QJsonArray rows;
    const QAbstractItemModel* model = view->model();
    // A view without a model is answered without "rows", while one whose model is empty gets an
    // empty array.
    if (!model)
        return out;
    // The rows in view from the top down (a tree's open children among them).
    QModelIndex index = view->indexAt(QPoint(1, 1));
    // No item may lie at the corner point. The walk then starts at the model's first row, and rows
    // above the viewport are passed over further down.
    if (!index.isValid() && model->rowCount() > 0)
        index = model->index(0, 0);
    const auto* tree = qobject_cast<const QTreeView*>(view);
    // A tree goes on to the next row shown, at whatever depth. Other views step through the
    // siblings until the row past the last gives an invalid index.
    for (; index.isValid(); index = tree ? tree->indexBelow(index) : index.sibling(index.row() + 1, 0)) {
        const QModelIndex first = index.siblingAtColumn(0);
        QRect rect = view->visualRect(first);
        // Rows come from the top down, so the first that starts below the viewport ends the walk:
        // at a height of 200, a row with its top at 199 is still described and one at 200 is not.
        if (rect.top() >= viewport->height())
            break;
        QJsonArray cells;
        QJsonArray cellPlaces;
        QJsonArray icons;
        QJsonArray checks;
        // The four arrays below get one entry per column, so the same position in each speaks of
        // the same cell.
        const int columns = model->columnCount(first.parent());
        for (int column = 0; column < columns; ++column) {
            const QModelIndex cell = first.siblingAtColumn(column);
            cells.append(model->data(cell, Qt::DisplayRole).toString());
            // Only the part of the cell inside the viewport is given, as a click elsewhere would
            // miss it. A cell scrolled out entirely keeps its entry, with an empty rectangle.
            const QRect cellRect = view->visualRect(cell).intersected(viewport->rect());
            cellPlaces.append(screenPlace(viewport, cellRect));
            icons.append(!model->data(cell, Qt::DecorationRole).isNull());
            const QVariant checked = model->data(cell, Qt::CheckStateRole);
            if (checked.isValid()) {
                checks.append(QJsonObject{{QStringLiteral("rect"), screenPlace(viewport, checkBoxRect(view, cell))},
                                          {QStringLiteral("checked"), checked.value<Qt::CheckState>() == Qt::Checked}});
            } else {
                // A null holds the place of a cell that has no check state, which keeps the later
                // columns in step.
                checks.append(QJsonValue());
            }
            // The row's rectangle grows over its cells. When the first column gives an empty one,
            // it starts from the first cell that can be seen instead.
            if (!cellRect.isEmpty())
                rect = rect.isEmpty() ? cellRect : rect.united(cellRect);
        }
        // Rows that end above the viewport, or take no room in it, are left out, but the walk goes
        // on to those below.
        if (rect.bottom() < 0 || rect.isEmpty())
            continue;
        QJsonObject row;
        row.insert(QStringLiteral("cells"), cells);
        row.insert(QStringLiteral("cellRects"), cellPlaces);
        row.insert(QStringLiteral("icons"), icons);
        row.insert(QStringLiteral("checks"), checks);
        row.insert(QStringLiteral("rect"), screenPlace(viewport, rect.intersected(viewport->rect())));
        row.insert(QStringLiteral("selected"),
                   view->selectionModel() && view->selectionModel()->isRowSelected(first.row(), first.parent()));
        // The outline's counters, as its name cell is given them before it is drawn.
        const auto* outline = qobject_cast<const QRChannelTable*>(view);
        if (outline && outline->willDisplayCell()) {
            if (QTreeWidgetItem* item = outline->itemFromIndex(first)) {
                QRContextChannelTableCell cell;
                // The view's own callback fills a temporary cell, so the numbers come by the way
                // the drawn ones take, without waiting for a repaint.
                outline->willDisplayCell()(cell, item);
                row.insert(QStringLiteral("unread"), qint64(cell.messageBlobValue()));
                row.insert(QStringLiteral("highlights"), qint64(cell.highlightsBlobValue()));
            }
        }
        rows.append(row);
    }
    out.insert(QStringLiteral("rows"), rows);
    return out;
}

// Describes a widget by what its class offers: the common entries first, then extra ones for each
// kind it turns out to be. The text comes from the first fitting branch of the chain below, and
// the program's own widgets after it may replace that text with their own.
QJsonObject describeWidget(const QWidget* widget)
{
    QJsonObject out;
    out.insert(QStringLiteral("class"), QString::fromLatin1(widget->metaObject()->className()));
    out.insert(QStringLiteral("name"), widget->objectName());
    out.insert(QStringLiteral("rect"), screenPlace(widget, widget->rect()));
    QString text;
    if (widget->isWindow())
        text = widget->windowTitle();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        text = button->text();
    else if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        // The line count comes from the label's height: contents 47 pixels high with a line
        // spacing of 16 give 2.94, which rounds to 3.
        text = label->text();
        // How many lines a label that wraps its words takes.
        if (label->wordWrap() && label->fontMetrics().lineSpacing() > 0)
            out.insert(QStringLiteral("lines"),
                       qRound(double(label->contentsRect().height()) / label->fontMetrics().lineSpacing()));
    }
    else if (const auto* field = qobject_cast<const QLineEdit*>(widget))
        text = field->text();
    else if (const auto* popUp = qobject_cast<const QComboBox*>(widget))
        text = popUp->currentText();
    else if (const auto* editor = qobject_cast<const QTextEdit*>(widget))
        text = editor->toPlainText();
    else if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
        text = plain->toPlainText();
    if (const auto* cell = qobject_cast<const QRChannelsBarCell*>(widget)) {
        text = cell->context() ? cell->context()->contextName() : QString();
        out.insert(QStringLiteral("unread"), qint64(cell->unreadMessages()));
    }
    if (const auto* topic = qobject_cast<const QRTopicField*>(widget)) {
        text = topic->text();
        // Each link's stretch of the field, found where the field itself finds links.
        QJsonArray links;
        int start = -1;
        // The field is probed pixel by pixel at half its height. The loop runs one step past the
        // last pixel, where onLink is false, to close a link that reaches the right edge: in a
        // field 100 wide, a link from 80 to 99 is closed at x 100 with a width of 20.
        for (int x = 0; x <= topic->width(); ++x) {
            const bool onLink = x < topic->width() && !topic->linkAt(QPoint(x, topic->height() / 2)).isEmpty();
            if (onLink && start < 0)
                start = x;
            if (!onLink && start >= 0) {
                links.append(QJsonObject{{QStringLiteral("rect"), screenPlace(topic, QRect(start, 0, x - start, topic->height()))}});
                start = -1;
            }
        }
        out.insert(QStringLiteral("links"), links);
    }
    if (const auto* entry = qobject_cast<const DCCStatusEntry*>(widget)) {
        // The two parts are joined by a line break, so a caller can split them again; the tool tip
        // below is given in the same way.
        text = entry->title() + QLatin1Char('\n') + entry->subTitle();
        out.insert(QStringLiteral("progress"), entry->progressValue());
        out.insert(QStringLiteral("live"), entry->dccConnection() != nullptr);
        out.insert(QStringLiteral("alert"), entry->showsAlert());
    }
    if (const auto* tip = qobject_cast<const QRToolTipView*>(widget)) {
        text = tip->firstBlockText() + QLatin1Char('\n') + tip->secondBlockText();
        // Which picture the tip shows: the SHA-1 of the address book's picture data, or nothing.
        if (!tip->userPictureData().isEmpty())
            out.insert(QStringLiteral("picture"), QString::fromLatin1(QCryptographicHash::hash(
                                                      tip->userPictureData(), QCryptographicHash::Sha1).toHex()));
    }
    // Empty texts and tool tips are left out, so a missing entry means an empty one.
    if (!text.isEmpty())
        out.insert(QStringLiteral("text"), text);
    if (!widget->toolTip().isEmpty())
        out.insert(QStringLiteral("toolTip"), widget->toolTip());
    out.insert(QStringLiteral("enabled"), widget->isEnabled());
    out.insert(QStringLiteral("window"), widget->window()->windowTitle());
    // This is the id form that a window's own "windowId" uses, which lets a caller match a widget
    // to its window even when titles are equal. Unlike winId(), effectiveWinId() doesn't make the
    // widget a native window, so asking changes nothing.
    out.insert(QStringLiteral("inWindow"), QString::number(widget->window()->effectiveWinId()));
    if (widget->isWindow()) {
        out.insert(QStringLiteral("active"), widget->isActiveWindow());
        // The native window's id (the X11 window under xcb), as a window tool names it.
        out.insert(QStringLiteral("windowId"), QString::number(widget->effectiveWinId()));
        // Whether the display shows it now (mapped and not covered whole), and whether it is a
        // popup (a menu, a pop-up's list), which takes the keys without being the active window.
        const QWindow* handle = widget->windowHandle();
        out.insert(QStringLiteral("exposed"), handle && handle->isExposed());
        if (widget->windowType() == Qt::Popup)
            out.insert(QStringLiteral("popup"), true);
    }
    if (widget->hasFocus())
        out.insert(QStringLiteral("focused"), true);
    // A field that takes typed text: the keys a test types must show in its text.
    if (const auto* field = qobject_cast<const QLineEdit*>(widget); field && !field->isReadOnly())
        out.insert(QStringLiteral("editable"), true);
    else if (const auto* editor = qobject_cast<const QTextEdit*>(widget); editor && !editor->isReadOnly())
        out.insert(QStringLiteral("editable"), true);
    else if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget); plain && !plain->isReadOnly())
        out.insert(QStringLiteral("editable"), true);
    // A button that can't be checked has no "checked" entry, which sets it apart from one that is
    // off.
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget); button && button->isCheckable())
        out.insert(QStringLiteral("checked"), button->isChecked());
    if (const auto* modes = qobject_cast<const QRModeView*>(widget)) {
        QJsonArray discs;
        // The y below must follow the view's drawing. In a view 4 pixels higher than a disc the
        // discs start at y 3, leaving one pixel under them; in a view lower than a disc they start
        // at 0.
        for (int i = 0; i < modes->discCount(); ++i) {
            // Where the view draws its letter discs: at the bottom, one pixel up.
            const QRect disc(modes->discX(i), std::max(0, modes->height() - QRModeView::DiscSize - 1),
                             modes->discWidth(i), QRModeView::DiscSize);
            discs.append(QJsonObject{{QStringLiteral("rect"), screenPlace(modes, disc)},
                                     {QStringLiteral("lit"), modes->modeAtIndex(i)}});
        }
        out.insert(QStringLiteral("discs"), discs);
        out.insert(QStringLiteral("thickness"), modes->modeViewThickness());
    }
    if (const auto* styles = qobject_cast<const QRStylesView*>(widget)) {
        // The states are paired with buttonRect() by index, so their order must be that of the
        // view's buttons.
        const bool pressed[] = {styles->plainIsPressed(), styles->boldIsPressed(), styles->underlineIsPressed(),
                                styles->reverseIsPressed()};
        QJsonArray buttons;
        for (int i = 0; i < 4; ++i)
            buttons.append(QJsonObject{{QStringLiteral("rect"), screenPlace(styles, styles->buttonRect(i))},
                                       {QStringLiteral("pressed"), pressed[i]}});
        out.insert(QStringLiteral("buttons"), buttons);
    }
    if (const auto* meter = qobject_cast<const QRLagMeterModeView*>(widget)) {
        out.insert(QStringLiteral("lag"), meter->value());
        out.insert(QStringLiteral("meterWidth"), meter->meterWidth());
    }
    if (const auto* level = qobject_cast<const QRLevelMeterView*>(widget)) {
        out.insert(QStringLiteral("level"), level->level());
        // The width of the lit part in pixels: the number of lit segments times the width of one.
        out.insert(QStringLiteral("meterWidth"), level->litSegments() * QRLevelMeterView::SegmentWidth);
    }
    if (const auto* menu = qobject_cast<const QMenu*>(widget)) {
        QJsonArray items;
        // Separators and hidden actions are skipped, so a position in "items" is not an index into
        // the menu's actions.
        for (QAction* action : menu->actions()) {
            if (action->isSeparator() || !action->isVisible())
                continue;
            items.append(QJsonObject{{QStringLiteral("text"), action->text()},
                                     {QStringLiteral("enabled"), action->isEnabled()},
                                     {QStringLiteral("rect"), screenPlace(menu, menu->actionGeometry(action))}});
        }
        out.insert(QStringLiteral("items"), items);
    }
    return out;
}

// Every visible widget of the visible windows, each window before its widgets.
QList<QWidget*> visibleWidgets()
{
    // A dialog can be a child object of another window and still be a top-level window itself. The
    // search for children finds it and its widgets there too, and the comparison of windows keeps
    // them from being listed twice.
    QList<QWidget*> widgets;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        widgets.append(window);
        for (QWidget* child : window->findChildren<QWidget*>()) {
            if (child->isVisible() && child->window() == window)
                widgets.append(child);
        }
    }
    return widgets;
}

// What came in from the display: key presses, mouse presses and closes by the window manager,
// each counted once, as its window receives it (before any widget has seen it), and where the
// last of each went. A test tells from these whether a key or click it sent reached the program.
// A key press a shortcut takes (a menu item's, a button's mnemonic) never reaches a window as
// one: it is counted as the shortcut map hands it to its shortcut.
class InputWatch : public QObject {
public:
    // Installed on the application, so it sees an event before the receiver does. It returns false
    // on every path, since true would stop the event and change what the test observes.
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        // Shortcut events must be taken before the test for spontaneous ones: Qt sends them
        // itself, so that test would drop them. They carry a key sequence but no typed text, hence
        // the empty "text".
        if (event->type() == QEvent::Shortcut) {
            const auto* shortcut = static_cast<const QShortcutEvent*>(event);
            ++keys;
            lastKey = QJsonObject{{QStringLiteral("text"), QString()},
                                  {QStringLiteral("key"), shortcut->key().toString()},
                                  {QStringLiteral("to"), describeTarget(QApplication::focusWidget())},
                                  {QStringLiteral("shortcutOf"), QString::fromLatin1(receiver->metaObject()->className())}};
            return false;
        }
        // Spontaneous events come from the window system, which leaves out those the program sends
        // itself. Qt passes a press on from the window to its widgets, so counting only at the
        // QWindow keeps one press from being counted several times.
        if (!event->spontaneous() || !receiver->isWindowType())
            return false;
        switch (event->type()) {
        case QEvent::KeyPress: {
            const auto* key = static_cast<const QKeyEvent*>(event);
            // Repeats of a held key are counted as well. The record is built anew for each press,
            // so "autoRepeat" speaks of the latest one only, and "to" names the widget that had
            // the focus when the press came in.
            ++keys;
            lastKey = QJsonObject{{QStringLiteral("text"), key->text()},
                                  {QStringLiteral("key"), QKeySequence(key->keyCombination()).toString()},
                                  {QStringLiteral("to"), describeTarget(QApplication::focusWidget())}};
            // A key held down long enough for the display to repeat it.
            if (key->isAutoRepeat())
                lastKey.insert(QStringLiteral("autoRepeat"), true);
            break;
        }
        case QEvent::MouseButtonPress: {
            const auto* mouse = static_cast<const QMouseEvent*>(event);
            const QPoint at = mouse->globalPosition().toPoint();
            ++presses;
            // The window that received it, as the "widgets" query names windows.
            const QWindow* window = static_cast<QWindow*>(receiver);
            // The press may reach a native child window, so the climb goes on to the topmost
            // parent, whose id is the one a window's entry carries as "windowId".
            while (window->parent())
                window = window->parent();
            lastPress = QJsonObject{{QStringLiteral("at"), QJsonArray{at.x(), at.y()}},
                                    {QStringLiteral("button"), int(mouse->button())},
                                    {QStringLiteral("to"), describeTarget(QApplication::widgetAt(at))},
                                    {QStringLiteral("window"), QString::number(window->winId())}};
            break;
        }
        case QEvent::Close:
            ++closes;
            lastClose = static_cast<QWindow*>(receiver)->title();
            break;
        default:
            break;
        }
        return false;
    }

    // The records of the last key, press and close are left out until there is something to tell.
    // The focus, popup and modal window are those at the time of the query, not at the last event.
    QJsonObject answer() const
    {
        QJsonObject out{{QStringLiteral("keys"), keys},
                        {QStringLiteral("presses"), presses},
                        {QStringLiteral("closes"), closes},
                        {QStringLiteral("focus"), describeTarget(QApplication::focusWidget())}};
        if (!lastKey.isEmpty())
            out.insert(QStringLiteral("lastKey"), lastKey);
        if (!lastPress.isEmpty())
            out.insert(QStringLiteral("lastPress"), lastPress);
        if (!lastClose.isNull())
            out.insert(QStringLiteral("lastClose"), lastClose);
        if (const QWidget* popup = QApplication::activePopupWidget())
            out.insert(QStringLiteral("popup"), describeTarget(popup));
        if (const QWidget* modal = QApplication::activeModalWidget())
            out.insert(QStringLiteral("modal"), modal->windowTitle());
        return out;
    }

private:
    // "class 'name' in 'window title'", or empty for no widget.
    static QString describeTarget(const QWidget* widget)
    {
        if (!widget)
            return {};
        QString text = QString::fromLatin1(widget->metaObject()->className());
        // Each arg() fills its own short literal, so a "%1" inside an object name is not replaced
        // by the window title. An unnamed line edit in a window titled Setup gives "QLineEdit in
        // 'Setup'".
        if (!widget->objectName().isEmpty())
            text += QStringLiteral(" '%1'").arg(widget->objectName());
        return text + QStringLiteral(" in '%1'").arg(widget->window()->windowTitle());
    }

    // The counts only grow, so a test reads them before and after sending input and compares the
    // two.
    qint64 keys = 0;
    qint64 presses = 0;
    qint64 closes = 0;
    QJsonObject lastKey;
    QJsonObject lastPress;
    QString lastClose;
};

// Stays null until fromEnvironment() has made a server; the application object owns the filter as
// its parent.
InputWatch* inputWatch = nullptr;

} // namespace

std::unique_ptr<ProbeServer> QRTestProbe::fromEnvironment()
{
    std::unique_ptr<ProbeServer> server = ProbeServer::fromEnvironment(EnvironmentVariable, "quor", &QRTestProbe::answer);
    // Without a server no filter is installed, and events take their usual way. A later call keeps
    // the existing filter, so the counts go on and no press is noted by two filters.
    if (server && !inputWatch) {
        inputWatch = new InputWatch;
        inputWatch->setParent(qApp);
        qApp->installEventFilter(inputWatch);
    }
    return server;
}

// The branches that list things fill "found" and share the last return; the others return at once.
// Each known verb is also the key of its answer, and an unknown one gives "error" with the whole
// query.
QJsonObject QRTestProbe::answer(const QString& query)
{
    const QString verb = query.section(QLatin1Char(' '), 0, 0);
    // All after the first space is the argument, further spaces included: "views hello world"
    // looks for "hello world" in the channel views. A verb alone gives an empty argument.
    const QString argument = query.section(QLatin1Char(' '), 1);
    QJsonArray found;
    if (verb == QLatin1String("views")) {
        for (QWidget* widget : visibleWidgets()) {
            if (const auto* view = qobject_cast<const QRChannelView*>(widget))
                found.append(describeView(view, argument));
        }
    } else if (verb == QLatin1String("items")) {
        for (QWidget* widget : visibleWidgets()) {
            const auto* view = qobject_cast<const QAbstractItemView*>(widget);
            // The headers of tables and trees are item views as well, and would otherwise show up
            // as lists of their own.
            if (view && !qobject_cast<const QHeaderView*>(view))
                found.append(describeItems(view));
        }
    } else if (verb == QLatin1String("widgets")) {
        for (QWidget* widget : visibleWidgets())
            found.append(describeWidget(widget));
    } else if (verb == QLatin1String("tray")) {
        // The count of private messages the tray icon's badge shows (-1 without a badge).
        const QRTrayBadge* badge = QRTrayBadge::shared();
        return {{verb, badge ? badge->count() : -1}};
    } else if (verb == QLatin1String("start")) {
        // Whether the launch has run to its end; while it asks the user something in a modal
        // window, it waits for them.
        const auto* delegate = dynamic_cast<const QuorAppDelegate*>(QRObject::sharedQuorInstance());
        // A finished launch is tested first, so a modal window opened later still gives "done".
        // Without a delegate of this class the answer is "asking" or "running".
        const char* state = delegate && delegate->hasFinishedLaunching() ? "done"
            : QApplication::activeModalWidget()                          ? "asking"
                                                                         : "running";
        return {{verb, QLatin1String(state)}};
    } else if (verb == QLatin1String("input")) {
        // A null value tells that nothing is being watched, which differs from counts of zero.
        return inputWatch ? QJsonObject{{verb, inputWatch->answer()}} : QJsonObject{{verb, QJsonValue()}};
    } else if (verb == QLatin1String("at")) {
        // The window of the program a press at "X Y" on the screen goes to: the uppermost there as
        // the display stacks them (empty when none of the program's is there).
        const QWindow* window = QGuiApplication::topLevelAt(
            QPoint(argument.section(QLatin1Char(' '), 0, 0).toInt(), argument.section(QLatin1Char(' '), 1, 1).toInt()));
        // For "at 40 25" the point is (40, 25); a missing or unreadable number counts as 0. The id
        // is written in decimal like the ids of the other answers, so they can be compared as
        // text.
        return {{verb, window ? QString::number(window->winId()) : QString()}};
    } else if (verb == QLatin1String("drag")) {
        // A drag runs while its QDrag, a child of the widget it started from, exists and the
        // drag's cursor is set over the application's.
        bool object = false;
        // Hidden top-level windows are searched too, as the drag belongs to its source widget
        // whether or not that can be seen.
        for (QWidget* window : QApplication::topLevelWidgets())
            object = object || !window->findChildren<QDrag*>().isEmpty();
        const bool cursor = QGuiApplication::overrideCursor() != nullptr;
        // Both conditions are also given singly, so a test that waits for a drag can tell which of
        // them is not met yet.
        return {{verb, object && cursor}, {QStringLiteral("object"), object}, {QStringLiteral("cursor"), cursor}};
    } else {
        return {{QStringLiteral("error"), QStringLiteral("unknown query: ") + query}};
    }
    // When no widget fits, this is an empty array and not an error.
    return {{verb, found}};
}
