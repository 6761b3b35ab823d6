// DEFMENU, POPUP and the menu description parser.
#include "MenuCommands.h"
#include "CommandSupport.h"
#include "QRCommand.h"
#include "QRCommandTable.h"
#include "QRError.h"
#include "QRScriptMenuServices.h"
#include "QRUserParser.h"

namespace {

// Shared by cmdDefMenu and cmdPopup for the case where no menu services are registered.
const QString NotAvailable = QStringLiteral("Popup menus need Quor's windows");

// The word of letters at the cursor (consumed).
QString readWord(QRCommand& frame)
{
    // Stops at the first character that is not a letter. At a digit, a brace or the end it returns
    // an empty word and consumes nothing; the callers treat that as a syntax error, which also
    // keeps their loops from spinning in place.
    QString word;
    while (!frame.atEnd() && frame.current().isLetter()) {
        word.append(frame.current());
        frame.advance();
    }
    return word;
}



// item(title, shortcut, modifiers) { validation { ... } action { ... } }
bool readItem(QRUserParser& parser, QRCommand& frame, QVariantList& items)
{
    QStringList params;
    if (!CommandSupport::readParameters(parser, frame, params))
        return false;
    frame.skipWhiteSpace();
    if (frame.current() != u'{')
        return frame.error(QRError::OpenBraceExpected);
    frame.advance();
    // Missing parameters become empty strings, so item(Title) alone is accepted, with no shortcut
    // and a modifier mask of 0. ItemCode is always present, if only empty, while ItemValidation
    // exists only when its block was given.
    QVariantMap item{{QStringLiteral("ItemTitle"), params.value(0)},
                     {QStringLiteral("ItemShortcut"), params.value(1)},
                     {QStringLiteral("ItemKeyModifier"), qlonglong(MenuCommands::modifierMask(params.value(2)))},
                     {QStringLiteral("ItemCode"), QString()}};
    for (;;) {
        frame.skipWhiteSpace();
        if (frame.atEnd())
            return frame.error(QRError::MissingClosingBrace);
        if (frame.current() == u'}') {
            frame.advance();
            break;
        }
        // Block names are matched without regard to case. The blocks may come in either order, and
        // both may be left out.
        const QString word = readWord(frame).toLower();
        const QString key = word == QLatin1String("validation") ? QStringLiteral("ItemValidation")
                          : word == QLatin1String("action")     ? QStringLiteral("ItemCode")
                                                  : QString();
        if (key.isEmpty())
            return frame.error(QRError::SyntaxErrorInItem);
        // The block is taken as text and stored in the record; nothing in it is run while the menu
        // is being parsed.
        QString code;
        if (!CommandSupport::readBlockText(parser, frame, code))
            return false;
        // Inserting replaces an earlier value, so of two action blocks in one item the last one
        // counts.
        item.insert(key, code);
    }
    items.append(item);
    return true;
}

// submenu(title) { description }
bool readSubmenu(QRUserParser& parser, QRCommand& frame, QVariantList& items)
{
    QStringList params;
    if (!CommandSupport::readParameters(parser, frame, params))
        return false;
    frame.skipWhiteSpace();
    if (frame.current() != u'{')
        return frame.error(QRError::OpenBraceExpected);
    frame.advance();
    // buildPopup and readSubmenu call each other, which lets submenus nest. The opening brace is
    // consumed here and the matching closing one by buildPopup, so the cursor ends just behind the
    // submenu.
    QVariantList subItems;
    if (!MenuCommands::buildPopup(parser, frame, subItems))
        return false;
    const QString title = params.value(0);
    // The title is stored twice: as that of the nested menu and as that of the item that opens it.
    const QVariantMap submenu{{QStringLiteral("MenuTitle"), title}, {QStringLiteral("MenuItems"), subItems}};
    items.append(QVariantMap{{QStringLiteral("ItemTitle"), title}, {QStringLiteral("ItemSubmenu"), submenu}});
    return true;
}

// Needs a name and a braced description. A missing or empty name only warns, and a description
// that follows is skipped so that the script goes on behind it; a valid name without a brace is an
// error.
bool cmdDefMenu(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("defmenu"));
    QStringList params;
    if (!CommandSupport::readParameters(parser, frame, params))
        return false;
    if (params.isEmpty() || params.first().isEmpty()) {
        // The description is passed over, never run as script.
        frame.skipWhiteSpace();
        if (frame.current() == u'{' && !parser.skipCommandBlock(frame))
            return false;
        frame.warning(params.isEmpty() ? QStringLiteral("No popup name given") : QStringLiteral("Invalid popup name"));
        return frame.leaveContext();
    }
    frame.skipWhiteSpace();
    if (frame.current() != u'{')
        return frame.error(QRError::OpenBraceExpected);
    frame.advance();
    QVariantList items;
    if (!MenuCommands::buildPopup(parser, frame, items))
        return false;
    // Looked up only after the description has been parsed, so the cursor is past the block even
    // when menus are unavailable. A description with an error never gets as far as defineMenu.
    QRScriptMenuServices* menus = QRScriptMenuServices::shared();
    if (!menus)
        frame.warning(NotAvailable);
    else
        menus->defineMenu(params.first(), items);
    return frame.leaveContext();
}


// The first token names the menu and the remaining ones are handed to it as arguments, together
// with the context. Without a name the command ends silently; an unknown name gives a warning.
bool cmdPopup(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("popup"));
    QStringList tokens;
    if (!CommandSupport::readTokens(parser, frame, tokens))
        return false;
    const QString name = tokens.value(0);
    if (name.isEmpty())
        return frame.leaveContext();
    QRScriptMenuServices* menus = QRScriptMenuServices::shared();
    if (!menus)
        frame.warning(NotAvailable);
    else if (!menus->hasMenu(name))
        frame.warning(QStringLiteral("No such popup menu: %1").arg(name));
    else
        menus->popupMenu(name, tokens.mid(1), frame.context());
    return frame.leaveContext();
}

} // namespace

namespace MenuCommands {

void registerHandlers(QRCommandTable& table)
{
    table.registerHandler(QStringLiteral("cmdDefMenu"), cmdDefMenu);
    table.registerHandler(QStringLiteral("cmdPopup"), cmdPopup);
}

// Reads entries until the closing brace of its own level, appending each to items in order.
// Reaching the end of the text first is an error, and so is any word other than the three known
// ones. Entries read before an error remain in items, so a caller must discard the list on false.
bool buildPopup(QRUserParser& parser, QRCommand& frame, QVariantList& items)
{
    for (;;) {
        frame.skipWhiteSpace();
        if (frame.atEnd())
            return frame.error(QRError::MissingClosingBrace);
        const QChar c = frame.current();
        if (c == u'}') {
            frame.advance();
            return true;
        }
        if (c == u'#') {
            // A comment ends before the newline, which the next round skips as white space. A
            // brace inside a comment therefore doesn't close the menu.
            while (!frame.atEnd() && frame.current() != u'\n')
                frame.advance();
            continue;
        }
        const QString word = readWord(frame).toLower();
        bool done = false;
        if (word == QLatin1String("item")) {
            done = readItem(parser, frame, items);
        } else if (word == QLatin1String("separator")) {
            items.append(QVariantMap{{QStringLiteral("ItemSeparator"), QStringLiteral("1")}});
            frame.skipSpace();
            // The semicolon after a separator is optional.
            if (frame.current() == u';')
                frame.advance();
            done = true;
        } else if (word == QLatin1String("submenu")) {
            done = readSubmenu(parser, frame, items);
        } else {
            return frame.error(QRError::ItemPopupOrSeparatorExpected);
        }
        if (!done)
            return false;
    }
}

// Characters are read by position, missing ones count as unset, and anything but "1" is ignored.
// "101" gives 0x20000 | 0x40000 = 0x60000, and with Command 0x160000; "000" and an empty text give
// 0, without Command.
quint32 modifierMask(const QString& flags)
{
    quint32 mask = 0;
    if (flags.size() > 0 && flags.at(0) == u'1')
        mask |= 0x20000; // Shift
    if (flags.size() > 1 && flags.at(1) == u'1')
        mask |= 0x80000; // Option
    if (flags.size() > 2 && flags.at(2) == u'1')
        mask |= 0x40000; // Control
    if (mask != 0)
        mask |= 0x100000; // Command
    return mask;
}

} // namespace MenuCommands
