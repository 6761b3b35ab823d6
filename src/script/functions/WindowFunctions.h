#pragma once
// The built-in functions that reach windows: "$?" (the modal input window), $window.open (a
// script context with a window of its own) and $away (the user selected in the main window's user
// list). They ask the registered window services (QRScriptWindowServices), which do the window
// work on the main thread; without them each says plainly that windows are not available.
#include <QString>
#include <QStringList>

class QRFunctionTable;
class QRUserParser;
class QRCommand;

namespace WindowFunctions {
void registerHandlers(QRFunctionTable& table);

bool fncInput(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);
bool fncWindowOpen(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);
bool fncAway(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);
} // namespace WindowFunctions
