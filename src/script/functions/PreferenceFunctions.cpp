// $default and $setdefault over the shared preferences.
#include "PreferenceFunctions.h"
#include "FunctionSupport.h"
#include "QRFunctionTable.h"
#include "QuorExtension.h"
#include "QuorPreferences.h"
#include <QHash>
#include <cmath>
#include <charconv>
#include <functional>

using FunctionSupport::param;
using FunctionSupport::Scope;

namespace PreferenceFunctions {

namespace {

// How one setting is reached from a script. The typed getter and setter are wrapped so that both
// sides deal in text, which lets settings of different types share one table.
struct Accessor {
    ValueKind kind;
    std::function<QString(const QuorPreferences&)> read;
    std::function<void(QuorPreferences&, const QString&)> write; // empty for Other
};

// The success flag of intValue is dropped on purpose of a plain result: value starts at 0, so
// there is a defined number to return even if the call does not set it.
int integerOf(const QString& text)
{
    int value = 0;
    QuorExtension::intValue(text, &value);
    return value;
}

// The leading real number of text ("0.5 loud" gives 0.5), 0 when it has none. Real-valued
// settings (volume, transparency) keep their fraction: cut to an integer, 0.5 would be 0.
double realOf(const QString& text)
{
    // from_chars accepts a leading minus but no plus, so one plus is removed first: "+0.5" is
    // parsed as "0.5". It does not skip white space either, hence the trim. Characters outside
    // Latin-1 become "?", which ends the number.
    QByteArray bytes = text.trimmed().toLatin1();
    if (bytes.startsWith('+'))
        bytes.remove(0, 1);
    double value = 0.0;
    // from_chars reads the C locale's form whatever the user's locale is.
    const auto [end, error] = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), value);
    // Text after the number is ignored because end is not examined. A value out of range sets
    // error and gives 0; from_chars also parses "inf" and "nan" without an error, so isfinite is
    // needed to keep those out of the settings.
    return error == std::errc() && std::isfinite(value) ? value : 0.0;
}

// A non-null text: the model's text setters ignore a null one.
QString textOf(const QString& text)
{
    // QString tells null from empty; the literal is empty but not null, so a script can clear a
    // text setting.
    return text.isNull() ? QStringLiteral("") : text;
}

// Builds the table by expanding preference lists through one macro per value type. The script's
// key is the getter's own name, made into text by #getter, so defaultNickname is read through
// defaultNickname() and written through setDefaultNickname(). Renaming a getter therefore renames
// the key that scripts use. The key argument of the list macros is not used here. Unsigned
// settings are read by way of a signed integer, so writing "-1" stores 4294967295.
QHash<QString, Accessor> makeAccessors()
{
    QHash<QString, Accessor> table;
// Booleans appear to scripts as 1 and 0. Any integer other than 0 writes true, so a setting
// written as "2" reads back as "1".
#define QUOR_BOOL_ACCESSOR(key, fallback, getter, setter)                                                          \
    table.insert(QStringLiteral(#getter),                                                                          \
                 {ValueKind::Number, [](const QuorPreferences& p) { return QString::number(int(p.getter())); },      \
                  [](QuorPreferences& p, const QString& v) { p.setter(integerOf(v) != 0); }});
    // Each accessor macro must match the argument list with which its preference list calls it,
    // and is undefined right after use.
    QUOR_BOOL_PREFERENCES(QUOR_BOOL_ACCESSOR)
#undef QUOR_BOOL_ACCESSOR
#define QUOR_INT_ACCESSOR(key, asText, fallback, getter, setter)                                                   \
    table.insert(QStringLiteral(#getter),                                                                          \
                 {ValueKind::Number, [](const QuorPreferences& p) { return QString::number(p.getter()); },           \
                  [](QuorPreferences& p, const QString& v) { p.setter(integerOf(v)); }});
    QUOR_INT_PREFERENCES(QUOR_INT_ACCESSOR)
#undef QUOR_INT_ACCESSOR
#define QUOR_UINT_ACCESSOR(key, fallback, getter, setter)                                                          \
    table.insert(QStringLiteral(#getter),                                                                          \
                 {ValueKind::Number, [](const QuorPreferences& p) { return QString::number(p.getter()); },           \
                  [](QuorPreferences& p, const QString& v) { p.setter(quint32(integerOf(v))); }});
    QUOR_UINT_PREFERENCES(QUOR_UINT_ACCESSOR)
#undef QUOR_UINT_ACCESSOR
#define QUOR_FLOAT_ACCESSOR(key, fallback, getter, setter)                                                         \
    table.insert(QStringLiteral(#getter),                                                                          \
                 {ValueKind::Number, [](const QuorPreferences& p) { return QString::number(p.getter()); },           \
                  [](QuorPreferences& p, const QString& v) { p.setter(float(realOf(v))); }});
    QUOR_FLOAT_PREFERENCES(QUOR_FLOAT_ACCESSOR)
#undef QUOR_FLOAT_ACCESSOR
#define QUOR_TEXT_ACCESSOR(getter, setter)                                                                         \
    table.insert(QStringLiteral(#getter), {ValueKind::Text, [](const QuorPreferences& p) { return p.getter(); },    \
                                           [](QuorPreferences& p, const QString& v) { p.setter(textOf(v)); }});
#define QUOR_STRING_ACCESSOR(key, fallback, getter, setter) QUOR_TEXT_ACCESSOR(getter, setter)
    QUOR_STRING_PREFERENCES(QUOR_STRING_ACCESSOR)
#undef QUOR_STRING_ACCESSOR
#define QUOR_MESSAGE_ACCESSOR(key, getter, setter) QUOR_TEXT_ACCESSOR(getter, setter)
    QUOR_MESSAGE_PREFERENCES(QUOR_MESSAGE_ACCESSOR)
#undef QUOR_MESSAGE_ACCESSOR
    QUOR_TEXT_ACCESSOR(defaultNickname, setDefaultNickname)
    QUOR_TEXT_ACCESSOR(defaultAlternateNickname, setDefaultAlternateNickname)
    QUOR_TEXT_ACCESSOR(defaultUsername, setDefaultUsername)
    QUOR_TEXT_ACCESSOR(defaultRealname, setDefaultRealname)
#undef QUOR_TEXT_ACCESSOR
    // Settings of other forms: they exist, read as nothing and are not written from a script.
#define QUOR_TABLE_ACCESSOR(key, column, getter, setter)                                                           \
    table.insert(QStringLiteral(#getter), {ValueKind::Other, [](const QuorPreferences&) { return QString(); }, {}});
    QUOR_TABLE_SETTINGS_PREFERENCES(QUOR_TABLE_ACCESSOR)
#undef QUOR_TABLE_ACCESSOR
    for (const char* other : {"channelViewFont", "lineViewFont", "systemColors", "ircColors", "connections",
                              "channels", "recentChannels", "recentNicks", "dccFileTypes", "antiSpamWords"})
        table.insert(QString::fromLatin1(other), {ValueKind::Other, [](const QuorPreferences&) { return QString(); }, {}});
    // Inserting a key again replaces its earlier entry, so a name that occurred in two lists would
    // keep the accessor added last.
    return table;
}

const QHash<QString, Accessor>& accessors()
{
    // Built on the first call, with the initialisation guarded by the language against concurrent
    // first calls. The table is const from then on, so iterators from one call can be compared
    // with the end from another.
    static const QHash<QString, Accessor> table = makeAccessors();
    return table;
}

} // namespace

// An empty optional means the key is unknown. A known setting of kind Other returns an empty text
// instead, and fncSetDefault relies on that difference. Keys are compared with case, so
// "DefaultNickname" is not found.
std::optional<std::pair<ValueKind, QString>> valueForKey(const QString& key)
{
    const auto it = accessors().constFind(key);
    if (it == accessors().constEnd())
        return std::nullopt;
    return std::make_pair(it->kind, it->read(*QuorPreferences::sharedPreferences()));
}

bool takeValue(const QString& key, const QString& value)
{
    const auto it = accessors().constFind(key);
    // A setting of kind Other has an empty write function, which tests as false. Calling it would
    // throw std::bad_function_call, so it is refused here like an unknown key.
    if (it == accessors().constEnd() || !it->write)
        return false;
    it->write(*QuorPreferences::sharedPreferences(), value);
    return true;
}

bool fncDefault(QRUserParser&, QRCommand& frame, const QStringList& params, QString& buffer)
{
    Scope scope(frame, QStringLiteral("$default"));
    // An unknown key and a setting of kind Other look the same to the script: nothing is appended.
    if (const auto value = valueForKey(param(params, 0)))
        buffer += value->second;
    return true;
}

bool fncSetDefault(QRUserParser&, QRCommand& frame, const QStringList& params, QString& buffer)
{
    Scope scope(frame, QStringLiteral("$setdefault"));
    // valueForKey serves purely as an existence test here; the value it reads is discarded. An
    // unknown key or a missing value answers "0" before anything is written or marked for saving.
    if (params.size() < 2 || !valueForKey(params.at(0))) {
        buffer += u'0';
        return true;
    }
    // The key is known at this point, yet the answer can still be "0", because settings of kind
    // Other have no writer. "1" means that a setter was called, not that the text was a valid
    // number: "abc" for a real-valued setting is written as 0.
    const bool stored = takeValue(params.at(0), params.at(1));
    QuorPreferences::sharedPreferences()->setNeedsSave(true);
    buffer += stored ? u'1' : u'0';
    return true;
}

void registerHandlers(QRFunctionTable& table)
{
    table.registerFunction(QStringLiteral("DEFAULT"), fncDefault);
    table.registerFunction(QStringLiteral("SETDEFAULT"), fncSetDefault);
}

} // namespace PreferenceFunctions
