#pragma once
// The message area of a window: shows the styled lines of one context, each behind its time
// stamp, with the nick prefix set off from the text. A plain text browser for now; it follows
// new lines only while scrolled to the bottom and keeps at most the buffer's line limit.
// Main thread only.

#include "AttributedText.h"

#include <QPointer>
#include <QTextBrowser>

class QRContext;
class QREmoticons;

class QRMessageView : public QTextBrowser {
    Q_OBJECT
public:
    explicit QRMessageView(QWidget* parent = nullptr);

    // Shows the buffer of context (null: nothing).
    void setContext(QRContext* context);
    QRContext* context() const;
    // Appends one styled line (ending in a line feed or not).
    void appendLine(const AttributedText& line);
    // At most lines lines are kept (0: no limit).
    void setLineLimit(int lines);
    void setBackgroundColor(const QColor& color);
    // The images shown for emoticons (null: their places stay empty). Not owned.
    void setEmoticons(const QREmoticons* emoticons) { m_emoticons = emoticons; }

    // The text of a styled line as it is shown ("[hh:mm] nick: text"), for tests and copies.
    static QString displayText(const AttributedText& line);

private:
    void insertLine(QTextCursor& cursor, const AttributedText& line);

    QPointer<QRContext> m_context;
    const QREmoticons* m_emoticons = nullptr;
};
