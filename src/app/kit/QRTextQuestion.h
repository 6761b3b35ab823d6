#pragma once
// The one-line question a window asks before it acts (a nick, a topic, a channel key, a users
// limit): the window-modal input sheet over a window, offering a text, opened through
// QRSheetServices. It deletes itself when closed and hands the text to its callback when
// accepted. Main thread only.

#include <QString>
#include <functional>

class QDialog;
class QObject;
class QWidget;

namespace QRTextQuestion {

// Opens the question over window with label and the offered text. answered runs with the text
// when the user accepts it, unless receiver is gone by then. Answers the open sheet, or nullptr
// when no sheets are registered (then nothing opens and answered never runs).
QDialog* open(QWidget* window, const QString& label, const QString& text, QObject* receiver,
              std::function<void(const QString& text)> answered);

} // namespace QRTextQuestion
