/*
 * Forwards script calls to the interpreter given at construction, and has logic of its own only
 * for running a script file.
 */
#include "QRUserParserHost.h"

#include "QRUserParser.h"

#include <QFile>

void QRUserParserHost::parseUserCommand(const QString& line, QRContext* context)
{
    m_parser->parseUserCommand(line, context);
}

bool QRUserParserHost::parseCommandBuffer(const QString& text, QRContext* context, const QStringList& params)
{
    return m_parser->parseCommandBuffer(text, context, params);
}

bool QRUserParserHost::runScriptFile(const QString& path, QRContext* context)
{
    const QRCommandRow* parse = m_parser->commandWithName(QStringLiteral("PARSE"));
    // A PARSE row without a handler counts as no PARSE command, and the file is then read here.
    if (parse && parse->handler) {
        QString quoted = path;
        // Backslashes are doubled before quotes are escaped: the other order would also double the
        // backslash just put before each quote. The path a\b"c becomes a\\b\"c.
        quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        return m_parser->parseCommandBuffer(QStringLiteral("parse \"%1\"").arg(quoted), context, {});
    }
    // An interpreter without PARSE yet still runs the file's statements.
    QFile file(path);
    // A file that cannot be opened gives one line in the context and false, before anything is
    // parsed.
    if (!file.open(QIODevice::ReadOnly)) {
        m_parser->displayLine(QStringLiteral("Error: cannot read the script %1: %2").arg(path, file.errorString()), {},
                              context);
        return false;
    }
    return m_parser->parseCommandBuffer(QString::fromUtf8(file.readAll()), context, {});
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
    m_parser->displayLine(text, {}, context);
}
