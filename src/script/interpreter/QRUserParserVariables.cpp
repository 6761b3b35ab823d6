// The "$" identifiers (positional parameters, blocks, expressions, function calls) and the "%"
// variables in their three scopes with their array and dictionary forms.
#include "IRCConnection.h"
#include "QRCommand.h"
#include "QRError.h"
#include "QRScriptChars.h"
#include "QRUserParser.h"

using namespace QRScriptChars;

namespace {

// A run of decimal digits at the cursor as a number (saturated), the cursor after it.
qsizetype readNumber(QRCommand& frame)
{
    // Without a digit the result is 0 and the cursor stays. The test before each multiplication
    // keeps the value below 1000000000: 12345678901 is read as 123456789, its last two digits
    // passed over but not counted.
    qsizetype value = 0;
    while (isDigit(frame.current())) {
        if (value < 100000000)
            value = value * 10 + (frame.current().unicode() - u'0');
        frame.advance(1);
    }
    return value;
}

// Letters, digits, "_" and "?" (function and alias names after "$").
QString readIdentifierName(QRCommand& frame)
{
    // Gives an empty name when no such character follows; parseIdentifier takes that as a lone
    // "$".
    const qsizetype start = frame.parserPtr();
    while (isWordChar(frame.current()) || frame.current() == u'?')
        frame.advance(1);
    return QString(frame.ptr() + start, frame.parserPtr() - start);
}

} // namespace

bool QRUserParser::parseParameterIdentifier(QRCommand& frame, QString& buffer)
{
    frame.enterContext(QStringLiteral("parseParameterIdentifier"));
    // The forms are $# for the count, $2 for one parameter, $2-4 for a range and $2- for
    // everything from the second on.
    if (frame.current() == u'#') {
        frame.advance(1);
        frame.getParamCount(buffer);
        return frame.leaveContext();
    }
    const qsizetype from = readNumber(frame);
    // The look-ahead tells $2-4 from $2-. In both the "-" is consumed, and an open range passes -1
    // as its end.
    if (frame.current() == u'-' && isDigit(frame.peek(1))) {
        frame.advance(1);
        frame.getParam(from, readNumber(frame), buffer);
    } else if (frame.current() == u'-') {
        frame.advance(1);
        frame.getParam(from, -1, buffer);
    } else {
        frame.getSingleParam(from, buffer);
    }
    return frame.leaveContext();
}

bool QRUserParser::parseIdentifier(QRCommand& frame, QString& buffer)
{
    frame.enterContext(QStringLiteral("parseIdentifier"));
    // The character after "$" picks the form: a digit or "#" a parameter, "{" a block, "(" an
    // expression, anything else a name.
    frame.advance(1); // "$"
    const QChar c = frame.current();
    if (isDigit(c) || c == u'#') {
        if (!parseParameterIdentifier(frame, buffer))
            return false;
        return frame.leaveContext();
    }
    if (c == u'{') {
        // The start includes the "{", and skipCommand finds the matching end without running
        // anything. The piece is then copied out, because the child frame runs a string of its
        // own.
        const qsizetype start = frame.parserPtr();
        if (!skipCommand(frame))
            return false;
        // Collected apart from buffer, so a block that fails adds nothing to the caller's text.
        QString returned;
        const QString block = frame.commandBuffer().mid(start, frame.parserPtr() - start);
        if (!runChildFrame(frame, block, {}, returned, false))
            return false;
        buffer += returned;
        if (!checkTextLength(frame, buffer))
            return false;
        return frame.leaveContext();
    }
    if (c == u'(') {
        frame.advance(1);
        // Expressions can contain further "$" forms, so they count as nesting. The level is left
        // before the result is looked at, on failure as well.
        if (!frame.enterNesting())
            return false;
        qint32 result = 0;
        const bool ok = evaluateExpression(frame, result, true);
        frame.leaveNesting();
        if (!ok)
            return false;
        // Written as an unsigned 32-bit number: a result of -1 appears as 4294967295.
        buffer += QString::number(quint32(result));
        return frame.leaveContext();
    }
    const QString name = readIdentifierName(frame);
    // A "$" without a name after it is plain text and is put back.
    if (name.isEmpty()) {
        buffer += u'$';
        return frame.leaveContext();
    }
    QString prefix;
    QString function = name;
    // The name read so far becomes the prefix and the part after the dot the function: $a.b looks
    // for b under a. The part after the dot uses the variable-name characters.
    if (frame.current() == u'.') {
        frame.advance(1);
        const qsizetype start = frame.parserPtr();
        while (isVariableNameChar(frame.current()))
            frame.advance(1);
        prefix = name;
        function = QString(frame.ptr() + start, frame.parserPtr() - start);
    }
    // The length is tested after the call because the function appends straight to buffer.
    if (!runFunction(frame, function, prefix, buffer) || !checkTextLength(frame, buffer))
        return false;
    return frame.leaveContext();
}

// A function call "$name(...)" or "$prefix.name(...)": a built-in function, a plug-in function,
// an alias used as a function, or a handler of a running AppleScript.
bool QRUserParser::runFunction(QRCommand& frame, const QString& name, const QString& prefix, QString& buffer)
{
    // The name is resolved before the parameters are read, so an unknown prefix or plug-in
    // function fails before any nested call in the parentheses runs. Without a prefix a built-in
    // comes first, then an alias, then a script handler, and only then is the name unknown.
    QRScriptPluginHost* plugins = pluginHost();
    QRFunctionHandler builtin = nullptr;
    bool plugin = false;
    if (prefix.isEmpty()) {
        builtin = functionWithName(name);
    } else if (plugins && plugins->hasFunctionPrefix(prefix)) {
        // Plug-in functions are looked up in upper case, both here and at the call below.
        if (!plugins->hasFunction(prefix, name.toUpper()))
            return frame.error(QRError::NoSuchPluginFunction,
                               QStringLiteral("Plugin '%1', Function '%2'").arg(prefix, name));
        plugin = true;
    } else {
        // A prefix no plug-in answers to may still belong to a built-in registered under the whole
        // dotted name. Past this branch a prefixed name has a handler, so aliases and scripts see
        // only plain names.
        builtin = functionWithName(prefix + u'.' + name);
        if (!builtin)
            return frame.error(QRError::UnknownPlugin, prefix);
    }
    // Evaluated once, whichever kind of function receives them.
    QStringList params;
    if (!extractFunctionParameters(frame, params))
        return false;
    if (builtin)
        return builtin(*this, frame, params, buffer);
    if (plugin)
        return plugins->runFunction(prefix, name.toUpper(), frame, params, buffer);
    if (QRAliasLookup* aliases = aliasManager()) {
        if (std::optional<QString> code = aliases->aliasCode(name)) {
            // The alias name becomes the context while its code runs. The parameters become those
            // of the child frame, and its returned text is added only if it succeeds.
            frame.enterContext(name);
            QString returned;
            if (!runChildFrame(frame, *code, params, returned, true))
                return false;
            buffer += returned;
            return frame.leaveContext();
        }
    }
    QRAppleScriptHost* scripts = appleScriptHost();
    if (scripts && scripts->numberOfRunningAS() > 0) {
        QString returned;
        // While a script is running, an unknown name is not an error: without a handler the call
        // adds nothing and succeeds. A script's own error is displayed and the command carries on.
        if (scripts->executeAliasHandler(name, params, returned))
            buffer += returned;
        else if (scripts->errorNumber() != 0 && !scripts->errorMessage().isEmpty())
            displayLine(scripts->errorMessage(), {}, frame.context());
        return true;
    }
    return frame.error(QRError::UnknownFunction, name);
}

// --- Variables -----------------------------------------------------------------------------------

QRDataContainerPtr QRUserParser::connectionScope(QRCommand& frame)
{
    // Without a connection for this context, %:name falls back to the frame's own variables and
    // acts like %name.
    if (IRCConnection* connection = connectionForContext(frame.context()))
        return connectionDataContainer(connection);
    return frame.dataContainer();
}

bool QRUserParser::lookupDataType(QRCommand& frame, QRDataType& data)
{
    frame.enterContext(QStringLiteral("lookupDataType"));
    frame.advance(1); // "%"
    // The scope follows from the first character: ":" means the connection, an upper-case letter
    // the globals, anything else the frame. The colon is consumed but the letter is part of the
    // name, so %:Foo belongs to the connection.
    if (frame.current() == u':') {
        frame.advance(1);
        data.container = connectionScope(frame);
    } else if (frame.current().isUpper()) {
        data.container = m_globals;
    } else {
        data.container = frame.dataContainer();
    }
    const qsizetype start = frame.parserPtr();
    while (isVariableNameChar(frame.current()))
        frame.advance(1);
    data.name = QString(frame.ptr() + start, frame.parserPtr() - start);
    // No name means a plain percent sign, which appendVariableValue writes back; the "%" in "100 %
    // sure" survives this way.
    if (data.name.isEmpty()) {
        data.kind = QRDataType::None;
        return frame.leaveContext();
    }
    const QRDataContainer& store = *data.container;
    if (frame.current() == u'{') {
        frame.advance(1);
        QString key;
        // A key may hold variables with keys of their own, as in %a{%b{x}}, so each level is
        // counted.
        if (!frame.enterNesting())
            return false;
        const bool keyRead = parseVariableKey(frame, key);
        frame.leaveNesting();
        if (!keyRead)
            return false;
        // Noted apart from the value, so that a missing dictionary can be told from an existing
        // one without the key.
        data.dictionaryExists = store.dictionaryWithName(data.name).has_value();
        // %d{} stands for the values, %d{}@ for the keys and %d{}# for the count. The test is on
        // the expanded key, so %d{%x} with x unset also selects the whole dictionary.
        if (key.isEmpty()) {
            data.kind = QRDataType::Dictionary;
            if (frame.current() == u'@') {
                frame.advance(1);
                data.kind = QRDataType::DictionaryKeys;
            } else if (frame.current() == u'#') {
                frame.advance(1);
                data.kind = QRDataType::DictionaryCount;
            }
        } else {
            data.kind = QRDataType::DictionaryEntry;
            data.key = key;
            data.value = store.valueForKey(key, data.name);
        }
        return frame.leaveContext();
    }
    if (frame.current() == u'[') {
        frame.advance(1);
        QString index;
        if (!frame.enterNesting())
            return false;
        const bool indexRead = parseVariableIndex(frame, index);
        frame.leaveNesting();
        if (!indexRead)
            return false;
        data.arrayExists = store.arrayWithName(data.name).has_value();
        // As with keys, %a[] is the whole array and %a[]# its count; an index that expands to
        // nothing counts as empty.
        if (index.isEmpty()) {
            data.kind = QRDataType::Array;
            if (frame.current() == u'#') {
                frame.advance(1);
                data.kind = QRDataType::ArrayCount;
            }
        } else {
            data.kind = QRDataType::ArrayElement;
            bool ok = false;
            const qlonglong number = index.trimmed().toLongLong(&ok);
            // Text that is no number selects index 0. Numbers are cut to 32 bits and taken as
            // unsigned: 4294967297 becomes 1, and -1 becomes 4294967295.
            data.index = ok ? quint32(qint32(number)) : 0;
            data.value = store.valueAtIndex(data.index, data.name);
        }
        return frame.leaveContext();
    }
    data.kind = QRDataType::Scalar;
    data.value = store.variableWithName(data.name);
    return frame.leaveContext();
}

bool QRUserParser::listElements(const QRDataType& data, QStringList& elements) const
{
    // False means "not a list, or no such list" and leaves elements alone; an existing but empty
    // list gives true. appendVariableParameters depends on that difference.
    if (!data.container)
        return false;
    switch (data.kind) {
    case QRDataType::Array:
        if (auto array = data.container->arrayWithName(data.name)) {
            elements = *array;
            return true;
        }
        return false;
    case QRDataType::Dictionary:
    case QRDataType::DictionaryKeys:
        if (auto dict = data.container->dictionaryWithName(data.name)) {
            elements = data.kind == QRDataType::Dictionary ? dict->values() : dict->keys();
            return true;
        }
        return false;
    default:
        return false;
    }
}

void QRUserParser::appendVariableValue(const QRDataType& data, QString& buffer, bool listExpansion) const
{
    switch (data.kind) {
    case QRDataType::None:
        buffer += u'%';
        break;
    case QRDataType::Scalar:
    case QRDataType::DictionaryEntry:
    case QRDataType::ArrayElement:
        // An unset variable, entry or element adds no text and is no error.
        if (data.value)
            buffer += *data.value;
        break;
    case QRDataType::Dictionary:
    case QRDataType::DictionaryKeys:
    case QRDataType::Array:
        // Joined with commas when the caller wants lists as text; otherwise a whole array or
        // dictionary adds nothing.
        if (listExpansion) {
            QStringList elements;
            if (listElements(data, elements))
                buffer += elements.join(u',');
        }
        break;
    case QRDataType::DictionaryCount:
        buffer += QString::number(data.container ? data.container->dictionaryCount(data.name) : 0);
        break;
    case QRDataType::ArrayCount:
        buffer += QString::number(data.container ? data.container->arrayCount(data.name) : 0);
        break;
    }
}

bool QRUserParser::parseVariable(QRCommand& frame, QString& buffer)
{
    // For callers that need only the text; what was found is dropped. Lists are joined.
    QRDataType data;
    return parseVariable(frame, buffer, data, true);
}

bool QRUserParser::parseVariable(QRCommand& frame, QString& buffer, QRDataType& data, bool listExpansion)
{
    frame.enterContext(QStringLiteral("parseVariable"));
    if (!lookupDataType(frame, data))
        return false;
    // The lookup leaves the cursor after the whole form, so only the text is left to add. The
    // length is tested afterwards, when the expanded size is known.
    appendVariableValue(data, buffer, listExpansion);
    if (!checkTextLength(frame, buffer))
        return false;
    return frame.leaveContext();
}
