#pragma once
// The road every display line travels: it observes "MessageNeedDisplay" (a QRMessage record
// under the notification's payload, the target context as its object), decides from the line's
// type whether it is shown and in which context, with which colour, nick prefix and highlight
// marks, has the formatter style it, stores it in the context's buffer and log, and shows it
// when that context is the one on screen. Main thread only.

#include "AttributedText.h"
#include "QRMessageFormatter.h"

#include <QObject>
#include <QPointer>
#include <deque>
#include <memory>

class QRContext;
class QRDisplaySink;
class QRMessage;
class QuorConnectionController;
struct Notification;

class QRDisplayRoad : public QObject {
    Q_OBJECT
public:
    // Observes the default notification centre until destroyed. connections and sink are not
    // owned and must outlive the road.
    QRDisplayRoad(QuorConnectionController* connections, QRDisplaySink* sink, QObject* parent = nullptr);
    ~QRDisplayRoad() override;

    QRMessageFormatter& formatter() { return m_formatter; }
    // Reads the formatter's style from the preferences again.
    void preferencesDidChange();

    // The display hub for one line aimed at context (null: the context on screen).
    void messageNeedDisplay(QRContext* context, const std::shared_ptr<const QRMessage>& message);

    // The line attributes and the context the hub would use for message, or false when the line
    // is not shown. Exposed for the window's own lines and for tests.
    bool routeMessage(const QRMessage& message, QRContext** context, AttributedText::Attributes* attributes);
    // The small status image of a member with those mode bits ("" for none).
    static QString statusImageName(quint8 modes);
    // Puts the line's nick into its attributes; an empty one (the server prefix turned off)
    // leaves the nick column empty, without a colon.
    static void insertNick(AttributedText::Attributes* attributes, const QString& nick);

private:
    // The nick and date of a usual line, given apart from its shared style (apart is false when
    // they are already in the attributes).
    struct Marks {
        bool apart = false;
        QString nick; // empty: none
        qint64 date = 0;
        const QString* nickOrNull() const { return nick.isEmpty() ? nullptr : &nick; }
    };
    bool route(const QRMessage& message, QRContext** context, AttributedText::Attributes* attributes, Marks* marks);
    // Puts marks given apart on attributes.
    static void putMarks(AttributedText::Attributes* attributes, const Marks& marks);
    void notificationMessageNeedDisplay(const Notification& notification);
    QRContext* redirectUnless(bool keepInConsole, QRContext* context) const;
    // Hands the line just formatted to the context's log.
    void logLine(QRContext* context, const AttributedText& line, const AttributedText::Attributes& attributes,
                 const Marks& marks);
    // The attributes of a line without its marks (nick and date): its colour, its highlight key,
    // whether it has no colon, its status image. Built once per combination and shared.
    const AttributedText::Attributes& lineStyle(const QColor& color, const QString& highlight, bool noColon,
                                                const QString& image);

    struct LineStyle {
        QColor color;
        QString highlight;
        QString image;
        bool noColon = false;
        AttributedText::Attributes attributes;
    };
    static constexpr std::size_t MaxLineStyles = 64;

    QuorConnectionController* m_connections;
    QRDisplaySink* m_sink;
    QRMessageFormatter m_formatter;
    std::deque<LineStyle> m_styles; // a deque: the sets handed out stay in place while it grows
    const LineStyle* m_lastStyle = nullptr; // the style of the last usual line, looked at first
};
