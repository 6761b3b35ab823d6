#include "IRCUser.h"

#include "IRCEngineServices.h"
#include "QuorExtension.h"

#include <QColor>
#include <QPainter>
#include <QVarLengthArray>
#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

std::atomic<int> s_lastUniqueID{0};

// One shared text for every member whose address is not known yet: no allocation per member.
const QString& unknownUserHost()
{
    static const QString text = QStringLiteral("*@*");
    return text;
}

QColor frameColor(const IRCUser& user)
{
    if (user.chanOwner())
        return QColor(0, 0, 255);
    if (user.chanAdmin())
        return QColor(128, 0, 128);
    if (user.chanOp())
        return QColor(255, 0, 0);
    if (user.voice())
        return QColor(0, 255, 0);
    return QColor();
}

char16_t folded(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

} // namespace

IRCNickKey::IRCNickKey(const QString& nick) : nick(nick), foldedHash(foldedHashOf(nick))
{
}

size_t IRCNickKey::foldedHashOf(QStringView nick)
{
    // Folded on the stack (a look-up allocates nothing for any nick a server allows) and hashed
    // with the process's random seed, so no server can choose nicks that all land together.
    const qsizetype length = nick.size();
    const char16_t* units = nick.utf16();
    // A nick without capitals is its own folded text.
    qsizetype capital = 0;
    while (capital < length && !(units[capital] >= u'A' && units[capital] <= u'Z'))
        ++capital;
    if (capital == length)
        return qHash(nick, QHashSeed::globalSeed());
    QVarLengthArray<char16_t, 64> text(length);
    for (qsizetype i = 0; i < length; ++i)
        text[i] = folded(units[i]);
    return qHash(QStringView(text.constData(), length), QHashSeed::globalSeed());
}

bool IRCNickKey::differInFoldedText(const IRCNickKey& a, const IRCNickKey& b)
{
    return !sameFoldedText(a.nick, b.nick);
}

bool IRCNickKey::sameFoldedText(QStringView a, QStringView b)
{
    const qsizetype length = a.size();
    if (b.size() != length)
        return false;
    const char16_t* x = a.utf16();
    const char16_t* y = b.utf16();
    for (qsizetype i = 0; i < length; ++i) {
        if (x[i] != y[i] && folded(x[i]) != folded(y[i]))
            return false;
    }
    return true;
}

IRCUser::IRCUser()
    : m_userhost(unknownUserHost())
    , m_joinTime(QDateTime::currentMSecsSinceEpoch())
    , m_uniqueID(s_lastUniqueID.fetch_add(1, std::memory_order_relaxed) + 1)
{
}

void IRCUser::setNick(const QString& nick)
{
    if (nick.isEmpty() || nick == m_nick)
        return;
    m_nick = nick;
    m_hash = QuorExtension::myHash(nick);
    if (image().isNull())
        setImageData(searchUserImageInAB());
}

namespace {
// Whether value holds present ignoring case, as QString::contains does, without the set-up of its
// search in the usual cases (a speaker's address read again on each of its lines): a shorter value
// cannot hold it, and one of the same length holds it only when the two are equal ignoring case,
// which units below 0x80 tell one by one. Anything else is left to QString::contains.
bool holdsIgnoringCase(const QString& value, const QString& present)
{
    if (value.size() < present.size())
        return false;
    if (value.size() > present.size()) {
        // A kept value of ASCII without letters ("*@*", the unknown address a member of a names
        // list has) folds to itself, and no unit of value folds into one of its units: the search
        // needs no folding.
        const bool foldFree = std::all_of(present.cbegin(), present.cend(), [](QChar c) {
            return c.unicode() < 0x80 && !((c.unicode() | 0x20) >= u'a' && (c.unicode() | 0x20) <= u'z');
        });
        return value.contains(present, foldFree ? Qt::CaseSensitive : Qt::CaseInsensitive);
    }
    const char16_t* a = reinterpret_cast<const char16_t*>(value.utf16());
    const char16_t* b = reinterpret_cast<const char16_t*>(present.utf16());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t x = a[i];
        const char16_t y = b[i];
        if (x == y)
            continue;
        if (x >= 0x80 || y >= 0x80)
            return value.contains(present, Qt::CaseInsensitive);
        if (folded(x) != folded(y))
            return false;
    }
    return true;
}
} // namespace

void IRCUser::setUserHost(const QString& userhost)
{
    const QString& value = userhost.isEmpty() ? unknownUserHost() : userhost;
    if (holdsIgnoringCase(value, m_userhost))
        return;
    m_userhost = value;
}

namespace {
const QString& noText()
{
    static const QString text;
    return text;
}
} // namespace

const QString& IRCUser::realname() const
{
    return m_details ? m_details->realname : noText();
}

void IRCUser::setRealname(const QString& realname)
{
    if (realname.compare(this->realname(), Qt::CaseInsensitive) != 0)
        details().realname = realname;
}

const QString& IRCUser::ircServer() const
{
    return m_details ? m_details->ircserver : noText();
}

void IRCUser::setIRCServer(const QString& server)
{
    if (server.compare(ircServer(), Qt::CaseInsensitive) != 0)
        details().ircserver = server;
}

IRCUser::Details& IRCUser::details()
{
    if (!m_details)
        m_details = new Details;
    return *m_details;
}

int IRCUser::hopcount() const
{
    return m_details ? m_details->hopcount : 0;
}

void IRCUser::setHopcount(int hops)
{
    if (hops != hopcount())
        details().hopcount = hops;
}

void IRCUser::setPicture(std::shared_ptr<const Picture> picture)
{
    if (!picture && !m_details)
        return;
    details().picture = std::move(picture);
}

QString IRCUser::nickuserhost() const
{
    // Built when asked rather than kept: it would double the text each member holds.
    return (m_nick.isEmpty() ? QStringLiteral("*") : m_nick) + u'!' + m_userhost;
}

void IRCUser::setIRCOp(bool on)
{
    m_modes = on ? quint8(m_modes | IRCOpMode) : quint8(m_modes & ~IRCOpMode);
}

void IRCUser::setModeBit(Mode bit, bool on)
{
    const bool was = m_modes & bit;
    m_modes = on ? quint8(m_modes | bit) : quint8(m_modes & ~bit);
    // The frame and the opacity show these bits; the picture data is kept from the nick's one
    // look-up, so a status change never searches the contacts again.
    if (was || on)
        redrawPicture();
}

QByteArray IRCUser::searchUserImageInAB() const
{
    IRCUserPictures* pictures = IRCEngineServices::userPictures();
    if (!pictures || m_nick.isEmpty())
        return {};
    return pictures->pictureDataForNick(m_nick);
}

const QImage& IRCUser::image() const
{
    static const QImage none;
    const Picture* drawn = picture();
    return drawn ? drawn->image : none;
}

void IRCUser::setImageData(const QByteArray& data)
{
    if (data.isEmpty()) {
        setPicture(nullptr);
        return;
    }
    setPicture(std::make_shared<const Picture>(Picture{data, QImage()}));
    redrawPicture();
}

void IRCUser::redrawPicture()
{
    const Picture* current = picture();
    if (!current)
        return;
    const QByteArray data = current->data;
    const QImage source = QImage::fromData(data);
    if (source.isNull()) {
        setPicture(std::make_shared<const Picture>(Picture{data, QImage()}));
        return;
    }
    // QImage and QPainter on an image are safe off the GUI thread, where members are made.
    QImage picture(PictureSize, PictureSize, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(away() ? 0.5 : 1.0);
    painter.drawImage(QRect(0, 0, PictureSize, PictureSize), source);
    const QColor frame = frameColor(*this);
    if (frame.isValid()) {
        painter.setOpacity(1.0);
        painter.setPen(QPen(frame, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(0.5, 0.5, PictureSize - 1, PictureSize - 1));
    }
    painter.end();
    // A new record: copies handed out before keep the picture they were given.
    setPicture(std::make_shared<const Picture>(Picture{data, picture}));
}

int IRCUser::statusWeight() const
{
    return 32 * chanOwner() + 16 * chanAdmin() + 8 * chanOp() + 4 * halfOp() + 2 * voice() - (away() ? 1 : 0);
}

bool IRCUser::precedes(SortOrder order, bool ascending, const IRCUser& a, const IRCUser& b)
{
    switch (order) {
    case SortOrder::Nick: {
        const int c = a.m_nick.compare(b.m_nick, Qt::CaseInsensitive);
        return ascending ? c < 0 : c > 0;
    }
    case SortOrder::UserHost: {
        const int c = a.m_userhost.compare(b.m_userhost, Qt::CaseInsensitive);
        return ascending ? c < 0 : c > 0;
    }
    case SortOrder::Status: {
        const int wa = a.statusWeight();
        const int wb = b.statusWeight();
        if (wa != wb)
            return ascending ? wa < wb : wa > wb;
        // Members of equal standing stay in nick order whichever way the list runs.
        return a.m_nick.compare(b.m_nick, Qt::CaseInsensitive) < 0;
    }
    }
    return false;
}
