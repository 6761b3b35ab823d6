// The string manipulation operator "=~": s/pattern/replacement/flags substitutes with a POSIX
// regular expression, tr/from/to/ and y/from/to/ transliterate. The arguments keep their
// backslashes for the regular expression ("\2\1" in a replacement, "\." in a pattern).
#include "QRCommand.h"
#include "QRError.h"
#include "QRRegexSubstitution.h"
#include "QRScriptChars.h"
#include "QRUserParser.h"
#include "QRUserParserOperators.h"

using namespace QRScriptChars;

// Changes stored text in place with "=~". The operation letter comes first, then two arguments
// closed by "/", and the rest of the statement is the flags; each part is read from where the
// previous one left the cursor. The regular expression of a substitution is built once and used
// for the single value or for each value of a whole dictionary or array. manipulate reports
// whether a value changed, and the store is written only if one did.
bool QRUserParserOperators::parseOperatorSelfStringManipulate()
{
    m_frame.enterContext(QStringLiteral("parseOperatorSelfStringManipulate (=~)"));
    while (isBlank(m_frame.current()))
        m_frame.advance(1);
    QChar operation;
    const QChar letter = m_frame.current();
    if (letter == u's') {
        operation = u's';
        m_frame.advance(1);
    } else if (letter == u't' || letter == u'y') {
        operation = u't';
        // "tr" takes two characters, "y" and a bare "t" take one. All three run as operation 't'.
        m_frame.advance(letter == u't' && m_frame.peek(1) == u'r' ? 2 : 1);
    } else {
        return m_frame.error(QRError::UnknownStringOperation);
    }
    while (isBlank(m_frame.current()))
        m_frame.advance(1);
    if (m_frame.current() != u'/')
        return m_frame.error(QRError::SlashExpected);
    m_frame.advance(1);
    QString first, second, flags;
    if (!readSlashArgument(first) || !readSlashArgument(second) || !m_parser.parseCmdFinalPart(m_frame, flags))
        return false;
    if (!executeOperatorSelfStringManipulate(operation, first, second, flags))
        return false;
    return m_frame.leaveContext();
}

// One argument up to the next unquoted "/" (consumed), with its "$" and "%" forms substituted and
// its backslashes and blanks kept as written.
bool QRUserParserOperators::readSlashArgument(QString& argument)
{
    // Quotes are dropped from the argument but protect what they enclose: "/", ";" and "}" are
    // plain characters between them. A line break ends the statement even there, with a different
    // error.
    bool quoted = false;
    for (;;) {
        const char16_t c = m_frame.currentUnicode();
        const bool statementEnd = c == 0 || c == u'\n'
                                  || (!quoted && (c == u';' || (c == u'}' && m_frame.openBlocks() > 0)));
        if (statementEnd)
            return m_frame.error(quoted ? QRError::UnexpectedEndInString : QRError::SlashExpected);
        if (c == u'"') {
            quoted = !quoted;
            m_frame.advance(1);
        } else if (c == u'/' && !quoted) {
            m_frame.advance(1);
            return true;
        } else if (c == u'$' || c == u'%') {
            // The value goes straight into argument and not back through this loop, so a "/" or
            // ";" inside it does not end the argument.
            if (!(c == u'$' ? m_parser.parseIdentifier(m_frame, argument) : m_parser.parseVariable(m_frame, argument)))
                return false;
        } else if (c == u'@' && (m_frame.peek(1) == u'$' || m_frame.peek(1) == u'%')) {
            m_frame.advance(1);
        } else if (c == u'\\' && m_frame.peek(1) == u'\n') {
            // A backslash at the end of a line continues the argument on the next one, without the
            // line break and the blanks that follow it.
            m_frame.advance(2);
            while (isBlank(m_frame.current()))
                m_frame.advance(1);
        } else if (c == u'\\' && !m_frame.peek(1).isNull()) {
            // Both characters are taken together, so the second has no effect here: "\/" does not
            // end the argument, "\"" does not open a quote and "\$" starts no substitution.
            argument += QChar(c);
            argument += m_frame.peek(1);
            m_frame.advance(2);
        } else {
            argument += QChar(c);
            m_frame.advance(1);
        }
    }
}

namespace {

// Character i of from becomes character i of to, one pair after the other over the text as the
// earlier pairs left it; characters are Unicode code points.
QString transliterate(const QString& value, const QString& from, const QString& to)
{
    // Code points are used so that a character stored as a surrogate pair counts as one and the
    // two lists stay aligned.
    const QList<uint> source = from.toUcs4();
    const QList<uint> target = to.toUcs4();
    QList<uint> text = value.toUcs4();
    // Surplus characters on the longer side are ignored: from "abc" to "xy" leaves each "c" as it
    // is.
    const qsizetype pairs = qMin(source.size(), target.size());
    for (qsizetype i = 0; i < pairs; ++i) {
        // Pairs can chain: with from "ab" and to "bc", the first pair turns "a" into "b" and the
        // second turns that into "c", so "ab" ends as "cc".
        for (uint& c : text) {
            if (c == source[i])
                c = target[i];
        }
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(text.constData()), text.size());
}

} // namespace

// Returns whether the value changed; false is not an error. An empty value is left alone, so a
// pattern that matches empty text does not fill it. regex is null for 't', which returns before it
// is used.
bool QRUserParserOperators::manipulate(QString& value, QChar operation, const QString& first,
                                       const QString& second, const QString& flags,
                                       const QRRegexSubstitution* regex)
{
    if (value.isEmpty())
        return false;
    if (operation == u't') {
        if (first.isEmpty() || second.isEmpty())
            return false;
        const QString changed = transliterate(value, first, second);
        if (changed == value)
            return false;
        value = changed;
        return true;
    }
    bool changed = false;
    value = regex->substitute(value, second, flags.contains(u'g'), &changed);
    return changed;
}

bool QRUserParserOperators::executeOperatorSelfStringManipulate(QChar operation, const QString& first,
                                                                const QString& second, const QString& flags)
{
    m_frame.enterContext(QStringLiteral("executeOperatorSelfStringManipulate (=~)"));
    const QRDataType::Kind kind = m_target.kind;
    const bool single = kind == QRDataType::Scalar || kind == QRDataType::DictionaryEntry
                        || kind == QRDataType::ArrayElement;
    if (!single && kind != QRDataType::Dictionary && kind != QRDataType::Array)
        return m_frame.error(QRError::InvalidLeftOperand);
    // Built before any value is touched, so an invalid pattern leaves the target as it was. The
    // flags are looked up by letter, so "gi" and "ig" mean the same.
    std::unique_ptr<QRRegexSubstitution> regex;
    if (operation == u's') {
        regex = std::make_unique<QRRegexSubstitution>(first, flags.contains(u'i'), !flags.contains(u'w'));
        if (!regex->isValid())
            return m_frame.error(QRError::InvalidParameter,
                                 QStringLiteral("regular expression '%1': %2").arg(first, regex->errorText()));
    }
    QRDataContainer& store = *m_target.container;
    if (single) {
        QString value = currentValue().value_or(QString());
        // storeValue is called only for a changed value, and false comes back only when storing
        // fails. A substitution that deletes all the text leaves an empty value, not a removed
        // one.
        if (manipulate(value, operation, first, second, flags, regex.get()) && !storeValue(value, false))
            return false;
    } else if (kind == QRDataType::Dictionary) {
        if (auto dict = store.dictionaryWithName(m_target.name)) {
            bool any = false;
            // The "|=" calls manipulate for each entry; a short-circuiting "||" would stop
            // changing entries after the first hit.
            for (auto it = dict->begin(); it != dict->end(); ++it)
                any |= manipulate(it.value(), operation, first, second, flags, regex.get());
            if (any)
                store.addDictionary(m_target.name, *dict);
        }
    } else if (auto array = store.arrayWithName(m_target.name)) {
        bool any = false;
        for (QString& element : *array)
            any |= manipulate(element, operation, first, second, flags, regex.get());
        // Without a change the array is not written back.
        if (any)
            store.addArray(m_target.name, *array);
    }
    return m_frame.leaveContext();
}
