// QuorRun's actions: keys and clicks sent as a person sends them, on a machine that may be busy
// (QuorRun.h says which are repeated and which are sent once), and what the screen showed when one
// did not work.
#include "QuorRun.h"

#include "TestWait.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QMap>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdio>

namespace {

QString rectText(const QRect& rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

QString pointText(const QPoint& point)
{
    return QStringLiteral("%1,%2").arg(point.x()).arg(point.y());
}

// How long an attempt of a repeated action waits for its effect before it is tried again: longer
// each time, as a busy machine may take its time for one that did arrive.
int attemptWait(int attempt)
{
    static constexpr int waits[] = {3000, 5000, 8000};
    return waits[std::min<int>(attempt, std::size(waits) - 1)];
}

} // namespace

bool QuorWindow::matches(const ShownWidget& widget) const
{
    if (widget.windowId.isEmpty())
        return false;
    switch (m_kind) {
    case Active:
        return widget.active || widget.popup;
    case Main:
        // By its name: the preferences window is a QMainWindow too.
        return widget.name == QLatin1String("QuorMainWindow");
    case Titled:
        return widget.text == m_value;
    case Id:
        return widget.windowId == m_value;
    }
    return false;
}

QString QuorWindow::describe() const
{
    switch (m_kind) {
    case Active:
        return QStringLiteral("the active window");
    case Main:
        return QStringLiteral("the main window");
    case Titled:
        return QStringLiteral("the window \"%1\"").arg(m_value);
    case Id:
        return QStringLiteral("the window %1").arg(m_value);
    }
    return {};
}

ShownInput QuorRun::input() const
{
    const QJsonObject answer = probe(QStringLiteral("input")).value(QStringLiteral("input")).toObject();
    ShownInput input;
    if (answer.isEmpty())
        return input;
    input.keys = answer.value(QStringLiteral("keys")).toInteger(-1);
    input.presses = answer.value(QStringLiteral("presses")).toInteger(-1);
    input.closes = answer.value(QStringLiteral("closes")).toInteger(-1);
    const QJsonObject key = answer.value(QStringLiteral("lastKey")).toObject();
    input.lastKey = key.value(QStringLiteral("key")).toString();
    input.lastKeyRepeated = key.value(QStringLiteral("autoRepeat")).toBool();
    input.lastKeyTo = key.value(QStringLiteral("to")).toString();
    const QJsonObject press = answer.value(QStringLiteral("lastPress")).toObject();
    const QJsonArray at = press.value(QStringLiteral("at")).toArray();
    if (at.size() == 2)
        input.lastPressAt = QPoint(at[0].toInt(), at[1].toInt());
    input.lastPressTo = press.value(QStringLiteral("to")).toString();
    input.lastPressWindow = press.value(QStringLiteral("window")).toString();
    input.popup = answer.value(QStringLiteral("popup")).toString();
    return input;
}

std::optional<ShownWidget> QuorRun::findWindow(const QuorWindow& window) const
{
    // An open popup (a menu, a pop-up's list) before the windows it stands over: it takes the keys
    // whichever window is active.
    const QList<ShownWidget> shown = widgets();
    for (const bool popups : {true, false}) {
        for (const ShownWidget& widget : shown) {
            if (widget.popup == popups && window.matches(widget))
                return widget;
        }
    }
    return std::nullopt;
}

bool QuorRun::placed(const ShownWidget& window, QString* why) const
{
    if (!window.exposed) {
        *why = QStringLiteral("the display does not show it yet");
        return false;
    }
    // Where the display has it, and whether it shows it.
    QProcess info;
    info.setProcessEnvironment(environment());
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window.windowId});
    info.waitForFinished(30000);
    QMap<QString, QString> values;
    for (const QString& line : QString::fromLocal8Bit(info.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0)
            values.insert(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    if (values.value(QStringLiteral("Map State")) != QLatin1String("IsViewable")) {
        *why = QStringLiteral("the display has it %1").arg(values.value(QStringLiteral("Map State"), QStringLiteral("gone")));
        return false;
    }
    const QRect atDisplay(values.value(QStringLiteral("Absolute upper-left X")).toInt(),
                          values.value(QStringLiteral("Absolute upper-left Y")).toInt(),
                          values.value(QStringLiteral("Width")).toInt(), values.value(QStringLiteral("Height")).toInt());
    if (atDisplay != window.rect) {
        *why = QStringLiteral("the display has it at %1, the program at %2").arg(rectText(atDisplay), rectText(window.rect));
        return false;
    }
    // A window manager frames the windows it manages (popups it leaves alone) once it has placed them.
    if (m_windowManager && m_windowManager->state() == QProcess::Running && !window.popup) {
        QProcess frame;
        frame.setProcessEnvironment(environment());
        frame.start(QStringLiteral("xprop"), {QStringLiteral("-id"), window.windowId, QStringLiteral("_NET_FRAME_EXTENTS")});
        frame.waitForFinished(30000);
        if (!frame.readAllStandardOutput().contains('=')) {
            *why = QStringLiteral("the window manager has not framed it yet");
            return false;
        }
    }
    return true;
}

testing::AssertionResult QuorRun::windowReady(const QuorWindow& window, int timeoutMs) const
{
    QString why = QStringLiteral("the program shows no such window");
    QDeadlineTimer lastGiven(0);
    const bool ready = waitUntil([&] {
        const std::optional<ShownWidget> shown = findWindow(window);
        if (!shown) {
            why = QStringLiteral("the program shows no such window");
            return false;
        }
        if (!placed(*shown, &why))
            return false;
        // A popup holds the keys while it is shown.
        if (shown->popup)
            return true;
        const QString focus = focusedWindow();
        if (shown->active && focus == shown->windowId)
            return true;
        why = QStringLiteral("it does not hold the keyboard (the program's active window: %1, the display's focus: %2)")
                  .arg(shown->active ? QStringLiteral("it") : QStringLiteral("another"), focus);
        // Given the keyboard as a click on it would, and given the time to take it before it is
        // given it again.
        if (lastGiven.hasExpired()) {
            if (m_windowManager && m_windowManager->state() == QProcess::Running)
                xdotool({QStringLiteral("windowactivate"), shown->windowId});
            else
                xdotool({QStringLiteral("windowfocus"), shown->windowId});
            lastGiven.setRemainingTime(2000);
        }
        return false;
    }, timeoutMs);
    if (ready)
        return testing::AssertionSuccess();
    return failure(QStringLiteral("%1 was never ready for keys and clicks: %2").arg(window.describe(), why));
}

testing::AssertionResult QuorRun::keyOnce(const QString& keys, const QuorWindow& window) const
{
    if (testing::AssertionResult ready = windowReady(window); !ready)
        return ready;
    const ShownInput before = input();
    key(keys);
    // A key that ends the program (a quit's answer) may end it before it tells of the key.
    if (waitUntil([&] { return input().keys > before.keys || !isRunning(); }, 30000))
        return testing::AssertionSuccess();
    return failure(QStringLiteral("the keys \"%1\" sent to %2 never reached the program").arg(keys, window.describe()));
}

std::optional<ShownWidget> QuorRun::windowUnder(const QPoint& point) const
{
    const QString id = probe(QStringLiteral("at %1 %2").arg(point.x()).arg(point.y())).value(QStringLiteral("at")).toString();
    if (id.isEmpty())
        return std::nullopt;
    return findWindow(QuorWindow::withId(id));
}

testing::AssertionResult QuorRun::pressAt(QPoint point, int button, bool release) const
{
    const std::optional<ShownWidget> target = windowUnder(point);
    if (!target)
        return failure(QStringLiteral("no window of the program is under %1 to click").arg(pointText(point)));
    const QuorWindow targetWindow = QuorWindow::withId(target->windowId);
    if (testing::AssertionResult ready = windowReady(targetWindow); !ready)
        return ready;
    // The window manager may have moved it while it was made ready: the same place within it.
    if (const std::optional<ShownWidget> now = findWindow(targetWindow); now && now->rect.topLeft() != target->rect.topLeft()) {
        point += now->rect.topLeft() - target->rect.topLeft();
        if (!now->rect.contains(point))
            return failure(QStringLiteral("the window \"%1\" under the click changed from %2 to %3 while it was made ready")
                               .arg(target->text, rectText(target->rect), rectText(now->rect)));
    }
    const ShownInput before = input();
    if (release)
        click(point, button);
    else
        xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                 QStringLiteral("mousedown"), QString::number(button)});
    // A press that ends the program (a quit's "Yes") may end it before it tells of the press.
    ShownInput after;
    if (waitUntil([&] {
            after = input();
            return after.presses > before.presses || !isRunning();
        }, 30000)) {
        const bool there = (after.lastPressAt - point).manhattanLength() <= 2;
        // An open popup (a menu) takes every press while it is open, wherever it is.
        const bool inWindow = after.lastPressWindow == target->windowId || !before.popup.isEmpty();
        if (!isRunning() || (there && inWindow))
            return testing::AssertionSuccess();
        if (!release)
            releaseMouse(button);
        if (there)
            return failure(QStringLiteral("the click at %1 meant for the window \"%2\" (%3) went to the window %4 (%5)")
                               .arg(pointText(point), target->text, target->windowId, after.lastPressWindow, after.lastPressTo));
        return failure(QStringLiteral("the click at %1 reached the program at %2").arg(pointText(point), pointText(after.lastPressAt)));
    }
    if (!release)
        releaseMouse(button);
    return failure(QStringLiteral("the click at %1 on \"%2\" never reached the program").arg(pointText(point), target->text));
}

testing::AssertionResult QuorRun::clickOnce(const QPoint& point, int button) const
{
    return pressAt(point, button, true);
}

testing::AssertionResult QuorRun::clickOnce(const ShownWidget& widget, int button) const
{
    const QuorWindow window = QuorWindow::withId(widget.inWindowId);
    if (testing::AssertionResult ready = windowReady(window); !ready)
        return ready;
    std::optional<ShownWidget> now;
    for (const ShownWidget& shown : widgets()) {
        if (shown.inWindowId == widget.inWindowId && shown.className == widget.className && shown.name == widget.name
            && shown.text == widget.text) {
            now = shown;
            break;
        }
    }
    if (!now)
        return failure(QStringLiteral("the %1 \"%2\" to click is no longer shown in %3")
                           .arg(widget.className, widget.text, window.describe()));
    const std::optional<ShownWidget> under = windowUnder(now->rect.center());
    if (!under || under->windowId != widget.inWindowId)
        return failure(QStringLiteral("the %1 \"%2\" to click in %3 is covered by %4")
                           .arg(widget.className, widget.text, window.describe(),
                                under ? QStringLiteral("the window \"%1\"").arg(under->text) : QStringLiteral("another program")));
    return pressAt(now->rect.center(), button, true);
}

testing::AssertionResult QuorRun::pressOnce(const QPoint& point, int button) const
{
    return pressAt(point, button, false);
}

void QuorRun::releaseMouse(int button) const
{
    xdotool({QStringLiteral("mouseup"), QString::number(button)});
}

void QuorRun::moveMouse(const QPoint& point) const
{
    xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())});
}

testing::AssertionResult QuorRun::wheelUntil(const QPoint& point, int notches, const std::function<bool()>& done,
                                             int timeoutMs) const
{
    // The X server's wheel buttons: 4 away from the user, 5 towards.
    const QString button = notches > 0 ? QStringLiteral("4") : QStringLiteral("5");
    const QString what = QStringLiteral("%1 notch(es) of the wheel at %2").arg(std::abs(notches)).arg(pointText(point));
    return repeatUntil(what, [&] {
        moveMouse(point);
        xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(std::abs(notches)),
                 QStringLiteral("--delay"), QStringLiteral("30"), button});
    }, done, timeoutMs);
}

testing::AssertionResult QuorRun::dragOnce(const QPoint& from, const QPoint& to) const
{
    if (testing::AssertionResult pressed = pressOnce(from); !pressed)
        return pressed;
    for (int step = 1; step <= 8; ++step)
        moveMouse(from + (to - from) * step / 8);
    releaseMouse();
    return testing::AssertionSuccess();
}

testing::AssertionResult QuorRun::drag(const QPoint& from, const QPoint& to) const
{
    // The press is meant for the window under from: one that is not yet on the display, placed
    // and holding the keyboard may lose it.
    if (const std::optional<ShownWidget> under = windowUnder(from); under) {
        if (testing::AssertionResult ready = windowReady(QuorWindow::withId(under->windowId)); !ready)
            return ready;
    }
    const ShownInput before = input();
    // Moved and pressed by one xdotool: on a loaded machine a second one can start late enough for
    // a tool tip to open under the resting pointer and take the press.
    xdotool({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()), QStringLiteral("mousedown"),
             QStringLiteral("1")});
    // Past the start distance a little at a time, as a hand moves, until the drag runs.
    bool started = false;
    for (int step = 1; step <= 10 && !started; ++step) {
        moveMouse(from + (to - from) * step / 40 + QPoint(0, step));
        started = dragging();
    }
    if (!started)
        started = waitUntil([&] { return dragging(); }, 5000);
    if (!started) {
        releaseMouse();
        const ShownInput after = input();
        return failure(after.presses == before.presses
                           ? QStringLiteral("the press at %1 for a drag never reached the program").arg(pointText(from))
                           : QStringLiteral("the press at %1 reached the program at %2, and moving on did not start a drag")
                                 .arg(pointText(from), pointText(after.lastPressAt)));
    }
    for (int step = 1; step <= 5; ++step)
        moveMouse(from + (to - from) * step / 5);
    // Once more beside the last place and back, each move answered before the release.
    moveMouse(to + QPoint(1, 0));
    dragging();
    moveMouse(to);
    dragging();
    releaseMouse();
    if (!waitUntil([&] { return !dragging(); }, 15000))
        return failure(QStringLiteral("the drag from %1 released at %2 never ended").arg(pointText(from), pointText(to)));
    return testing::AssertionSuccess();
}

testing::AssertionResult QuorRun::hoverUntil(const QPoint& point, const std::function<bool()>& done,
                                             int timeoutMs) const
{
    int attempt = 0;
    return repeatUntil(QStringLiteral("resting the pointer on %1").arg(pointText(point)), [&] {
        moveMouse(point + QPoint(attempt++ % 2, 0));
    }, done, timeoutMs);
}

std::optional<ShownMenuItem> QuorRun::shownMenuItem(const QString& text) const
{
    for (const ShownWidget& widget : widgets()) {
        for (const ShownMenuItem& item : widget.items) {
            if (QString(item.text).remove(QLatin1Char('&')) == text && !item.rect.isEmpty())
                return item;
        }
    }
    return std::nullopt;
}

testing::AssertionResult QuorRun::repeatUntil(const QString& what, const std::function<void()>& act,
                                              const std::function<bool()>& done, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    QStringList attempts;
    for (int attempt = 0; !deadline.hasExpired(); ++attempt) {
        if (done())
            return testing::AssertionSuccess();
        const ShownInput before = input();
        act();
        const int wait = int(std::min<qint64>(attemptWait(attempt), std::max<qint64>(deadline.remainingTime(), 0)));
        if (waitUntil(done, wait))
            return testing::AssertionSuccess();
        const ShownInput after = input();
        attempts.append(QStringLiteral("%1 key(s), %2 press(es), %3 close(s) received")
                            .arg(after.keys - before.keys)
                            .arg(after.presses - before.presses)
                            .arg(after.closes - before.closes));
        // Told in the test's output even when a later attempt works: whether the program had
        // received what was sent (it then ignored it, or was slow to act) or it was lost.
        fprintf(stderr, "[actions] %s: attempt %d had no effect (%s)\n", qPrintable(what), attempt + 1,
                qPrintable(attempts.last()));
    }
    return failure(QStringLiteral("%1 had no effect after %2 attempt(s) (%3)")
                       .arg(what)
                       .arg(attempts.size())
                       .arg(attempts.join(QStringLiteral("; "))));
}

testing::AssertionResult QuorRun::keyUntil(const QString& keys, const std::function<bool()>& done,
                                           const QuorWindow& window, int timeoutMs) const
{
    return repeatUntil(QStringLiteral("the keys \"%1\" in %2").arg(keys, window.describe()), [&] {
        // Given to the window when it does not hold the keyboard, as a click on it would.
        if (const std::optional<ShownWidget> shown = findWindow(window); shown && !shown->popup
            && (!shown->active || focusedWindow() != shown->windowId))
            windowReady(QuorWindow::withId(shown->windowId), 5000);
        key(keys);
    }, done, timeoutMs);
}

testing::AssertionResult QuorRun::clickUntil(const std::function<std::optional<QPoint>()>& at,
                                             const std::function<bool()>& done, int button, int timeoutMs) const
{
    QPoint last;
    testing::AssertionResult result = repeatUntil(QStringLiteral("a click"), [&] {
        if (const std::optional<QPoint> point = at()) {
            last = *point;
            click(*point, button);
        }
    }, done, timeoutMs);
    if (!result)
        result << "\nthe last click was at " << pointText(last).toStdString();
    return result;
}

testing::AssertionResult QuorRun::clickUntil(const QPoint& at, const std::function<bool()>& done, int button,
                                             int timeoutMs) const
{
    return clickUntil([at]() -> std::optional<QPoint> { return at; }, done, button, timeoutMs);
}

testing::AssertionResult QuorRun::closeUntil(const QuorWindow& window, const std::function<bool()>& done,
                                             int timeoutMs) const
{
    if (!m_windowManager || m_windowManager->state() != QProcess::Running)
        return failure(QStringLiteral("a window is closed through the window manager, and none runs"));
    const std::optional<ShownWidget> shown = findWindow(window);
    if (!shown)
        return failure(QStringLiteral("%1 is not shown, so it cannot be closed").arg(window.describe()));
    const QuorWindow target = QuorWindow::withId(shown->windowId);
    const std::function<bool()> closed = done ? done : [&] { return !findWindow(target); };
    // A close that reached the program must take effect however early it came (while the window
    // was still being mapped, say): the close is sent again only while none has reached it.
    QDeadlineTimer deadline(timeoutMs);
    const ShownInput start = input();
    for (int attempt = 0; !deadline.hasExpired(); ++attempt) {
        if (closed())
            return testing::AssertionSuccess();
        if (input().closes > start.closes)
            break;
        windowReady(target, 5000);
        key(QStringLiteral("alt+F4"));
        const int wait = int(std::min<qint64>(attemptWait(attempt), std::max<qint64>(deadline.remainingTime(), 0)));
        waitUntil([&] { return closed() || input().closes > start.closes; }, wait);
    }
    if (waitUntil(closed, int(std::max<qint64>(deadline.remainingTime(), 15000))))
        return testing::AssertionSuccess();
    return failure(input().closes > start.closes
                       ? QStringLiteral("the program received the close of %1 and did not act on it").arg(window.describe())
                       : QStringLiteral("no close of %1 reached the program").arg(window.describe()));
}

testing::AssertionResult QuorRun::type(const QString& text, bool pressReturn, const QuorWindow& window) const
{
    if (testing::AssertionResult ready = windowReady(window); !ready)
        return ready;
    const std::optional<ShownWidget> field = focusedField();
    const ShownInput before = input();
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    // Keys pass through the X server and the program's event loop: on a loaded machine they show
    // a while after xdotool has ended. What comes next (Return, a click, a check of the result)
    // waits for them. A field shows what was typed (the field that had the keys, whether or not it
    // still has the focus: a window may hand keys on to its input line); elsewhere every key must
    // have reached the program.
    if (field && !text.contains(QLatin1Char('\n'))) {
        QString shownText;
        const bool arrived = waitUntil([&] {
            for (const ShownWidget& widget : widgets()) {
                if (widget.editable && widget.className == field->className && widget.name == field->name) {
                    shownText = widget.text;
                    if (widget.text.contains(text))
                        return true;
                }
            }
            return false;
        }, 30000);
        if (!arrived)
            return failure(QStringLiteral("typed \"%1\" into %2, which shows \"%3\"").arg(text, field->className, shownText));
    } else {
        const qint64 count = text.toUcs4().size();
        if (!waitUntil([&] { return input().keys >= before.keys + count; }, 30000))
            return failure(QStringLiteral("typed \"%1\": not every key reached the program").arg(text));
    }
    if (!pressReturn)
        return testing::AssertionSuccess();
    const ShownInput beforeReturn = input();
    key(QStringLiteral("Return"));
    if (waitUntil([&] { return input().keys > beforeReturn.keys; }, 30000))
        return testing::AssertionSuccess();
    return failure(QStringLiteral("typed \"%1\": the Return after it never reached the program").arg(text));
}

QString QuorRun::describe() const
{
    if (!isRunning())
        return QStringLiteral("The program is not running. It said:\n") + output().right(4000);
    QStringList lines{QStringLiteral("The program shows:")};
    QString focused;
    for (const ShownWidget& widget : widgets()) {
        if (!widget.windowId.isEmpty()) {
            lines.append(QStringLiteral("  window \"%1\" (%2, id %3) at %4%5%6%7")
                             .arg(widget.text, widget.className, widget.windowId, rectText(widget.rect),
                                  widget.exposed ? QString() : QStringLiteral(", not yet on the display"),
                                  widget.active ? QStringLiteral(", active") : QString(),
                                  widget.popup ? QStringLiteral(", a popup") : QString()));
            for (const ShownMenuItem& item : widget.items)
                lines.append(QStringLiteral("    item \"%1\" at %2").arg(item.text, rectText(item.rect)));
        } else if (widget.focused) {
            focused = QStringLiteral("%1 \"%2\" in \"%3\"").arg(widget.className, widget.text, widget.window);
        }
    }
    lines.append(QStringLiteral("  the keyboard focus: %1; the display's focus: window %2")
                     .arg(focused.isEmpty() ? QStringLiteral("none") : focused, focusedWindow()));
    const ShownInput in = input();
    const QString lastKey = in.lastKey.isEmpty() ? QStringLiteral("-")
                                                 : QStringLiteral("%1%2 to %3").arg(in.lastKey,
                                                                                    in.lastKeyRepeated ? QStringLiteral(" (repeated)") : QString(),
                                                                                    in.lastKeyTo.isEmpty() ? QStringLiteral("-") : in.lastKeyTo);
    lines.append(QStringLiteral("  received so far: %1 key(s), the last %2; %3 press(es), last at %4 on %5; %6 close(s)")
                     .arg(in.keys)
                     .arg(lastKey)
                     .arg(in.presses)
                     .arg(pointText(in.lastPressAt), in.lastPressTo.isEmpty() ? QStringLiteral("-") : in.lastPressTo)
                     .arg(in.closes));
    return lines.join(QLatin1Char('\n'));
}

testing::AssertionResult QuorRun::failure(const QString& what) const
{
    static std::atomic<int> failures{0};
    const QString shot = screenshot(QStringLiteral("failed-%1").arg(++failures));
    return testing::AssertionFailure() << what.toStdString() << "\n"
                                       << describe().toStdString()
                                       << (shot.isEmpty() ? "" : "\nscreenshot: ") << shot.toStdString();
}
