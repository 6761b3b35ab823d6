/*
 * Forwards script commands, event checks, event runs and line output to the interpreter it holds,
 * adding no checks and keeping no results, so callers depend on a script host rather than the
 * interpreter itself.
 */
#include "QRUserParserHost.h"

#include "QRUserParser.h"

void QRUserParserHost::parseUserCommand(const QString& line, QRContext* context)
{
    m_parser->parseUserCommand(line, context);
}

bool QRUserParserHost::parseCommandBuffer(const QString& text, QRContext* context, const QStringList& params)
{
    return m_parser->parseCommandBuffer(text, context, params);
}

bool QRUserParserHost::checkIfTriggeringEventForType(const QString& type) const
{
    return m_parser->checkIfTriggeringEventForType(type);
}

bool QRUserParserHost::doEventForType(const QString& type, QRContext* context, const QStringList& params)
{
    return m_parser->doEventForType(type, context, params);
}

void QRUserParserHost::displayLine(const QString& text, QRContext* context)
{
    // The interpreter takes one more argument between the text and the context; callers of this
    // method cannot supply it, so it goes as an empty initializer.
    m_parser->displayLine(text, {}, context);
}
