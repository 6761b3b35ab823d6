#pragma once
// What the windows beside the main one share for typed lines: the input line they are built with
// (one place, so the styled input bar replaces it at once everywhere) and the hand-off of a typed
// line to the scripts in the window's context. Main thread only.

#include <QString>
#include <functional>

class QLineEdit;
class QRContext;
class QRScriptHost;
class QWidget;

namespace QRWindowInput {

// A new input line with the preferences' font, named "QuorInputLine": Return hands its text to
// typed and empties it.
QLineEdit* makeInputLine(std::function<void(const QString& line)> typed, QWidget* parent = nullptr);

// Runs a typed line in context: "OnTextInput" first, with the line as its one parameter; when no
// handler took it, the interpreter's user command entry. Nothing for an empty line, a null
// context or no scripts.
void handOff(QRScriptHost* scripts, QRContext* context, const QString& line);

} // namespace QRWindowInput
