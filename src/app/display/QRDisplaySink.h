#pragma once
// What the display road needs of the window that shows lines: which context it shows, where a
// line for that context goes, and the window's reactions to a new line. The main window
// controller implements it; tests use a recorder. Main thread only.

#include "AttributedText.h"

class QRContext;

class QRDisplaySink {
public:
    virtual ~QRDisplaySink() = default;
    // The context shown in the main window (null: none yet).
    virtual QRContext* shownContext() const = 0;
    // Appends a styled line to the visible message view. The line has just been added to the end
    // of the shown context's buffer.
    virtual void appendToShownView(const AttributedText& line) = 0;
    // A line was added to the buffer of context (its row shows the last message).
    virtual void contextDidReceiveLine(QRContext* context) = 0;
    // A private line (or any line of a query) arrived: count it while the application is
    // inactive, and ask for the user's attention when wanted.
    virtual void privateMessageArrived(bool requestAttention) = 0;
    // Any other line that asks for the user's attention.
    virtual void requestAttention() = 0;
    // A line of context has a nick wider than its nick column (the line's text starts after the
    // nick): a nick column (indent) of indent would hold it.
    virtual void nickColumnTooNarrow(QRContext*, int) {}
};
