#pragma once
// $default and $setdefault: the plain settings of the shared preferences read and written by their
// accessor names ("historyLines", "defaultQuitMessage", "useTimeStamp"), as scripts name them.
// Texts are read and stored as they are, numbers (booleans included) as decimal text; any other
// setting (tables, fonts, colours, lists) and any unknown name reads as nothing and is never
// written. They run on the thread of the script that calls them; the model guards itself.
#include <QString>
#include <QStringList>
#include <optional>

class QRFunctionTable;
class QRUserParser;
class QRCommand;

namespace PreferenceFunctions {
void registerHandlers(QRFunctionTable& table);

bool fncDefault(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);
bool fncSetDefault(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);

enum class ValueKind { Text, Number, Other };
// The current value of the setting named key as $default shows it, with its kind; nullopt for a
// name that is no setting.
std::optional<std::pair<ValueKind, QString>> valueForKey(const QString& key);
// Stores value into the setting named key as $setdefault does; false when nothing was stored.
bool takeValue(const QString& key, const QString& value);
} // namespace PreferenceFunctions
