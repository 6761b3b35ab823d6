#pragma once
// What the user writes and clicks in the main window: typed lines handed to the interpreter in the
// current context, links of the message view and the topic, queries opened with a nick, the
// message view's popup events and the client's own lines. Main thread only.

#include <QObject>
#include <QPointer>
#include <QStringList>

class AttributedText;
class IRCConnection;
class IRCQuery;
class QMessageBox;
class QRContext;
class QWidget;
struct QRMainWindowParts;

class QRMainTypedLines final : public QObject {
public:
    explicit QRMainTypedLines(QRMainWindowParts& parts);

    // Connects the widgets made since.
    void connectWidgets();
    // Hands a typed line to the interpreter in the current context ("OnTextInput" first).
    void sendInputLine(const QString& line);
    // The input bar's Return: the line as control-coded text goes to sendInputLine and the bar is
    // emptied.
    void inputLineReturned(const AttributedText& line);
    // A link clicked in the message view: a web address fires "OnURLLinkClicked" and, unless a
    // handler took it, opens through the desktop; in a channel or query a channel name joins it
    // and a nick opens the query with that user.
    void messageViewClickedOnLink(const QString& target, bool url);
    // Shows the query with nick on connection, made when there is none, and returns it. The
    // user's own nick gets no query: a window-modal warning over parent (the main window when
    // null) says so, and the result is null.
    IRCQuery* openNewQuery(IRCConnection* connection, const QString& nick, QWidget* parent);
    // The warning of the last refused query while it is open (null: none).
    QMessageBox* queryWarning() const;
    // A right click in the message view fires its popup event when a script handles it.
    void messageViewPopup(const QString& event, const QStringList& params);
    // Shows a line of the client's own in context (null: the current one).
    void displayClientLine(const QString& text, QRContext* context);

private:
    QRMainWindowParts& m_parts;
    QPointer<QMessageBox> m_queryWarning;
};
