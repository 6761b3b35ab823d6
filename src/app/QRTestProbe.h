#pragma once
// What the windows show, told to a test that drives the real program: where each line of a
// message view, each row of a table and each item of a menu stands on the screen, so that a
// window test clicks and waits on what is there instead of reading pixels. Off unless the
// environment variable QUOR_TEST_PROBE names a local socket path; then it listens there (for the
// user only) and answers each query line with one line of JSON:
//   "views [text]"  the visible message views: their window title, context name, viewport and
//                   gutter, whether they follow new lines, and per line in view its text, its
//                   place, the place of its nick and, when text is given, of text's first
//                   occurrence in the line;
//   "items"         the visible tables and outlines: per row in view its cells' texts and
//                   places, whether each cell shows an icon, each check box's place and state,
//                   the row's place, whether it is selected and, in the context outline, its
//                   unread-line and unread-highlight counters;
//   "widgets"       the visible windows and widgets: class, object name, window title and
//                   native id (and a window's own native id), title or text (a pop-up's chosen item, a text view's
//                   text, a user
//                   tip's text, a channels bar button's context), place, the lines a label that
//                   wraps its words takes, its unread count for a
//                   channels bar button, whether it is the active window or has the keyboard
//                   focus, for a window its native id, whether the display shows it and
//                   whether it is a popup, for a menu its items with their places, for a row of
//                   mode discs each disc's place and whether it is lit, for the lag meter the
//                   lag and its filled width, for the text styles strip each button's place
//                   and whether it is pressed;
//   "start"         how far the launch is: "running", "asking" (it waits for the user to
//                   answer a modal window) or "done" (every part of it has run: the session's
//                   plug-ins and scripts, the start-up script, "OnQuorStartup", the automatic
//                   connections);
//   "input"         what came in from the display: the count of key presses, of mouse presses
//                   and of closes by the window manager the program's windows received, where
//                   the last key, press (and the window that received it) and close went, the
//                   focused widget, the open popup and the modal window;
//   "at X Y"        the native id of the program's window a press at that point of the screen
//                   goes to, the uppermost there as the display stacks them (empty for none);
//   "drag"          whether a drag started in the program is running;
//   "tray"          the count the tray icon's badge shows (-1 without a badge).
// Places are screen rectangles [x, y, width, height]. Main thread only.

#include "ProbeServer.h"

#include <QJsonObject>
#include <memory>

class QRTestProbe {
public:
    // The environment variable that names the socket.
    static constexpr const char* EnvironmentVariable = "QUOR_TEST_PROBE";

    // Listening on the socket the environment names; null when it names none (or it cannot
    // listen there: that is written to the error output).
    static std::unique_ptr<ProbeServer> fromEnvironment();

    // The answer to one query; {"error": ...} for an unknown one.
    static QJsonObject answer(const QString& query);
};
