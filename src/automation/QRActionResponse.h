#pragma once
// One response of an action rule: its kind and settings, the archive keys it is stored under, and
// running it for one event. Responses are values owned by their rule; each points back at it.
#include "QRMessage.h"

#include <QColor>
#include <QString>
#include <QVariantMap>

class IRCConnection;
class QRAction;
class QRContext;
class QRDataContainer;

// The values of one event the responses of its matching rules run with.
struct QRActionEvent {
    IRCConnection* connection = nullptr;
    QRContext* channel = nullptr;  // the channel or query of the event, or null
    QString nick;                  // the sender's nick
    QString address;               // the sender's full address "nick!user@host" (may be just a name)
    QRContext* sender = nullptr;   // where the event's line belongs: channel, query or connection
    QString message;               // the message text, or null
    QRMessage::Type displayType = QRMessage::Info; // the type of the event's line
};

class QRActionResponse {
public:
    enum Kind : int {
        Highlight = 1100,
        SendChannelMessage = 1101,
        SendPrivateMessage = 1102,
        SendNotice = 1103,
        GiveOp = 1104,
        DeOp = 1105,
        GiveVoice = 1106,
        Kick = 1107,
        Ban = 1108,
        IgnoreMessage = 1109,
        PlaySound = 1110,
        ExecuteScript = 1111,
        BounceDockIcon = 1112,
        Notify = 1113,
        StopEvaluating = 1114,
        SpeakString = 1115,
        RunUserScript = 1116,
    };
    static constexpr int FirstKind = Highlight;
    static constexpr int LastKind = RunUserScript;

    // Highlight styles; any other value highlights with the colour only.
    enum Style : int { PlainStyle = 5100, BoldStyle = 5101, UnderlineStyle = 5102 };

    // The notification a Notify response posts: no object; user info with the title, the
    // description and the sticky flag under the three keys below.
    static inline const QString NotificationName = QStringLiteral("QRActionManagerNotification");
    static inline const QString NotificationTitleKey = QStringLiteral("GROWL_NOTIFICATION_TITLE");
    static inline const QString NotificationDescriptionKey = QStringLiteral("GROWL_NOTIFICATION_DESCRIPTION");
    static inline const QString NotificationStickyKey = QStringLiteral("GROWL_NOTIFICATION_STICKY");

    // A response of kind with every setting empty, false or 0, the ban mask -1.
    explicit QRActionResponse(int kind = 0) : m_kind(kind) {}

    int responseType() const { return m_kind; }
    const QRAction* action() const { return m_action; }
    void setAction(const QRAction* action) { m_action = action; }

    QColor highlightColor() const { return m_color; }
    void setHighlightColor(const QColor& color) { m_color = color; }
    int highlightStyle() const { return m_style; }
    void setHighlightStyle(int style) { m_style = style; }
    QString channelMessage() const { return m_channelMessage; }
    void setChannelMessage(const QString& text) { m_channelMessage = text; }
    QString privateMessageNick() const { return m_privateNick; }
    QString privateMessage() const { return m_privateMessage; }
    void setPrivateMessage(const QString& text, const QString& nick) { m_privateMessage = text; m_privateNick = nick; }
    QString noticeNick() const { return m_noticeNick; }
    QString notice() const { return m_notice; }
    void setNotice(const QString& text, const QString& nick) { m_notice = text; m_noticeNick = nick; }
    bool giveOp() const { return m_giveOp; }
    void setGiveOp(bool on) { m_giveOp = on; }
    bool deOp() const { return m_deOp; }
    void setDeOp(bool on) { m_deOp = on; }
    bool giveVoice() const { return m_giveVoice; }
    void setGiveVoice(bool on) { m_giveVoice = on; }
    bool deVoice() const { return m_deVoice; } // stored only
    void setDeVoice(bool on) { m_deVoice = on; }
    bool kick() const { return m_kick; }
    QString reason() const { return m_kickReason; }
    void setKick(bool on, const QString& reason) { m_kick = on; m_kickReason = reason; }
    int banMask() const { return m_banMask; }
    void setBanMask(int mask) { m_banMask = mask; }
    bool ignoreMessage() const { return m_ignore; }
    void setIgnoreMessage(bool on) { m_ignore = on; }
    QString soundPath() const { return m_soundPath; }
    void setSoundPath(const QString& name) { m_soundPath = name; }
    QString scriptCode() const { return m_scriptCode; }
    void setScriptCode(const QString& code) { m_scriptCode = code; }
    bool bounceDockIcon() const { return m_bounce; }
    int bounceType() const { return m_bounceType; }
    void setBounceDockIcon(bool on, int type) { m_bounce = on; m_bounceType = type; }
    bool notifyWithGrowl() const { return m_notify; }
    void setNotifyWithGrowl(bool on) { m_notify = on; }
    bool stickyGrowlNotify() const { return m_stickyNotify; }
    void setStickyGrowlNotify(bool on) { m_stickyNotify = on; }
    QString speakVoice() const { return m_voice; }
    void setSpeakVoice(const QString& voice) { m_voice = voice; }
    QString speakString() const { return m_speakString; }
    void setSpeakString(const QString& text) { m_speakString = text; }
    QString appleScriptPath() const { return m_userScriptPath; }
    void setAppleScriptPath(const QString& path) { m_userScriptPath = path; }

    // --- Archive form ("ResponseType", "HighlightColor", ... "AppleScriptPath") -----------------
    QVariantMap toArchiveMap() const;
    static QRActionResponse fromArchiveMap(const QVariantMap& map);

    // --- Running (the reporting connection's thread) --------------------------------------------
    // Each returns false when the response is not configured or cannot act, else true.
    bool performHighlight(const QRActionEvent& event) const;
    bool performSendChannelMessage(const QRActionEvent& event, QRDataContainer& variables) const;
    bool performSendPrivateMessage(const QRActionEvent& event, QRDataContainer& variables) const;
    bool performSendNotice(const QRActionEvent& event, QRDataContainer& variables) const;
    bool performGiveOp(const QRActionEvent& event) const;
    bool performDeOp(const QRActionEvent& event) const;
    bool performGiveVoice(const QRActionEvent& event) const;
    bool performKick(const QRActionEvent& event) const;
    bool performBan(const QRActionEvent& event) const;
    bool performPlaySound() const;
    bool performExecuteScript(const QRActionEvent& event, QRDataContainer& variables) const;
    bool performBounceDockIcon() const;
    bool performNotify(const QRActionEvent& event) const;
    bool performSpeakString() const;
    bool performUserScript() const;

private:
    int m_kind = 0;
    const QRAction* m_action = nullptr; // the owning rule; not stored
    QColor m_color;                     // invalid: no highlight
    int m_style = 0;
    QString m_channelMessage;
    QString m_privateNick;
    QString m_privateMessage;
    QString m_noticeNick;
    QString m_notice;
    bool m_giveOp = false;
    bool m_deOp = false;
    bool m_giveVoice = false;
    bool m_deVoice = false;
    bool m_kick = false;
    QString m_kickReason;
    int m_banMask = -1; // -1: no ban
    bool m_ignore = false;
    QString m_soundPath;
    QString m_scriptCode;
    bool m_bounce = false;
    int m_bounceType = 0;
    bool m_notify = false;
    bool m_stickyNotify = false;
    QString m_voice;
    QString m_speakString;
    QString m_userScriptPath;
};
