#pragma once
// What the reporter's window shows, told to a test that drives the real program, in the words of
// quor's own test probe (src/app/QRTestProbe.h): off unless the environment variable
// QUOR_CRASH_REPORTER_TEST_PROBE names a local socket path; then it listens there (for the user
// only) and answers each query line with one line of JSON:
//   "widgets"  the visible windows and widgets: class, object name, window title, title or text
//              (a button's, label's or field's text, a text view's text), place, whether it is
//              enabled, the active window, or has the keyboard focus.
// Places are screen rectangles [x, y, width, height]. Main thread only.

#include "ProbeServer.h"

#include <QJsonObject>
#include <memory>

class QRCrashReporterProbe {
public:
    static constexpr const char* EnvironmentVariable = "QUOR_CRASH_REPORTER_TEST_PROBE";

    // Listening on the socket the environment names; null when it names none (or it cannot
    // listen there: that is written to the error output).
    static std::unique_ptr<ProbeServer> fromEnvironment();

    // The answer to one query; {"error": ...} for an unknown one.
    static QJsonObject answer(const QString& query);
};
