#include "QRWindowInput.h"

#include "QRContext.h"
#include "QRScriptHost.h"
#include "QuorPreferences.h"

#include <QLineEdit>

namespace QRWindowInput {

QLineEdit* makeInputLine(std::function<void(const QString& line)> typed, QWidget* parent)
{
    auto* line = new QLineEdit(parent);
    line->setObjectName(QStringLiteral("QuorInputLine"));
    line->setFont(QuorPreferences::sharedPreferences()->lineViewFont());
    QObject::connect(line, &QLineEdit::returnPressed, line, [line, typed = std::move(typed)] {
        const QString text = line->text();
        line->clear();
        typed(text);
    });
    return line;
}

void handOff(QRScriptHost* scripts, QRContext* context, const QString& line)
{
    if (line.isEmpty() || !context || !scripts)
        return;
    const QString event = QStringLiteral("OnTextInput");
    if (scripts->checkIfTriggeringEventForType(event) && scripts->doEventForType(event, context, {line}))
        return;
    scripts->parseUserCommand(line, context);
}

} // namespace QRWindowInput
