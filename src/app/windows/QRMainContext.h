#pragma once
// The main window's current context: the one the message view, the topic bar, the users table, the
// nick button and the title show, and the engine's current connection and channel. Choosing
// another keeps the input history typed in the one left and resets the read context's unread
// counts. The nick column of a context grows to fit its nicks until the user drags it. Main
// thread only.

#include <QMetaObject>
#include <QObject>
#include <QPointer>

class QRContext;
struct QRMainWindowParts;

class QRMainContext final : public QObject {
public:
    explicit QRMainContext(QRMainWindowParts& parts);

    // Connects the widgets made since.
    void connectWidgets();
    // The context shown; null until the first toggle.
    QRContext* current() const { return m_current; }
    // The current context, or the default context while there is none.
    QRContext* currentOrDefault() const;
    // Makes context the current one (null: the default context) and shows it.
    void toggle(QRContext* context);
    // How many times a view was chosen (toggle).
    quint64 viewsChosen() const { return m_viewsChosen; }
    void setTopicForChannel(QRContext* context);
    // The title, the nick button and the channel bar for the current context.
    void validateInterface();
    // The nick column of a context grows to show its nicks whole, to at most a quarter of the
    // message view's width, until the user sets it by dragging its edge.
    void nickColumnTooNarrow(QRContext* context, int indent);
    // Sets the unread-line and unread-highlight counts of a channel or query to 0.
    static void resetUnread(QRContext* context);

private:
    void setCurrent(QRContext* context);

    QRMainWindowParts& m_parts;
    QPointer<QRContext> m_current;
    // The shown context's buffer re-laid (its nick column changed): the view takes it again.
    QMetaObject::Connection m_shownBufferReplaced;
    // Counts the views chosen: one chosen after a burst's first join (by the user or a command)
    // stays chosen.
    quint64 m_viewsChosen = 0;
};
