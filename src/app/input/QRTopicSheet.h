#pragma once
// The question a channel's topic field asks: a styled-text sheet titled "Topic for the channel
// <name>" holding the current topic with its styles. OK sends the edited topic with its styles as
// IRC control codes (its line breaks become blanks: a topic is one line); an emptied sheet clears
// the topic. Main thread only.

class IRCChannel;
class QObject;
class QuorStylesColorsSheet;
class QWidget;

namespace QRTopicSheet {

// Opens the sheet over window for channel; nothing is sent when receiver or the channel is gone
// by the time the user answers. Answers the open sheet.
QuorStylesColorsSheet* open(QWidget* window, IRCChannel* channel, QObject* receiver);

} // namespace QRTopicSheet
