#pragma once
// The one-line question a window asks before it acts (a nick, a topic, a channel key, a users
// limit): a window-modal "QuorInputFieldSheet" titled "Quor" over a window, offering a text. It
// deletes itself when closed and hands the text to its callback when accepted. Main thread only.

#include <QString>
#include <functional>

class QInputDialog;
class QObject;
class QWidget;

namespace QRTextQuestion {

// Opens the question over window with label and the offered text. answered runs with the text
// when the user accepts it, unless receiver is gone by then. Answers the open dialog.
QInputDialog* open(QWidget* window, const QString& label, const QString& text, QObject* receiver,
                   std::function<void(const QString& text)> answered);

} // namespace QRTextQuestion
