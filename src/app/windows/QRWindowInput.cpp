/*
 * Prepares input bars and carries each returned line to the scripts. The context is reached
 * through a callable asked anew for every completion, so the same set-up serves a bar tied to one
 * context and a bar whose context changes. A returned line is converted and given to the typed
 * callback; handOff then offers it to the event handlers before the command parser.
 */
#include "QRWindowInput.h"

#include "IRCChannel.h"
#include "IRCControlCodes.h"
#include "QRContext.h"
#include "QRScriptHost.h"
#include "QuorPreferences.h"
#include "QuorStylesColorsView.h"
#include "QuorTextView.h"

#include <QPointer>

namespace QRWindowInput {

QuorStylesColorsView* makeInputLine(QRContext* context, std::function<void(const QString& line)> typed,
                                    QWidget* parent)
{
    auto* bar = new QuorStylesColorsView(parent);
    bar->setObjectName(QStringLiteral("QuorInputLine"));
    // The QPointer makes the callable answer null once the context is deleted, which ends
    // completion instead of leaving a dangling pointer.
    setUpInputLine(bar, [context = QPointer<QRContext>(context)] { return context.data(); }, std::move(typed));
    return bar;
}

void setUpInputLine(QuorStylesColorsView* bar, std::function<QRContext*()> context,
                    std::function<void(const QString& line)> typed)
{
    const QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    QuorTextView* line = bar->textView();
    line->setHistoryLines(preferences->historyLines());
    line->setLineFont(preferences->lineViewFont());
    bar->resetAllButtons();
    // Must come before the callable is moved into the nick source below.
    if (QRContext* shown = context())
        line->setHistory(shown->history());
    line->setNickSource([context = std::move(context)] { return channelNicks(context()); });
    QObject::connect(bar, &QuorStylesColorsView::attributedStringReturned, bar,
                     [typed = std::move(typed)](QuorStylesColorsView* from, const AttributedText& text) {
                         // The bar is emptied before typed runs, so text that typed puts there is
                         // not wiped.
                         from->setString(QString());
                         typed(QuorExtension::ircString(text));
                     });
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

std::optional<QStringList> channelNicks(QRContext* context)
{
    // A null context fails the cast as well. A channel without users gives an empty list, which is
    // not the same answer as nullopt.
    auto* channel = qobject_cast<IRCChannel*>(context);
    if (!channel)
        return std::nullopt;
    QStringList nicks;
    for (const IRCUser& user : channel->users())
        nicks.append(user.nick());
    return nicks;
}

} // namespace QRWindowInput
