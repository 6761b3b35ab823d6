// The built-in defaults: registered with the store at every start, so a key the file does not
// hold reads as its default.
#include "QuorPreferences.h"
#include "QuorPreferencesStoredForms.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QVariantList>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

struct Rgb {
    double red, green, blue;
};

// System colours by role: background, server messages, standard text, private messages, notify
// events, CTCP, own lines, notices, kicks of others, kicks of the user, channel modes, user
// modes, CTCP actions, joins, leaves, nick changes, quits.
constexpr Rgb kSystemColors[] = {
    {1, 1, 1},             // white
    {1.0 / 3, 1.0 / 3, 1.0 / 3}, // dark grey
    {0, 0, 0},             // black
    {1, 0, 0},             // red
    {0.5, 0, 0.5},         // purple
    {1, 0.5, 0},           // orange
    {1, 0, 0},
    {0, 0, 1},             // blue
    {1, 0, 0},
    {1, 0, 0},
    {0, 0, 1},
    {0, 0, 1},
    {0, 1, 1},             // cyan
    {0, 0.502, 0.251},
    {0, 0.502, 0.251},
    {0, 0.502, 0.251},
    {0, 0, 1},
};

constexpr Rgb kIRCColors[] = {
    {1, 1, 1},
    {0, 0, 0},
    {0, 0, 0.9411},
    {0, 0.3921, 0},
    {0.9019, 0, 0},
    {0.5822, 0, 0},
    {0.3137, 0, 0.3137},
    {1, 0.3529, 0},
    {1, 1, 0},
    {0, 1, 0},
    {0, 0.5882, 0.7058},
    {0.6666, 0.6666, 1},
    {0.0588, 0.5888, 1},
    {0.7843, 0, 0.7843},
    {0.3137, 0.3137, 0.3137},
    {0.6666, 0.6666, 0.6666},
};

template <std::size_t N>
QList<QColor> colorsOf(const Rgb (&table)[N])
{
    QList<QColor> colors;
    for (const Rgb& rgb : table)
        colors.append(QColor::fromRgbF(float(rgb.red), float(rgb.green), float(rgb.blue), 1.0f));
    return colors;
}

// Registered with the exact reals of the table rather than QColor's 16-bit rounding of them.
template <std::size_t N>
QVariantList storedColorsOf(const Rgb (&table)[N])
{
    QVariantList colors;
    for (const Rgb& rgb : table)
        colors.append(QVariant(QVariantList{rgb.red, rgb.green, rgb.blue, 1.0}));
    return colors;
}

// The default fixed-pitch face is the desktop's: the family fontconfig gives for "monospace"
// (DejaVu Sans Mono here), as other Linux clients show their text, rather than whatever stands in
// for an old typewriter face.
QString installedMonospaceFamily()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QStringLiteral("Monospace");
    QFont probe(QStringLiteral("monospace"));
    probe.setStyleHint(QFont::Monospace);
    const QString family = QFontInfo(probe).family();
    if (!family.isEmpty() && QFontDatabase::isFixedPitch(family))
        return family;
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

QFont defaultFont()
{
    static const QString family = installedMonospaceFamily();
    QFont font(family);
    font.setPointSizeF(11.0);
    return font;
}

const QString kDefaultMessage = QStringLiteral("Quor - Linux");

} // namespace

QString QuorPreferences::loginName()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found
        && found->pw_name && *found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return qEnvironmentVariable("USER");
}

QList<QColor> QuorPreferences::defaultSystemColors()
{
    return colorsOf(kSystemColors);
}

QList<QColor> QuorPreferences::defaultIRCColors()
{
    return colorsOf(kIRCColors);
}

// The built-in rows are offered for the user to tick; none refuses anything until ticked.
QList<QVariantMap> QuorPreferences::defaultDCCFileTypes()
{
    QList<QVariantMap> types;
    for (const char* pattern : {"*.bmp", "*.gif", "*.jpg", "*.log", "*.mid", "*.mp3", "*.txt",
                                "*.wav", "*.wma", "*.zip"}) {
        types.append(QVariantMap{{QStringLiteral("Type"), QString::fromLatin1(pattern)},
                                 {QStringLiteral("Ignore"), QStringLiteral("0")}});
    }
    return types;
}

QStringList QuorPreferences::defaultAntiSpamWords()
{
    return {QStringLiteral("sex"), QStringLiteral("porn"), QStringLiteral("teen"),
            QStringLiteral("girls"), QStringLiteral("babe"), QStringLiteral("hard")};
}

QVariantMap QuorPreferences::defaultValues()
{
    using namespace QuorPreferencesStoredForms;
    QVariantMap defaults;
    defaults.insert(QStringLiteral("AppleDockIconEnabled"), true);
#define X(key, fallback, getter, setter) defaults.insert(QStringLiteral(key), fallback);
    QUOR_BOOL_PREFERENCES(X)
#undef X
#define X(key, asText, fallback, getter, setter) \
    defaults.insert(QStringLiteral(key), asText ? QVariant(QString::number(fallback)) : QVariant(qlonglong(fallback)));
    QUOR_INT_PREFERENCES(X)
#undef X
#define X(key, fallback, getter, setter) defaults.insert(QStringLiteral(key), qlonglong(fallback));
    QUOR_UINT_PREFERENCES(X)
#undef X
#define X(key, fallback, getter, setter) defaults.insert(QStringLiteral(key), QStringLiteral(fallback));
    QUOR_FLOAT_PREFERENCES(X)
#undef X
#define X(key, fallback, getter, setter) defaults.insert(QStringLiteral(key), QString(fallback));
    QUOR_STRING_PREFERENCES(X)
#undef X
#define X(key, getter, setter) defaults.insert(QStringLiteral(key), fromMessage(kDefaultMessage));
    QUOR_MESSAGE_PREFERENCES(X)
#undef X
#define X(key, column, getter, setter) \
    defaults.insert(QStringLiteral(key), QVariantMap{{QStringLiteral("AscendingOrder"), true}, \
                                                     {QStringLiteral("OrderedColumn"), QStringLiteral(column)}});
    QUOR_TABLE_SETTINGS_PREFERENCES(X)
#undef X
    // These two are registered as texts and read as a boolean and an integer.
    defaults.insert(QStringLiteral("DCCFileTypesEnabled"), QStringLiteral("1"));
    defaults.insert(QStringLiteral("LagMeterTimeout"), QStringLiteral("10"));

    const QString login = loginName();
    defaults.insert(QStringLiteral("DefaultNickname"), login);
    defaults.insert(QStringLiteral("DefaultAlternateNickname"), QStringLiteral("[%1]").arg(login));
    defaults.insert(QStringLiteral("DefaultUsername"), login);
    defaults.insert(QStringLiteral("DefaultRealname"),
                    QCoreApplication::translate("QuorPreferences", "Quor User"));
    defaults.insert(QStringLiteral("DCCFakeAddress"), QString(QLatin1String("")));

    QVariantList fileTypes;
    for (const QVariantMap& type : defaultDCCFileTypes())
        fileTypes.append(type);
    defaults.insert(QStringLiteral("DCCFileTypes"), fileTypes);
    defaults.insert(QStringLiteral("ChannelViewFont"), fromFont(defaultFont()));
    defaults.insert(QStringLiteral("LineViewFont"), fromFont(defaultFont()));
    defaults.insert(QStringLiteral("SystemColors"), storedColorsOf(kSystemColors));
    defaults.insert(QStringLiteral("IRCColors"), storedColorsOf(kIRCColors));
    for (const char* key : {"Channels", "Connections", "RecentChannels", "RecentNicks"})
        defaults.insert(QString::fromLatin1(key), QVariantList());
    return defaults;
}

void QuorPreferences::registerQuorDefaults(UserDefaults& store)
{
    store.registerDefaults(defaultValues());
}
