#pragma once
// The real `quor` program for a test: an Xvfb display of its own, a private home with its own
// settings and data folders, the preferences the test writes, and the program started on that
// display. Screenshots of the whole screen go to the test's output folder. Everything it started
// is stopped when it goes.

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// What the running program says it shows (its test probe), places on the screen.
struct ShownViewLine {
    QString text;
    QRect rect;  // the whole display line, the viewport's width
    QRect nick;  // its nick, null without one
    QRect match; // the text asked for, null when the line does not hold it
};
struct ShownView {
    QString window;
    QString context;
    QRect viewport;
    QRect gutter; // null while hidden
    bool following = true;
    int textWidth = 0; // the width left to the message text beside the nick column
    int charWidth = 0; // the view font's average character width
    QList<ShownViewLine> lines; // top to bottom, the partly shown ones among them
    // The first line holding text (when the view was asked for text: the first with a match).
    const ShownViewLine* find(const QString& text) const;
};
struct ShownRow {
    QStringList cells;
    QList<QRect> cellRects;
    QRect rect;
    bool selected = false;
    int unread = -1;     // the outline's unread-line counter (-1 elsewhere)
    int highlights = -1; // and its unread-highlight counter
    QList<bool> icons;        // per cell: whether it shows an icon
    QList<QRect> checkBoxes;  // per cell: its check box's place, null without one
    QList<bool> checked;      // and whether it is checked
};
struct ShownItems {
    QString className;
    QString name;
    QString window;
    QRect viewport;
    QList<ShownRow> rows;
    // The first row with a cell equal to text, null without one.
    const ShownRow* find(const QString& text) const;
    // The place of that cell.
    QRect cellOf(const QString& text) const;
};
struct ShownMenuItem {
    QString text;
    QRect rect;
    bool enabled = true;
};
struct ShownWidget {
    QString className;
    QString name;
    QString text; // a window's title, a button's, label's or field's text, a pop-up's chosen item
    QString toolTip;
    QString window;             // the title of its window
    QString windowId;           // a window's native id, as xdotool names it
    QString inWindowId;         // the native id of the window it is in (a window: its own)
    QRect rect;
    bool enabled = true;
    bool active = false;        // the active window
    bool exposed = false;       // a window: whether the display shows it
    bool popup = false;         // a window: whether it is a popup (a menu, a pop-up's list)
    bool focused = false;       // the widget with the keyboard focus
    bool editable = false;      // a field that takes typed text
    bool checked = false;       // a check box or other checkable button: whether it is on
    QList<ShownMenuItem> items; // a menu's items
    QList<QRect> discs;         // a row of mode discs: each disc's place
    QList<QRect> links;         // the topic field's links: each one's place
    QList<bool> litDiscs;       // and whether it is lit
    int thickness = -1;         // the width the discs take
    double lag = -1;            // the lag meter: the lag shown (seconds)
    int meterWidth = -1;        // and the width of its filled part (a level meter: its lit part)
    int level = -1;             // a level meter: the level shown (0-255)
    int unread = -1;            // a channels bar button: its unread lines
    int lines = -1;             // a label that wraps its words: the lines it takes
    QString picture;            // the user tip: the SHA-1 (hex) of the address book picture shown
    QList<QRect> buttons;       // the text styles strip: Plain, Bold, Underline, Reverse
    QList<bool> pressedButtons; // and whether each is pressed
};

// Which of the program's windows an action is meant for: the active one (whichever it is), the
// main window, the one with a title, or the one with a native id.
class QuorWindow {
public:
    static QuorWindow active() { return QuorWindow(Active, {}); }
    static QuorWindow main() { return QuorWindow(Main, {}); }
    static QuorWindow titled(const QString& title) { return QuorWindow(Titled, title); }
    static QuorWindow withId(const QString& id) { return QuorWindow(Id, id); }
    // Whether widget (a window of the probe's "widgets") is this one.
    bool matches(const ShownWidget& widget) const;
    QString describe() const;

private:
    enum Kind { Active, Main, Titled, Id };
    QuorWindow(Kind kind, QString value) : m_kind(kind), m_value(std::move(value)) {}
    Kind m_kind;
    QString m_value;
};

// What came in from the display, as the program counts it (its probe's "input").
struct ShownInput {
    qint64 keys = -1;    // key presses its windows received
    qint64 presses = -1; // mouse presses
    qint64 closes = -1;  // closes by the window manager
    QString lastKey;     // the last key, as a key sequence ("Return", "Ctrl+Q")
    bool lastKeyRepeated = false; // whether it was repeated by the display (a key held down)
    QString lastKeyTo;   // the widget the last key went to, "class 'name' in 'window'"
    QPoint lastPressAt;  // where the last press was, on the screen
    QString lastPressTo; // and the widget under it
    QString lastPressWindow; // the native id of the window that received it
    QString popup;       // the open popup (a menu), "class 'name' in 'window'"; empty when none
};

class QuorRun {
public:
    QuorRun();
    ~QuorRun();

    // Starts Xvfb; false with why set when it cannot run.
    bool startDisplay(QString* why);
    // Starts a window manager (openbox) on the display, after startDisplay: it focuses and stacks
    // windows as a desktop does. False with why set when it is not installed or did not start.
    bool startWindowManager(QString* why);
    // A system tray (trayer) on the display, for the tray icon to sit in. Its window's place on
    // the screen, once it holds an icon, is trayPlace().
    bool startTray(QString* why);
    QRect trayPlace() const;
    // Sets a variable of the program's environment, for the next start (QUOR_TREE_DIR: another
    // tree of bundles, daemons and resources).
    void setEnvironmentVariable(const QString& name, const QString& value);
    // Signals the program starts with ignored from the next start on, as `nohup` leaves SIGHUP.
    void setIgnoredSignals(const QList<int>& signalNumbers) { m_ignoredSignals = signalNumbers; }
    // A tree of the program's own in the home, for QUOR_TREE_DIR: every entry of the built tree
    // linked there, but the folders named in ownFolders, made empty for the test to fill. Its
    // path; empty when it could not be made.
    QString makeTree(const QStringList& ownFolders) const;
    // How the next start runs the program: command's first entry is run with the rest of it
    // before quor's own arguments (a program that sets the scene and then runs quor in its
    // place, keeping its process). Empty (the default): the built quor itself.
    void setCommand(const QStringList& command);
    // Writes the preference store (Preferences.plist) before the start.
    bool writePreferences(const QVariantMap& preferences);
    QVariantMap readPreferences() const;
    // Starts quor with arguments and waits until it has shown its window and run its launch to the
    // end (or waits for an answer to a question it asks); false when it did not in time.
    bool start(const QStringList& arguments = {}, QString* why = nullptr);
    // Starts quor and returns as soon as it shows a window: its launch may still run.
    bool startShown(const QStringList& arguments = {}, QString* why = nullptr);
    // How far the launch is, as the program tells: "running", "asking" or "done" (empty when it
    // does not answer).
    QString launchState() const;
    // Runs another quor with arguments in the same environment and waits for its end: its exit
    // status, or -1 when it did not end in time.
    int runSecond(const QStringList& arguments, int timeoutMs = 60000);
    // Starts another quor with arguments in the same environment, changed by variables (a
    // variable given an empty value is removed), and returns at once: the process, for the test to
    // wait on (its output merged).
    std::unique_ptr<QProcess> startSecond(const QStringList& arguments,
                                          const QList<QPair<QString, QString>>& variables = {}) const;
    // Runs program with arguments in quor's environment (same home, display and folders) and
    // waits for its end: its exit status, -1 when it did not end in time.
    int runInEnvironment(const QString& program, const QStringList& arguments, int timeoutMs = 60000) const;

    qint64 pid() const;
    bool isRunning() const;
    // Waits for the end: the exit code (-1 when it did not end in time or crashed without one).
    int waitForExit(int timeoutMs);
    void sendSignal(int signalNumber);
    // Output of quor so far (stdout and stderr).
    QString output() const;

    // How a window test acts on the program, as a person does, on a machine that may be busy: a
    // key or click can reach the display before the window manager has mapped, placed or focused
    // the window it is meant for, and is then lost. So there are two kinds of action.
    // - One that is harmless to repeat (a click on a title, a key that opens a menu, a close) is
    //   repeated until its effect shows or the wait ends: repeatUntil, keyUntil, clickUntil,
    //   closeUntil. The effect is the test's done(); each attempt waits a little longer for it.
    // - One that must happen exactly once (typing a line, a click that sends, a key that toggles)
    //   first waits until its window is viewable, placed and holds the keyboard (giving it the
    //   keyboard as a click on it would, when it has not), then is checked to have reached the
    //   program: keyOnce, clickOnce, type.
    // Each answers whether it worked; a failure says what was sent, whether the program received
    // it, and what the screen showed (and a screenshot "failed-N" goes to the output folder), so
    // ASSERT_TRUE(quor.keyUntil(...)) tells the whole story.
    testing::AssertionResult repeatUntil(const QString& what, const std::function<void()>& act,
                                         const std::function<bool()>& done, int timeoutMs = 45000) const;
    // Presses keys in window (given the keyboard first) until done() holds.
    testing::AssertionResult keyUntil(const QString& keys, const std::function<bool()>& done,
                                      const QuorWindow& window = QuorWindow::active(), int timeoutMs = 45000) const;
    // Clicks button at the point at() answers (asked again before each attempt: what is clicked may
    // move meanwhile; no point yet means that attempt waits) until done() holds.
    testing::AssertionResult clickUntil(const std::function<std::optional<QPoint>()>& at,
                                        const std::function<bool()>& done, int button = 1,
                                        int timeoutMs = 45000) const;
    testing::AssertionResult clickUntil(const QPoint& at, const std::function<bool()>& done, int button = 1,
                                        int timeoutMs = 45000) const;
    // Closes window as its title bar's close does (Alt+F4 through the window manager, which must
    // run) until done() holds; without done(), until the window is no longer shown.
    testing::AssertionResult closeUntil(const QuorWindow& window, const std::function<bool()>& done = {},
                                        int timeoutMs = 45000) const;
    // Waits until window is viewable, placed by the window manager (when one runs) and known to
    // the program where the display has it, and holds the keyboard: the program's active window
    // (or its open popup) with the display's input focus. A window that is shown but does not
    // hold the keyboard is given it, as a click on it would.
    testing::AssertionResult windowReady(const QuorWindow& window = QuorWindow::active(), int timeoutMs = 45000) const;
    // Once window is ready, presses keys once, and checks that the program received a key.
    testing::AssertionResult keyOnce(const QString& keys, const QuorWindow& window = QuorWindow::active()) const;
    // Once the window under point is ready, clicks button there once, and checks that the
    // program received the press there.
    testing::AssertionResult clickOnce(const QPoint& point, int button = 1) const;
    // Once its window is ready, clicks the middle of widget (as it is placed then: the window
    // manager may have moved its window meanwhile) once, and checks that the program received the
    // press there, in its window.
    testing::AssertionResult clickOnce(const ShownWidget& widget, int button = 1) const;
    // A press held while the mouse moves (a selection swept with the mouse): once the window under
    // point is ready, presses button there once and checks that the program received the press
    // there; the button stays down, the pointer is moved with moveMouse, and releaseMouse lets go.
    testing::AssertionResult pressOnce(const QPoint& point, int button = 1) const;
    void releaseMouse(int button = 1) const;
    // Moves the pointer to point (resting it over something, or on with a button held down).
    void moveMouse(const QPoint& point) const;
    // Turns the mouse wheel over point by notches (away from the user when positive, scrolling up)
    // until done() holds; each attempt turns it by that much again.
    testing::AssertionResult wheelUntil(const QPoint& point, int notches, const std::function<bool()>& done,
                                        int timeoutMs = 45000) const;
    // Once the window under from is ready, presses the left button there once (checked to have
    // reached the program there), moves in steps to to as a hand does and releases there: a drag
    // the program follows itself (a divider, a grip), not a drag and drop (drag, below).
    testing::AssertionResult dragOnce(const QPoint& from, const QPoint& to) const;
    // Rests the pointer on point until done() holds (a tip shows), moving it by a pixel at each
    // attempt. Harmless to repeat: no button is pressed.
    testing::AssertionResult hoverUntil(const QPoint& point, const std::function<bool()>& done,
                                        int timeoutMs = 45000) const;
    // The window of the program that window names, as the probe shows it now; null when none.
    std::optional<ShownWidget> shownWindow(const QuorWindow& window) const { return findWindow(window); }
    // The item named text (its mnemonic marks left out) of a menu shown now, once it has a place;
    // null when no shown menu holds one.
    std::optional<ShownMenuItem> shownMenuItem(const QString& text) const;
    // What the program's windows show now, for a failure: each window with its place and state,
    // the focused widget, the open popup and modal window, and what input it received.
    QString describe() const;
    // What came in from the display so far.
    ShownInput input() const;

    // xdotool with arguments on the display; its output.
    QString xdotool(const QStringList& arguments) const;
    // The ids of quor's visible windows.
    QStringList windows() const;
    // The id of the window that has the keyboard.
    QString focusedWindow() const;
    // Gives window the keyboard as a user's click on it does (through the window manager when one
    // runs).
    void activate(const QString& window) const;
    // Types text once into window, once it is ready, then presses Return when asked. When the
    // focused widget is a field that takes text, it goes on (and Return is pressed) only once the
    // field shows what was typed, else once the program has received the keys; it fails saying
    // what the field shows when they never arrive.
    testing::AssertionResult type(const QString& text, bool pressReturn = true,
                                  const QuorWindow& window = QuorWindow::active()) const;
    // The focused widget when it is a field that takes typed text.
    std::optional<ShownWidget> focusedField() const;
    // Once the window under from is ready (as for clickOnce), presses the left button at from,
    // moves in steps until the program's drag runs, then on to to, and releases there; waits until
    // the drag has ended. Fails, saying which, when the window was never ready, no drag started or it
    // never ended.
    testing::AssertionResult drag(const QPoint& from, const QPoint& to) const;

    // The program's answer to a probe query (see the program's QRTestProbe); empty when it did
    // not answer.
    QJsonObject probe(const QString& query) const;
    // The message views shown; the lines holding text get its place as match.
    QList<ShownView> views(const QString& text = {}) const;
    // The view showing the context named context (the first, when several do); null when none.
    std::optional<ShownView> viewOf(const QString& context, const QString& text = {}) const;
    // The tables and outlines shown, and the first of class className.
    QList<ShownItems> itemViews() const;
    std::optional<ShownItems> itemView(const QString& className) const;
    // The windows and widgets shown, and the open menu (a popup or a menu bar's menu).
    QList<ShownWidget> widgets() const;
    std::optional<ShownWidget> openMenu() const;
    // The first widget shown of class className (and with that text, when given).
    std::optional<ShownWidget> widget(const QString& className, const QString& text = {}) const;
    // The first widget shown with that object name.
    std::optional<ShownWidget> widgetNamed(const QString& name) const;
    // The windows and widgets the crash reporter shows, the one a crash of quor started (it
    // answers the probe's "widgets" query too); empty while none runs.
    QList<ShownWidget> reporterWidgets() const;
    // Whether a drag started in the program runs.
    bool dragging() const;
    // Waits until the active window is titled title, or until a window is active when title is
    // empty (keys typed now go to it).
    bool waitForActiveWindow(const QString& title = {}, int timeoutMs = 15000) const;
    // Gives the window with that id the keyboard focus and waits until it is active.
    bool focusWindow(const QString& id, int timeoutMs = 15000) const;
    // Waits until the widget with the keyboard focus shows text (a field typed into).
    bool waitForFocusedText(const QString& text, int timeoutMs = 15000) const;

    // A screenshot of the screen as <output folder>/<name>.png; its path, empty on failure.
    QString screenshot(const QString& name) const;

    // The display's name (":N"), once it runs.
    QString displayName() const { return m_displayName; }
    QString homeDir() const { return m_home.path(); }
    QString dataDir() const { return m_home.filePath(QStringLiteral("data/Quor")); }
    QString logsDir() const { return m_home.filePath(QStringLiteral("logs")); }
    static QString outputDir();
    static QString binary();
    // Whether the program runs under a sanitizer (built as the tests are), which then reports
    // SIGSEGV, SIGBUS, SIGFPE and SIGILL itself; and a fatal signal the program's own crash
    // handler takes in this build: SIGSEGV, or under a sanitizer SIGSYS.
    static bool sanitized();
    static int handledCrashSignal();

private:
    // The raw key and click the actions above are made of: sent to whatever window holds the
    // keyboard or lies under point, unchecked.
    void key(const QString& keys) const;
    void click(const QPoint& point, int button = 1) const;
    // The window of the program that window names, as the probe shows it now.
    std::optional<ShownWidget> findWindow(const QuorWindow& window) const;
    // The window under point that a click there goes to: the uppermost of the program's there, as
    // the display stacks them.
    std::optional<ShownWidget> windowUnder(const QPoint& point) const;
    // Presses button at point once the window under it is ready (and releases it when asked), and
    // checks that the program received the press there, in that window. A window the window
    // manager moved while it was made ready is clicked at the same place within it.
    testing::AssertionResult pressAt(QPoint point, int button, bool release) const;
    // Whether the shown window with native id is viewable, placed and known where the display has
    // it (why not, when it is not).
    bool placed(const ShownWidget& window, QString* why) const;
    testing::AssertionResult failure(const QString& what) const;

    QProcessEnvironment environment() const;
    int runWith(const QProcessEnvironment& env, const QString& program, const QStringList& arguments,
                int timeoutMs) const;
    QString probePath() const;
    QString reporterProbePath() const;
    static QJsonObject probeAt(const QString& path, const QString& query);
    static QList<ShownWidget> widgetsOf(const QJsonObject& answer);
    // A program started on the display, once ready() says it runs; null (and why) otherwise.
    std::unique_ptr<QProcess> startBeside(const QString& program, const QStringList& arguments,
                                          const std::function<bool()>& ready, QString* why) const;
    bool startOnce(const QStringList& arguments, QString* why, bool waitForLaunch);
    // For a failure: the display's name, whether its server runs, its socket and lock, its output.
    QString displayState() const;

    QTemporaryDir m_home;
    std::unique_ptr<QProcess> m_display;
    std::unique_ptr<QProcess> m_windowManager;
    std::unique_ptr<QProcess> m_tray;
    QString m_displayName;
    std::unique_ptr<QProcess> m_quor;
    mutable QString m_output;
    QList<std::pair<QString, QString>> m_extraEnvironment;
    QList<int> m_ignoredSignals;
    QStringList m_command;
};
