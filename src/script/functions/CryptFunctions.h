#pragma once
// The built-in functions over the message encryption engines: $crypt and $cryptlist. They keep no
// state and run on the thread of the script that calls them.
#include <QString>
#include <QStringList>

class QRFunctionTable;
class QRUserParser;
class QRCommand;

namespace CryptFunctions {
void registerHandlers(QRFunctionTable& table);

bool fncCrypt(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);
bool fncCryptList(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);
} // namespace CryptFunctions
