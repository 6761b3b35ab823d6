#pragma once
// What the windows that take typed lines share: their input bar (the styled QuorStylesColorsView,
// set up from the preferences and the context it types into) and the hand-off of a typed line to
// the scripts in the window's context. Main thread only.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QRContext;
class QRScriptHost;
class QWidget;
class QuorStylesColorsView;

namespace QRWindowInput {

// A new input bar for context, named "QuorInputLine": the preferences' line font and history
// length, the style buttons reset, the context's input history, and Tab completion from the
// context's users while it is a channel. Return empties the bar and hands the line, converted to
// IRC control codes, to typed. Each bar keeps its own history from then on.
QuorStylesColorsView* makeInputLine(QRContext* context, std::function<void(const QString& line)> typed,
                                    QWidget* parent = nullptr);

// Sets up bar as makeInputLine does (but for its name) for the context context() answers when asked:
// the main window's input line, which types into whichever context it shows.
void setUpInputLine(QuorStylesColorsView* bar, std::function<QRContext*()> context,
                    std::function<void(const QString& line)> typed);

// Runs a typed line in context: "OnTextInput" first, with the line as its one parameter; when no
// handler took it, the interpreter's user command entry. Nothing for an empty line, a null
// context or no scripts.
void handOff(QRScriptHost* scripts, QRContext* context, const QString& line);

// The nicks Tab completes from in context: its users while it is a channel or query, none (no
// completion) otherwise.
std::optional<QStringList> channelNicks(QRContext* context);

} // namespace QRWindowInput
