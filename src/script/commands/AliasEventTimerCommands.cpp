// ALIAS, EVENT, EVENTEXE, TIMER and KILLTIMER.
#include "AliasEventTimerCommands.h"
#include "CommandSupport.h"
#include "QRAliasManager.h"
#include "QRCommand.h"
#include "QRCommandTable.h"
#include "QRError.h"
#include "QREventManager.h"
#include "QRTimerManager.h"
#include "QRUserParser.h"
#include "QRListDisplays.h"
#include <cstdlib>

namespace {



// Each handler takes its arguments and code from the frame in the order they are written, then
// changes a shared manager or runs a stored handler, and registerHandlers enters them all in the
// command table. A failed read returns false, while an unknown handler or unusable timer value is
// only reported and the command still finishes through leaveContext. An empty code block means
// removal for ALIAS and EVENT, but only a warning for TIMER.
bool cmdAlias(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("alias"));
    const bool temporary = frame.hasSwitch(QStringLiteral("T"));
    QStringList items;
    if (!CommandSupport::readParameters(parser, frame, items))
        return false;
    if (items.isEmpty())
        return false;
    const QString name = items.first();
    // A dot is an error that stops the command before its block is read; other invalid names only
    // warn further down.
    if (name.contains(u'.'))
        return frame.error(QRError::InvalidAliasNameChar, name);
    QString code;
    if (!CommandSupport::readBlockText(parser, frame, code))
        return false;
    QRAliasManager* aliases = QRAliasManager::sharedAliasManager();
    // Removal comes before the name check, so it is tried even for a name that could not be
    // defined.
    if (code.isEmpty()) {
        aliases->removeAliasWithName(name);
    } else if (!QRAlias::isValidName(name)) {
        frame.warning(QStringLiteral("Invalid alias name: \"%1\"").arg(name));
    } else {
        // The old alias goes only once the new name has passed, so a rejected definition leaves it
        // in place.
        aliases->removeAliasWithName(name);
        QRAlias alias(name, code);
        alias.setTemporary(temporary);
        aliases->addAlias(alias);
    }
    return frame.leaveContext();
}

// Shared by removal and by the enable and disable switches of EVENTEXE, so both use the same
// wording.
QString missingHandlerWarning(bool raw)
{
    return raw ? QStringLiteral("No handler for the given raw numeric event")
               : QStringLiteral("No handler for the given event");
}

// Removes a handler, with the warning when there is none.
void removeHandler(QRCommand& frame, const QString& eventName, const QString& handlerName)
{
    QREventManager* events = QREventManager::sharedEventManager();
    const bool raw = QREventManager::isSystemRawEventType(eventName);
    const bool removed = raw ? events->removeRawEventWithName(handlerName, eventName, true)
                             : events->removeEventWithName(handlerName, eventName, true);
    if (!removed)
        frame.warning(missingHandlerWarning(raw));
}

bool cmdEvent(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("event"));
    const bool temporary = frame.hasSwitch(QStringLiteral("T"));
    QStringList items;
    if (!CommandSupport::readParameters(parser, frame, items))
        return false;
    // value() gives empty text for an argument that was left out, so a short list needs no check
    // of its own here.
    const QString eventName = items.value(0);
    const QString handlerName = items.value(1);
    QString code;
    if (!CommandSupport::readBlockText(parser, frame, code))
        return false;
    // Tested before the handler name, so an empty block with no name is treated as a removal and
    // not as a missing name.
    if (code.isEmpty()) {
        removeHandler(frame, eventName, handlerName);
        return frame.leaveContext();
    }
    if (handlerName.isEmpty()) {
        frame.warning(QStringLiteral("Missing handler name"));
        return frame.leaveContext();
    }
    QREventManager* events = QREventManager::sharedEventManager();
    // Raw events are added without a look at the outcome; only the other kind can answer "No such
    // event".
    if (QREventManager::isSystemRawEventType(eventName))
        events->addRawEventWithName(handlerName, code, true, temporary, eventName);
    else if (!events->addEventWithName(handlerName, code, true, temporary, eventName))
        frame.warning(QStringLiteral("No such event"));
    return frame.leaveContext();
}


// Runs the stored code at once in a child frame that shares the caller's context but has its own
// parameters. An error in the handler is printed here and does not stop the calling script.
void runHandlerNow(QRUserParser& parser, QRCommand& frame, const QString& eventName, const QString& handlerName,
                   const QStringList& params)
{
    QREventManager* events = QREventManager::sharedEventManager();
    const QREventPtr handler = QREventManager::isSystemRawEventType(eventName)
        ? events->rawEventWithName(handlerName, eventName)
        : events->eventWithName(handlerName, eventName);
    if (!handler) {
        frame.warning(QStringLiteral("No handler for the event"));
        return;
    }
    // Checked before the child exists, so a handler that calls itself through EVENTEXE ends in a
    // warning instead of using up the stack.
    if (frame.depth() + 1 >= QRCommand::MaxDepth) {
        frame.warning(QStringLiteral("Recursion to deep"));
        return;
    }
    QRCommand child(handler->code(), &frame, frame.context());
    child.setParamsList(params);
    // A false result alone prints nothing; the child must also hold an error.
    if (!parser.parseCommand(child) && child.hasError())
        parser.printError(child);
}

bool cmdEventExe(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("eventexe"));
    QStringList tokens;
    if (!CommandSupport::readTokens(parser, frame, tokens))
        return false;
    const QString eventName = tokens.value(0);
    const QString handlerName = tokens.value(1);
    // Everything after the two names goes to the handler: with `ev h a b` it receives a and b.
    // With fewer tokens the list is empty.
    const QStringList params = tokens.mid(2);
    const bool raw = QREventManager::isSystemRawEventType(eventName);
    QREventManager* events = QREventManager::sharedEventManager();
    // The order sets the precedence when several switches are given: U wins over E and D, and E
    // wins over D.
    if (frame.hasSwitch(QStringLiteral("U"))) {
        removeHandler(frame, eventName, handlerName);
    } else if (frame.hasSwitch(QStringLiteral("E")) || frame.hasSwitch(QStringLiteral("D"))) {
        const bool enable = frame.hasSwitch(QStringLiteral("E"));
        const bool done = raw ? events->enableRawEventWithName(handlerName, eventName, enable)
                              : events->enableEventWithName(handlerName, eventName, enable);
        if (!done)
            frame.warning(missingHandlerWarning(raw));
    } else {
        runHandlerNow(parser, frame, eventName, handlerName, params);
    }
    return frame.leaveContext();
}

// The leading floating-point number of text (0 when none).
double leadingNumber(const QString& text)
{
    // strtod stops at the first character that does not fit, so "2.5s" gives 2.5. It follows the
    // decimal point of the C locale.
    const QByteArray bytes = text.trimmed().toLatin1();
    return std::strtod(bytes.constData(), nullptr);
}

bool cmdTimer(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("timer"));
    frame.skipWhiteSpace();
    // Without an opening parenthesis the command only shows the list of running timers.
    if (frame.current() != u'(') {
        AliasEventTimerCommands::showTimersList(parser, frame.context());
        return frame.leaveContext();
    }
    QStringList items;
    if (!parser.extractFunctionParameters(frame, items))
        return false;
    QString code;
    if (!CommandSupport::readBlockText(parser, frame, code))
        return false;
    // The arguments are checked only after the block has been read, so a bad one leads to a
    // warning and not to an early return.
    const QString name = items.value(0);
    const double seconds = leadingNumber(items.value(1));
    if (code.isEmpty())
        frame.warning(QStringLiteral("No callback command for the timer"));
    else if (name.isEmpty())
        frame.warning(QStringLiteral("Missing timer name"));
    else if (!(seconds > 0.0))
        frame.warning(QStringLiteral("Seconds must be greater of 0.0!"));
    else {
        // Repeats when the third argument is left out or is exactly "1"; "0" or "true" gives a
        // single shot. Later arguments go to the timer's code: `(t, 2.5, 1, a)` repeats and passes
        // a.
        const bool repeat = items.size() < 3 || items.at(2).compare(QStringLiteral("1"), Qt::CaseInsensitive) == 0;
        auto timer = std::make_shared<QRTimer>(name, code, seconds, repeat, frame.context());
        timer->setParamsList(items.mid(3));
        if (!QRTimerManager::sharedTimerManager()->addTimer(timer))
            frame.warning(QStringLiteral("The timer could not be started: this script runs where no timer can fire"));
    }
    return frame.leaveContext();
}

// An empty name is a warning on the frame, whereas a name that matches no timer is shown as a
// plain line in the context.
bool cmdKillTimer(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("killtimer"));
    QString name;
    if (!parser.parseCmdFinalPart(frame, name))
        return false;
    if (name.isEmpty())
        frame.warning(QStringLiteral("Missing the timer name"));
    else if (!QRTimerManager::sharedTimerManager()->removeTimerWithName(name))
        parser.displayLine(QStringLiteral("No such timer: %1").arg(name), {}, frame.context());
    return frame.leaveContext();
}

} // namespace

namespace AliasEventTimerCommands {

// The handlers sit in an unnamed namespace, so this table is how other code reaches them.
void registerHandlers(QRCommandTable& table)
{
    table.registerHandler(QStringLiteral("cmdAlias"), cmdAlias);
    table.registerHandler(QStringLiteral("cmdEvent"), cmdEvent);
    table.registerHandler(QStringLiteral("cmdEventExe"), cmdEventExe);
    table.registerHandler(QStringLiteral("cmdTimer"), cmdTimer);
    table.registerHandler(QStringLiteral("cmdKillTimer"), cmdKillTimer);
}

void showTimersList(QRUserParser& parser, QRContext* context)
{
    const QHash<QString, QRTimerPtr> timers = QRTimerManager::sharedTimerManager()->timers();
    QStringList names = timers.keys();
    // A hash has no fixed order, so the names are sorted to keep the list steady between calls.
    names.sort();
    // Taken once, so that all rows count down from the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    QList<QRListDisplays::TimerRow> rows;
    for (const QString& name : names) {
        // value() returns a temporary, which the const reference keeps alive to the end of the
        // loop body.
        const QRTimerPtr& timer = timers.value(name);
        // Milliseconds become seconds with a fraction, 2500 giving 2.5; a fire time already past
        // gives a negative figure.
        rows.append({name, double(now.msecsTo(timer->fireDate())) / 1000.0, timer->code()});
    }
    QRListDisplays(parser).showTimersList(rows, context);
}

} // namespace AliasEventTimerCommands
