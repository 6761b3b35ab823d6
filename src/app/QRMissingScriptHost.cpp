/*
 * Answers every request to run a command or script by passing a refusal to the display callback,
 * which also receives plain lines unchanged.
 */
#include "QRMissingScriptHost.h"

#include <QCoreApplication>

void QRMissingScriptHost::parseUserCommand(const QString& line, QRContext* context)
{
    m_show(QCoreApplication::translate("QRMissingScriptHost",
                                       "The script interpreter is not available yet: \"%1\" was not run.")
               .arg(line),
           context);
}

bool QRMissingScriptHost::parseCommandBuffer(const QString& text, QRContext* context, const QStringList&)
{
    // At most 200 characters are quoted, so a long script does not fill the context; the false
    // result tells the caller that nothing ran.
    m_show(QCoreApplication::translate("QRMissingScriptHost",
                                       "The script interpreter is not available yet: the script \"%1\" was not run.")
               .arg(text.left(200)),
           context);
    return false;
}

void QRMissingScriptHost::displayLine(const QString& text, QRContext* context)
{
    m_show(text, context);
}
