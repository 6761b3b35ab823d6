#pragma once
// Which display lines a window beside the main one shows, and how: the separate channel window
// and the context windows take the lines posted for their own context (the separate window also
// those of its context's connection) and the lines posted for no context, style them with their
// own table of colours and nicks, and keep them out of every buffer, log and counter (the main
// window's display road does that once for every line). Main thread only.

#include "AttributedText.h"

#include <functional>
#include <memory>

class QObject;
class QRChannelView;
class QRContext;
class QuorWindowController;
class QRMessage;

class QRWindowMessageFilter {
public:
    enum class Window {
        Separate, // a channel or query in a window of its own
        Context,  // a script context window ($window.open) or a window a script made
    };

    using Display = std::function<void(QRContext* object, const std::shared_ptr<const QRMessage>& message)>;
    // Hands display each line posted ("MessageNeedDisplay") for a context (object) or for none
    // (null); a line for an object that is no context, or that went, is nobody's. window is the
    // observer: it stops the lines by removing itself from the default centre.
    static void observeLines(QObject* window, Display display);
    // A new message view for such a window: the preferences' font, background and line limit.
    static QRChannelView* makeMessageView();

    // Whether a line posted for object (null: no context) reaches a window of kind showing
    // context, whose connection is connection (null: none).
    // Appends to view the line of message posted for object, as a window of kind showing context
    // (with connection) shows it: accepted, routed and laid out by the main window's formatter.
    // Nothing when the window does not show that line or windows is null.
    static void display(Window kind, const std::shared_ptr<const QRMessage>& message, QRContext* object,
                        QRContext* context, QRContext* connection, QuorWindowController* windows,
                        QRChannelView* view);

    static bool accepts(Window kind, const QObject* object, const QRContext* context, const QRContext* connection);

    // The attributes of message in such a window: colour, "QRNickName", "QRDate", the highlight
    // and colon marks, the message's own entries and the sender's status image when the line
    // belongs to a channel that holds the sender. False when the window does not show that kind
    // of line (the preferences hide it).
    static bool route(Window kind, const QRMessage& message, QRContext* object, QRContext* context,
                      QRContext* connection, AttributedText::Attributes* attributes);
};
