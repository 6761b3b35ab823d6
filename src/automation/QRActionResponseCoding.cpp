// The archive form of a response: its settings under the keys of "Actions.plist". The highlight
// colour is stored as bytes (a binary property list of the colour's red, green, blue and alpha
// reals), only when there is one.
#include "QRActionResponse.h"

#include "PropertyList.h"
#include "QuorPreferencesStoredForms.h"

namespace {

const QString ResponseTypeKey = QStringLiteral("ResponseType");
const QString HighlightColorKey = QStringLiteral("HighlightColor");
const QString HighlightStyleKey = QStringLiteral("HighlightStyle");
const QString ChannelMessageKey = QStringLiteral("ChannelMessage");
const QString PrivateNickKey = QStringLiteral("PrivateNick");
const QString PrivateMessageKey = QStringLiteral("PrivateMessage");
const QString NoticeNickKey = QStringLiteral("NoticeNick");
const QString NoticeMessageKey = QStringLiteral("NoticeMessage");
const QString GiveOpKey = QStringLiteral("GiveOp");
const QString DeOpKey = QStringLiteral("DeOp");
const QString GiveVoiceKey = QStringLiteral("GiveVoice");
const QString DeVoiceKey = QStringLiteral("DeVoice");
const QString KickKey = QStringLiteral("Kick");
const QString KickReasonKey = QStringLiteral("KickReason");
const QString BanMaskKey = QStringLiteral("BanMask");
const QString IgnoreKey = QStringLiteral("Ignore");
const QString SoundPathKey = QStringLiteral("SoundPath");
const QString ScriptCodeKey = QStringLiteral("ScriptCode");
const QString BounceKey = QStringLiteral("Bounce");
const QString BounceTypeKey = QStringLiteral("BounceType");
const QString GrowlNotifyKey = QStringLiteral("GrowlNotify");
const QString StickyGrowlNotifyKey = QStringLiteral("StickyGrowlNotify");
const QString SpeechVoiceKey = QStringLiteral("SpeechVoice");
const QString SpeakStringKey = QStringLiteral("SpeakString");
const QString AppleScriptPathKey = QStringLiteral("AppleScriptPath");

// The colour becomes a property-list value, then binary bytes. If that conversion fails the result
// is an empty array, which colorFromBytes() reads back as no colour.
QByteArray colorBytes(const QColor& color)
{
    return PropertyList::toBinary(QuorPreferencesStoredForms::fromColor(color)).value_or(QByteArray());
}

// No colour for absent or empty bytes, and for bytes that do not hold one.
QColor colorFromBytes(const QVariant& value)
{
    // toByteArray() converts strings and numbers too, so the type is tested as well: a stored text
    // "abc" would otherwise reach the parser as three bytes.
    const QByteArray bytes = value.toByteArray();
    if (value.typeId() != QMetaType::QByteArray || bytes.isEmpty())
        return {};
    // Two separate failures end in the invalid colour: bytes that do not parse as a property list,
    // and a parsed value that toColor() cannot turn into a colour.
    const std::optional<QVariant> stored = PropertyList::fromData(bytes);
    if (!stored)
        return {};
    return QuorPreferencesStoredForms::toColor(*stored).value_or(QColor());
}

} // namespace

// Writes the settings of every kind, not just those m_kind uses, so a Kick response still carries
// its sound path and message texts. The owning rule is left out: it is a pointer, valid only in
// the running program.
QVariantMap QRActionResponse::toArchiveMap() const
{
    // Kind and style go in as their plain enum numbers, Highlight as 1100 for instance, so
    // renumbering the enums would change the meaning of stored rules. The same holds for the key
    // names, which fromArchiveMap() must find again unchanged.
    QVariantMap map{
        {ResponseTypeKey, m_kind},
        {HighlightStyleKey, m_style},
        {ChannelMessageKey, m_channelMessage},
        {PrivateNickKey, m_privateNick},
        {PrivateMessageKey, m_privateMessage},
        {NoticeNickKey, m_noticeNick},
        {NoticeMessageKey, m_notice},
        {GiveOpKey, m_giveOp},
        {DeOpKey, m_deOp},
        {GiveVoiceKey, m_giveVoice},
        {DeVoiceKey, m_deVoice},
        {KickKey, m_kick},
        {KickReasonKey, m_kickReason},
        {BanMaskKey, m_banMask},
        {IgnoreKey, m_ignore},
        {SoundPathKey, m_soundPath},
        {ScriptCodeKey, m_scriptCode},
        {BounceKey, m_bounce},
        {BounceTypeKey, m_bounceType},
        {GrowlNotifyKey, m_notify},
        {StickyGrowlNotifyKey, m_stickyNotify},
        {SpeechVoiceKey, m_voice},
        {SpeakStringKey, m_speakString},
        {AppleScriptPathKey, m_userScriptPath},
    };
    // An absent key is how "no highlight" is stored; performHighlight() in turn refuses an invalid
    // colour.
    if (m_color.isValid())
        map.insert(HighlightColorKey, colorBytes(m_color));
    return map;
}

// Needs no check for missing keys: value() then gives an invalid QVariant, which converts to 0,
// false or a null string, the same as a fresh response. A map without a type thus gives kind 0,
// outside FirstKind to LastKind. The result has no rule yet; until setAction() is called,
// performNotify() returns false.
QRActionResponse QRActionResponse::fromArchiveMap(const QVariantMap& map)
{
    QRActionResponse r(map.value(ResponseTypeKey).toInt());
    r.m_color = colorFromBytes(map.value(HighlightColorKey));
    r.m_style = map.value(HighlightStyleKey).toInt();
    r.m_channelMessage = map.value(ChannelMessageKey).toString();
    r.m_privateNick = map.value(PrivateNickKey).toString();
    r.m_privateMessage = map.value(PrivateMessageKey).toString();
    r.m_noticeNick = map.value(NoticeNickKey).toString();
    r.m_notice = map.value(NoticeMessageKey).toString();
    r.m_giveOp = map.value(GiveOpKey).toBool();
    r.m_deOp = map.value(DeOpKey).toBool();
    r.m_giveVoice = map.value(GiveVoiceKey).toBool();
    r.m_deVoice = map.value(DeVoiceKey).toBool();
    r.m_kick = map.value(KickKey).toBool();
    r.m_kickReason = map.value(KickReasonKey).toString();
    // The one number whose unset value is not 0, so the default is passed in. Without it a missing
    // key would read as 0, and performBan(), which refuses only masks below 0, would take that as
    // a configured ban.
    r.m_banMask = map.value(BanMaskKey, r.m_banMask).toInt();
    r.m_ignore = map.value(IgnoreKey).toBool();
    r.m_soundPath = map.value(SoundPathKey).toString();
    r.m_scriptCode = map.value(ScriptCodeKey).toString();
    r.m_bounce = map.value(BounceKey).toBool();
    r.m_bounceType = map.value(BounceTypeKey).toInt();
    r.m_notify = map.value(GrowlNotifyKey).toBool();
    r.m_stickyNotify = map.value(StickyGrowlNotifyKey).toBool();
    r.m_voice = map.value(SpeechVoiceKey).toString();
    r.m_speakString = map.value(SpeakStringKey).toString();
    r.m_userScriptPath = map.value(AppleScriptPathKey).toString();
    return r;
}
