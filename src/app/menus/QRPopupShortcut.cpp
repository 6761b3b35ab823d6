/*
 * Builds the portable text of a key sequence, modifiers first and key last, and lets QKeySequence
 * parse it.
 */
#include "QRPopupShortcut.h"

QKeySequence QRPopupShortcut::keySequence(const QString& shortcut, quint32 mask)
{
    if (shortcut.isEmpty())
        return {};
    QString text;
    if (mask & CommandMask)
        text += QStringLiteral("Ctrl+");
    if (mask & ControlMask)
        text += QStringLiteral("Meta+");
    if (mask & OptionMask)
        text += QStringLiteral("Alt+");
    if (mask & ShiftMask)
        text += QStringLiteral("Shift+");
    // Mask 0x120000 with "k" gives "Ctrl+Shift+K".
    return QKeySequence(text + shortcut.left(1).toUpper(), QKeySequence::PortableText);
}
