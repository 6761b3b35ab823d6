// What the built-in functions share.
#include "FunctionSupport.h"
#include "IRCConnection.h"
#include "QRContext.h"
#include "QRUserParser.h"
#include "QuorExtension.h"

namespace FunctionSupport {

bool isExactly(const QRContext* context, const char* className)
{
    return context && qstrcmp(context->metaObject()->className(), className) == 0;
}

IRCConnection* connectionOfFrame(const QRCommand& frame)
{
    // A query works on its connection as a channel does: $me and $mask in a query window answer
    // for that connection.
    return QRUserParser::connectionForContext(frame.context());
}

std::optional<int> intParam(const QStringList& params, qsizetype index)
{
    int value = 0;
    if (index >= params.size() || !QuorExtension::intValue(params.at(index), &value))
        return std::nullopt;
    return value;
}

void returnList(QRCommand& frame, const QStringList& elements, QString& buffer)
{
    frame.beginListArrayOrDictionaryReturnIdentifier();
    for (qsizetype i = 0; i < elements.size(); ++i)
        frame.addListArrayOrDictionaryReturnValue(quint32(i), elements.at(i), buffer);
}

} // namespace FunctionSupport
