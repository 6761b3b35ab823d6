#pragma once
// Printing text. The print module (libquor-print.so, see QRModule.h) exports the function
// QRPrintTextName; it alone links Qt Print Support. Main thread only.

#include <QString>

class QWidget;

// Asks for a printer in a dialog on parent and prints text as plain text when the user accepts.
using QRPrintText = void (*)(QWidget* parent, const QString& text);
inline constexpr char QRPrintModuleName[] = "quor-print";
inline constexpr char QRPrintTextName[] = "quorPrintText";
