/*
 * Turns the tokens of a 005 reply into entries of a key-to-value table and answers lookups on it.
 * For each token, keyFor finds the matching row of a fixed list, valueOf takes the text after the
 * equals sign, and the row's Store decides what is written; a PREFIX value goes through
 * storePrefix, which writes two entries together. Writers fill a working copy and move it into
 * m_table under m_mutex, the lock that lookups take too.
 */
#include "IRCServerCapabilities.h"

#include <QMutexLocker>
#include <array>

namespace {

enum class Store {
    One,        // the key's presence is what counts: store "1"
    Prefix,     // split into ModeFlags and ModePrefixes, not stored itself
    OrE,        // the value, or "e" when the server gives none
    OrI,        // the value, or "I" when the server gives none
    Value,      // the value as given
};

struct Key {
    QStringView name;
    Store store;
};

// Tested in this order; the first key a token begins with decides. Matching by prefix lets a
// longer spelling such as NICKLENGTH=30 count as NICKLEN.
constexpr std::array keys{
    Key{u"MAP", Store::One},          Key{u"WHOX", Store::One},         Key{u"WALLVOICES", Store::One},
    Key{u"WALLCHOPS", Store::One},    Key{u"PREFIX", Store::Prefix},    Key{u"MODES", Store::Value},
    Key{u"CHANTYPES", Store::Value},  Key{u"MAXCHANNELS", Store::Value}, Key{u"NICKLEN", Store::Value},
    Key{u"TOPICLEN", Store::Value},   Key{u"KICKLEN", Store::Value},    Key{u"NETWORK", Store::Value},
    Key{u"CHANMODES", Store::Value},  Key{u"EXCEPTS", Store::OrE},      Key{u"INVEX", Store::OrI},
    Key{u"CHANLIMIT", Store::Value},  Key{u"MAXBANS", Store::Value},    Key{u"MAXLIST", Store::Value},
    Key{u"STATUSMSG", Store::Value},  Key{u"CASEMAPPING", Store::Value}, Key{u"ELIST", Store::Value},
    Key{u"CHANNELLEN", Store::Value}, Key{u"CHIDLEN", Store::Value},    Key{u"IDCHAN", Store::Value},
    Key{u"SILENCE", Store::Value},    Key{u"RFC2812", Store::Value},    Key{u"PENALTY", Store::Value},
    Key{u"FNC", Store::Value},        Key{u"SAFELIST", Store::Value},   Key{u"AWAYLEN", Store::Value},
    Key{u"NOQUIT", Store::Value},     Key{u"USERIP", Store::Value},     Key{u"CPRIVMSG", Store::Value},
    Key{u"CNOTICE", Store::Value},    Key{u"MAXNICKLEN", Store::Value}, Key{u"MAXTARGETS", Store::Value},
    Key{u"KNOCK", Store::Value},      Key{u"VCHANS", Store::Value},     Key{u"WATCH", Store::Value},
    Key{u"CALLERID", Store::Value},   Key{u"ACCEPT", Store::Value},     Key{u"LANGUAGE", Store::Value},
};

// Settings of their own whose names merely begin with a key: WATCHOPTS=A must not overwrite the
// WATCH list size.
constexpr std::array separateSettings{QStringView(u"WATCHOPTS")};

QStringView nameOf(QStringView token)
{
    const qsizetype equals = token.indexOf(u'=');
    return equals < 0 ? token : token.first(equals);
}

// The comparison is case-sensitive. A token such as -NICKLEN begins with no key, so it yields null
// and the caller skips it. The returned pointer refers to the constant array and stays valid.
const Key* keyFor(QStringView token)
{
    for (const Key& key : keys) {
        if (token.startsWith(key.name)) {
            for (const QStringView separate : separateSettings) {
                // Compared by whole name, not by prefix: WATCHOPTS=A is rejected here, while
                // WATCH=128 has the name WATCH and keeps its row.
                if (nameOf(token) == separate)
                    return nullptr;
            }
            return &key;
        }
    }
    return nullptr;
}

// Splits at the first equals sign, so later ones stay in the value. NICKLEN and NICKLEN= both give
// an empty view, which is what the OrE and OrI cases test for.
QStringView valueOf(QStringView token)
{
    const qsizetype equals = token.indexOf(u'=');
    return equals < 0 ? QStringView() : token.sliced(equals + 1);
}

} // namespace

IRCServerCapabilities::IRCServerCapabilities() : m_table(defaults()) {}

// ModeFlags and ModePrefixes are spelled out to agree with PREFIX, since storePrefix does not run
// on the defaults: a change to one needs the others changed too.
QMap<QString, QString> IRCServerCapabilities::defaults()
{
    return {
        {QStringLiteral("PREFIX"), QStringLiteral("(ov)@+")},
        {QStringLiteral("MODES"), QString()},
        {QStringLiteral("CHANTYPES"), QStringLiteral("#&!+")},
        {QStringLiteral("MAXCHANNELS"), QStringLiteral("20")},
        {QStringLiteral("NICKLEN"), QStringLiteral("9")},
        {QStringLiteral("TOPICLEN"), QStringLiteral("160")},
        {QStringLiteral("KICKLEN"), QStringLiteral("160")},
        {QStringLiteral("NETWORK"), QString()},
        {QStringLiteral("CHANMODES"), QString()},
        {QStringLiteral("ModeFlags"), QStringLiteral("ov")},
        {QStringLiteral("ModePrefixes"), QStringLiteral("@+")},
    };
}

void IRCServerCapabilities::processRPLISUPPORT(const IRCTokens& tokens)
{
    // One lock for the whole reply: readers see it applied entirely or not at all.
    QMutexLocker lock(&m_mutex);
    QMap<QString, QString> table = m_table;
    for (qsizetype i = 3; i < tokens.size(); ++i) {
        const QStringView token = tokens.at(i);
        const Key* key = keyFor(token);
        if (!key)
            continue;
        const QStringView value = valueOf(token);
        const QString name = key->name.toString();
        switch (key->store) {
        case Store::One:
            table.insert(name, QStringLiteral("1"));
            break;
        case Store::Prefix:
            // Calls the helper directly: parseModeFlagsAndPrefixes would lock m_mutex a second
            // time, and a QMutex is not recursive.
            storePrefix(table, value);
            break;
        case Store::OrE:
            table.insert(name, value.isEmpty() ? QStringLiteral("e") : value.toString());
            break;
        case Store::OrI:
            table.insert(name, value.isEmpty() ? QStringLiteral("I") : value.toString());
            break;
        case Store::Value:
            // A bare token stores an empty string, so isupportContainsFlag still finds the key
            // present.
            table.insert(name, value.toString());
            break;
        }
    }
    m_table = std::move(table);
}

void IRCServerCapabilities::parseModeFlagsAndPrefixes(QStringView value)
{
    QMutexLocker lock(&m_mutex);
    QMap<QString, QString> table = m_table;
    storePrefix(table, value);
    m_table = std::move(table);
}

// Takes no lock itself: both callers hold m_mutex and pass their working copy.
void IRCServerCapabilities::storePrefix(QMap<QString, QString>& table, QStringView value)
{
    if (!value.startsWith(u'('))
        return;
    const qsizetype close = value.indexOf(u')', 1);
    if (close < 0)
        return;
    // For (ov)@+ close is 3, so letters is the 2 characters from index 1, ov, and prefixes is
    // everything from index 4, @+.
    const QStringView letters = value.sliced(1, close - 1);
    const QStringView prefixes = value.sliced(close + 1);
    // Checked before either insert, so the two entries change together or not at all: (ov)@ has 2
    // letters for 1 prefix and is dropped.
    if (prefixes.isEmpty() || letters.size() != prefixes.size())
        return;
    table.insert(QStringLiteral("ModeFlags"), letters.toString());
    table.insert(QStringLiteral("ModePrefixes"), prefixes.toString());
}

QString IRCServerCapabilities::value(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    return m_table.value(key);
}

QMap<QString, QString> IRCServerCapabilities::isupport() const
{
    QMutexLocker lock(&m_mutex);
    // The returned copy is made before the lock is released, so no writer can replace the table
    // meanwhile.
    return m_table;
}

bool IRCServerCapabilities::isupportContainsFlag(QChar letter, const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    const auto found = m_table.constFind(key);
    if (found == m_table.cend())
        return false;
    // A missing key has already given false, even for a null letter.
    return letter.isNull() || found->contains(letter);
}

bool IRCServerCapabilities::isSupportedModePrefix(QChar c) const
{
    QMutexLocker lock(&m_mutex);
    return !c.isNull() && m_table.value(QStringLiteral("ModePrefixes")).contains(c);
}
