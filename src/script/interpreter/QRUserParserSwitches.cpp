// Command switches: -X, -X=value and -X = value directly after a command name.
#include "QRCommand.h"
#include "QRError.h"
#include "QRScriptChars.h"
#include "QRUserParser.h"

using namespace QRScriptChars;

bool QRUserParser::extractSwitches(QRCommand& frame)
{
    frame.enterContext(QStringLiteral("extractSwitches"));
    frame.clearSwitches();
    for (;;) {
        frame.skipSpace();
        if (frame.current() != u'-')
            return frame.leaveContext();
        if (!extractSingleSwitch(frame))
            return false;
    }
}

bool QRUserParser::passSwitchName(QRCommand& frame, QString* name)
{
    frame.advance(1); // "-"
    if (!frame.current().isLetter())
        return frame.error(QRError::SwitchWithoutName);
    // The name ends at a blank, "=", the end of the line or of the statement: a switch at the end
    // of a line never takes the next line (or a following statement) into its name.
    const qsizetype start = frame.parserPtr();
    for (;;) {
        const QChar c = frame.current();
        if (frame.atEnd() || isBlank(c) || c == u'=' || c == u'\n' || c == u'\r' || c == u';'
            || (c == u'}' && frame.openBlocks() > 0))
            break;
        frame.advance(1);
    }
    if (name)
        *name = QString(frame.ptr() + start, frame.parserPtr() - start);
    return true;
}

bool QRUserParser::extractSingleSwitch(QRCommand& frame)
{
    frame.enterContext(QStringLiteral("extractSingleSwitch"));
    QString name;
    if (!passSwitchName(frame, &name))
        return false;
    frame.skipSpace();
    QString value;
    if (frame.current() == u'=') {
        frame.advance(1);
        frame.skipSpace();
        if (!parseCmdSingleToken(frame, value))
            return false;
    }
    frame.addSwitch(name, value);
    return frame.leaveContext();
}
