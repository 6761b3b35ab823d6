#pragma once
// One member of a channel's user list: nick, user@host, the real name and server a WHO reply
// gives, the status bits, and a small picture from the user's contacts. The same person in two
// channels is two records.
//
// A plain value: copies keep the unique ID, so a copy handed to the GUI names the same member.
// The record itself is not guarded; its channel guards the live records (IRCChannel.h).

#include "QuorExtension.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QSharedDataPointer>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <memory>

class IRCUser {
public:
    // The status bits, in their stored order.
    enum Mode : quint8 {
        IRCOpMode = 1 << 0,
        ChanOpMode = 1 << 1,
        HalfOpMode = 1 << 2,
        VoiceMode = 1 << 3,
        AwayMode = 1 << 4,
        ChanOwnerMode = 1 << 5,
        ChanAdminMode = 1 << 6,
        UserOpMode = 1 << 7,
    };
    // The orders of the user list.
    enum class SortOrder { Nick, UserHost, Status };

    // The side of the picture, in pixels.
    static constexpr int PictureSize = 18;

    // A new record with the next unique ID (process-wide, from 1), no nick, user@host "*@*",
    // joined now.
    IRCUser();
    IRCUser(const IRCUser&) = default;
    IRCUser& operator=(const IRCUser&) = default;
    IRCUser(IRCUser&&) noexcept = default;
    IRCUser& operator=(IRCUser&&) noexcept = default;

    int uniqueID() const { return m_uniqueID; }
    // The same number as a value, for scripts.
    QVariant aUniqueID() const { return QVariant(m_uniqueID); }

    const QString& nick() const { return m_nick; }
    // Ignores an empty nick. A user without a picture looks one up for the new nick (once).
    void setNick(const QString& nick);
    // "*@*" until known.
    const QString& userHost() const { return m_userhost; }
    // Empty stands for "*@*". A value that already appears in the new one (ignoring case) is
    // kept: "u@h" stays when "~u@h" arrives.
    void setUserHost(const QString& userhost);
    const QString& realname() const;
    // Replaced only when it differs ignoring case.
    void setRealname(const QString& realname);
    const QString& ircServer() const;
    void setIRCServer(const QString& server);
    // "nick!user@host", "*" standing for a missing nick.
    QString nickuserhost() const;

    bool ircOp() const { return m_modes & IRCOpMode; }
    bool chanOp() const { return m_modes & ChanOpMode; }
    bool halfOp() const { return m_modes & HalfOpMode; }
    bool voice() const { return m_modes & VoiceMode; }
    bool away() const { return m_modes & AwayMode; }
    bool chanOwner() const { return m_modes & ChanOwnerMode; }
    bool chanAdmin() const { return m_modes & ChanAdminMode; }
    bool userOp() const { return m_modes & UserOpMode; }
    // The bits that show on the picture redraw it; the IRC operator bit does not.
    void setIRCOp(bool on);
    void setChanOp(bool on) { setModeBit(ChanOpMode, on); }
    void setHalfOp(bool on) { setModeBit(HalfOpMode, on); }
    void setVoice(bool on) { setModeBit(VoiceMode, on); }
    void setAway(bool on) { setModeBit(AwayMode, on); }
    void setChanOwner(bool on) { setModeBit(ChanOwnerMode, on); }
    void setChanAdmin(bool on) { setModeBit(ChanAdminMode, on); }
    void setUserOp(bool on) { setModeBit(UserOpMode, on); }
    quint8 userModes() const { return m_modes; }

    int hopcount() const;
    void setHopcount(int hops);
    // Seconds since 1970 of the last channel message.
    double lastSpokeTime() const { return m_lastSpokeTime; }
    void setLastSpokeTime(double seconds) { m_lastSpokeTime = seconds; }
    QDateTime joinTime() const { return QDateTime::fromMSecsSinceEpoch(m_joinTime); }
    // The case-folding hash of the nick: a quick pre-filter, never the whole comparison.
    quint32 hash() const { return m_hash; }
    bool selected() const { return m_selected; }
    void setSelected(bool selected) { m_selected = selected; }

    // The picture as drawn (PictureSize square), or a null image.
    const QImage& image() const;
    // The picture data the contacts hold for the nick; empty when none (or when no contact store
    // is registered).
    QByteArray searchUserImageInAB() const;
    // Empty data drops the picture. Otherwise the picture is scaled to PictureSize, drawn at half
    // opacity when away, and framed by one pixel: blue for the owner, else purple for an admin,
    // red for an operator, green for a voiced user.
    void setImageData(const QByteArray& data);

    // Status weight of the status order: 32 owner + 16 admin + 8 operator + 4 half-op + 2 voice,
    // less 1 when away.
    int statusWeight() const;
    // True when a goes before b in the order.
    static bool precedes(SortOrder order, bool ascending, const IRCUser& a, const IRCUser& b);

private:
    // The contact's picture data and the picture drawn from it. A picture is replaced whole, never
    // changed, so copies share it.
    struct Picture {
        QByteArray data;
        QImage image;
    };
    // What a WHO or WHOIS reply or the contacts give, which most members never have: kept out of
    // the record, which holds a null pointer until one of them is set. Copies share it until one
    // of them changes it.
    struct Details : QSharedData {
        QString realname;
        QString ircserver;
        std::shared_ptr<const Picture> picture;
        int hopcount = 0;
    };

    void setModeBit(Mode bit, bool on);
    void redrawPicture();
    const Picture* picture() const { return m_details ? m_details->picture.get() : nullptr; }
    void setPicture(std::shared_ptr<const Picture> picture);
    // The details, made when there are none, not shared with a copy.
    Details& details();

    // Largest members first: the record is made once per member of every channel.
    QString m_nick;
    QString m_userhost;
    QSharedDataPointer<Details> m_details;
    qint64 m_joinTime;
    double m_lastSpokeTime = 0;
    int m_uniqueID;
    quint32 m_hash = 0;
    quint8 m_modes = 0;
    bool m_selected = false;
};

// A nick as the key of look-ups by nick: it compares and hashes as the folded nick (ASCII letters
// lowered, as the nick hash folds them), and shares the nick's text instead of holding a folded
// copy, so neither a member nor a look-up makes one. The hash of the folded nick is worked out
// once, when the key is made: a table growing rehashes its keys without folding them again, and
// keys of different hashes compare unequal without reading their texts.
struct IRCNickKey {
    explicit IRCNickKey(const QString& nick);
    QString nick;
    size_t foldedHash;

    // Keys of one length and hash whose nicks differ in more than the letter case of ASCII letters.
    static bool differInFoldedText(const IRCNickKey& a, const IRCNickKey& b);
    // The hash of the folded nick, seeded with the process's random seed: what foldedHash holds.
    static size_t foldedHashOf(QStringView nick);
    // Whether two nicks are the same folded text: of one length, differing at most in the letter
    // case of ASCII letters.
    static bool sameFoldedText(QStringView a, QStringView b);
};
// Inline: a look-up compares a key or two in the table's own code, for every line a member says.
inline bool operator==(const IRCNickKey& a, const IRCNickKey& b)
{
    if (a.nick.size() != b.nick.size() || a.foldedHash != b.foldedHash)
        return false;
    // A nick is nearly always written as the member's own: equal units need no folding.
    return QuorExtension::sameText(a.nick, b.nick) || !IRCNickKey::differInFoldedText(a, b);
}
inline size_t qHash(const IRCNickKey& key, size_t seed = 0)
{
    // The table's seed still decides where a key goes.
    return qHash(quint64(key.foldedHash), seed);
}
