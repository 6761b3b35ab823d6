#pragma once
// The built-in functions that name contexts and read who we are: $channel $console $context
// $server $query $current $window $me $target $selected. They answer context identifiers ("0"
// for none) from the connection registry and read the models through their own guards; they run
// on the thread of the script that calls them.
#include <QString>
#include <QStringList>

class QRFunctionTable;
class QRUserParser;
class QRCommand;

namespace IdentityFunctions {
void registerHandlers(QRFunctionTable& table);

bool fncChannel(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);
bool fncConsole(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);
bool fncContext(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);
bool fncServer(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);
bool fncQuery(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);
bool fncCurrent(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);
bool fncWindow(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);
bool fncMe(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);
bool fncTarget(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);
bool fncSelected(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);
} // namespace IdentityFunctions
