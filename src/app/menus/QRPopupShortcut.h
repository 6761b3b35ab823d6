#pragma once
// The key equivalents of popup menu items, the one place where their stored modifier numbers meet
// Qt's keys. Files keep the numbers as they always have (shift 0x20000, control 0x40000, option
// 0x80000, command 0x100000); here command is Ctrl, option Alt and control Meta.
#include <QKeySequence>
#include <QString>

namespace QRPopupShortcut {

constexpr quint32 ShiftMask = 0x20000;
constexpr quint32 ControlMask = 0x40000;
constexpr quint32 OptionMask = 0x80000;
constexpr quint32 CommandMask = 0x100000;

// The stored number for an item edited with these boxes: command is always set.
constexpr quint32 storedMask(bool shift, bool option, bool control)
{
    return CommandMask | (shift ? ShiftMask : 0) | (option ? OptionMask : 0) | (control ? ControlMask : 0);
}

// The key sequence of a stored shortcut (its first character) and mask; empty without a shortcut.
QKeySequence keySequence(const QString& shortcut, quint32 mask);

} // namespace QRPopupShortcut
