/*
 * The texts are built from the numbers passed in, and no state is kept between calls. The count
 * lines join a counted noun with a second phrase, and both go through the translation with their
 * place markers still in them. The ignore text tries the mask of every kind first and goes through
 * the single bits only when that gives nothing.
 */
#include "QRFavoritesTexts.h"

#include <QCoreApplication>
#include <QStringList>
#include <array>

namespace QRFavoritesTexts {

namespace {

// The context is fixed, so a translation of these texts is found only when it is filed under
// "QuorDrawerController"; otherwise the English text is shown.
QString tr(const char* text)
{
    return QCoreApplication::translate("QuorDrawerController", text);
}

struct IgnoreKind {
    const char* name;
    int bit;
};

constexpr std::array<IgnoreKind, 9> kIgnoreKinds{{{"MSGS", 0x1},
                                                  {"PUBLIC", 0x2},
                                                  {"WALLS", 0x4},
                                                  {"WALLOPS", 0x8},
                                                  {"INVITES", 0x10},
                                                  {"NOTICES", 0x20},
                                                  {"NOTES", 0x40},
                                                  {"CTCPS", 0x80},
                                                  {"CRAP", 0x100}}};
// This is the sum of the nine bits above, so a new kind has to be added here too.
constexpr int kAll = 0x1FF;

// "ignored", "[excepted]", or nothing when both or neither.
QString kindText(const char* name, int bits, int types, int dontTypes)
{
    // All bits of the mask must be set, which lets one test serve single kinds and kAll: types 0x3
    // is not "ALL".
    const bool ignored = (types & bits) == bits;
    const bool excepted = (dontTypes & bits) == bits;
    if (ignored == excepted)
        return QString();
    return excepted ? QStringLiteral("[%1]").arg(tr(name)) : tr(name);
}

// "1 channel", "2 channels": the count with the noun in the number it takes.
QString counted(int count, const char* one, const char* many)
{
    // Zero takes the plural, as in "0 channels".
    return (count == 1 ? tr(one) : tr(many)).arg(count);
}

} // namespace

QString ignoreTypesText(int types, int dontTypes)
{
    // For example, types 0x21 with dontTypes 0x20 gives "MSGS": bit 0x20 is set on both sides and
    // cancels out.
    const QString all = kindText("ALL", kAll, types, dontTypes);
    if (!all.isEmpty())
        return all;
    QStringList parts;
    for (const IgnoreKind& kind : kIgnoreKinds) {
        const QString part = kindText(kind.name, kind.bit, types, dontTypes);
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(QLatin1Char(','));
}

QString selectorTitle(int row)
{
    static const std::array<const char*, 5> titles{"Channels", "Connections", "Notifies", "Ignores", "Actions"};
    // The sign is tested before the cast, which would turn -1 into a huge index.
    return row >= 0 && row < int(titles.size()) ? tr(titles[std::size_t(row)]) : QString();
}

QString channelsSubtitle(int favourites, int joined)
{
    const QString channels = counted(favourites, "%1 channel", "%1 channels");
    if (joined == 0)
        return tr("%1, no joined channels").arg(channels);
    // The first arg() inserts a finished phrase such as "3 channels"; it holds no place marker, so
    // the second one fills %2.
    return tr("%1, %2 joined").arg(channels).arg(joined);
}

QString connectionsSubtitle(int profiles, int active)
{
    const QString connections = counted(profiles, "%1 connection", "%1 connections");
    if (active == 0)
        return tr("%1, no active connections").arg(connections);
    return tr("%1, %2 active").arg(connections).arg(active);
}

QString notifiesSubtitle(int entries, int online)
{
    const QString notifies = counted(entries, "%1 notify", "%1 notifies");
    // One user needs a sentence of its own because the verb changes too; zero reads "0 users are
    // on".
    if (online == 1)
        return tr("%1, 1 user is on").arg(notifies);
    return tr("%1, %2 users are on").arg(notifies).arg(online);
}

QString ignoresSubtitle(bool hasConnection, int ignores)
{
    if (!hasConnection)
        return QString();
    return ignores > 0 ? counted(ignores, "%1 ignore", "%1 ignores") : tr("No ignores");
}

QString actionsSubtitle(int actions)
{
    return actions > 0 ? counted(actions, "%1 action", "%1 actions") : tr("No actions");
}

} // namespace QRFavoritesTexts
