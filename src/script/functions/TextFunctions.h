#pragma once
// The built-in functions over text and codes: the style bytes ($b $o $r $u $cr $lf $k), $ascii,
// $char, $atoi, the Base64 pair, the address parts, $mask, $array and $result. They keep no state
// and run on the thread of the script that calls them.
#include <QString>
#include <QStringList>

class QRFunctionTable;
class QRUserParser;
class QRCommand;

namespace TextFunctions {
void registerHandlers(QRFunctionTable& table);

bool fncB(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);
bool fncO(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);
bool fncR(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);
bool fncU(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);
bool fncCR(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);
bool fncLF(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);
bool fncK(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);
bool fncAscii(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);
bool fncChar(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);
bool fncAtoi(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);
bool fncAsciiToBase64(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);
bool fncBase64ToAscii(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);
bool fncHostPart(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);
bool fncNickPart(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);
bool fncUserPart(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);
bool fncMask(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);
bool fncArray(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);
bool fncResult(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);
} // namespace TextFunctions
