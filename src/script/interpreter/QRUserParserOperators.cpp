// Dispatch of the assignment operators, the append operators, and storing into the target.
#include "QRUserParserOperators.h"

#include "QRCommand.h"
#include "QRError.h"
#include "QRUserParser.h"

// Runs one assignment statement on a variable, then checks that the stored text has not grown past
// its bound. A QRUserParserOperators object is built for the statement; it picks the operator from
// the character at the cursor and the one after it, and hands over to the "=", "=~", append or
// numeric code. Values are read and written by name through m_target.container, so an operator
// sees what the right side changed in the store. tidyPrepared comes last, after a successful
// operator, and takes away empties that were created just for this statement.
bool QRUserParser::parseOperator(QRCommand& frame, QRDataType& target)
{
    const qint64 heldBefore = QRDataContainer::heldCharacters();
    if (!QRUserParserOperators(*this, frame, target).parseOperator())
        return false;
    const qint64 held = QRDataContainer::heldCharacters();
    // Both tests are needed: a statement that frees text while the total is still above the bound
    // goes through, so a script can shrink its variables again. With a bound of 100, going from
    // 120 to 110 passes and going from 110 to 120 stops.
    if (held > QRDataContainer::MaxHeldCharacters && held > heldBefore)
        return stopAtBound(frame, QStringLiteral("its variables passed %1 characters").arg(QRDataContainer::MaxHeldCharacters));
    return true;
}

QRUserParserOperators::QRUserParserOperators(QRUserParser& parser, QRCommand& frame, QRDataType& target)
    : m_parser(parser), m_frame(frame), m_target(target)
{
    // An element target without a value was missing, and its preparation put one empty element at
    // the end of the array. With two elements before, the count is now 3 and m_appendedAt becomes
    // 2, whatever index the statement named. tidyPrepared needs this position to take the element
    // away again.
    if (target.kind == QRDataType::ArrayElement && !target.value && target.container) {
        const qsizetype count = target.container->arrayCount(target.name);
        if (count > 0)
            m_appendedAt = count - 1;
    }
}

namespace {

enum class Op { AppendString, AppendToken, AppendList, Numeric };

struct TwoCharacterOperator {
    char16_t first;
    char16_t second;
    Op op;
    const char* spelling;
};

// No pair occurs twice, so the order of the rows has no effect. No row starts with "=", because
// parseOperator handles that character before it searches here.
constexpr TwoCharacterOperator TwoCharacterOperators[] = {
    {u'+', u'+', Op::Numeric, "++"}, {u'+', u'=', Op::Numeric, "+="}, {u'-', u'-', Op::Numeric, "--"},
    {u'-', u'=', Op::Numeric, "-="}, {u'*', u'=', Op::Numeric, "*="}, {u'/', u'=', Op::Numeric, "/="},
    {u'%', u'=', Op::Numeric, "%="}, {u'&', u'=', Op::Numeric, "&="}, {u'|', u'=', Op::Numeric, "|="},
    {u'.', u'=', Op::AppendString, ".="}, {u'<', u'+', Op::AppendString, "<+"},
    {u'<', u'<', Op::AppendToken, "<<"}, {u'<', u',', Op::AppendList, "<,"},
};

// The detail of an unknown operator: its first character (a blank when that is no operator
// character at all) and the character after it.
QString unknownOperatorDetail(QChar first, QChar second)
{
    static const QString operatorCharacters = QStringLiteral("=+-*/%&|.<>!~^");
    QString detail = QStringLiteral("operator ");
    detail += operatorCharacters.contains(first) && !first.isNull() ? first : QChar(u' ');
    if (!second.isNull())
        detail += second;
    return detail;
}

} // namespace

bool QRUserParserOperators::parseOperator()
{
    m_frame.enterContext(QStringLiteral("parseOperator"));
    // An element past the array limit can never be stored: refused before the right side runs.
    if (m_target.kind == QRDataType::ArrayElement && qsizetype(m_target.index) >= QRDataContainer::MaxArraySize)
        return m_frame.error(QRError::InvalidArrayIndex);
    const QChar first = m_frame.current();
    if (first == u'=') {
        m_frame.advance(1);
        bool ok;
        // The "~" must follow the "=" directly. In "= ~x" the blank makes it a plain assignment of
        // a text that starts with "~".
        if (m_frame.current() == u'~') {
            m_frame.advance(1);
            ok = parseOperatorSelfStringManipulate();
        } else {
            ok = parseOperatorAssignment();
        }
        if (!ok)
            return false;
        // Has to run after the operator has stored its result, since it judges from the store
        // whether the prepared target is still empty.
        tidyPrepared();
        return m_frame.leaveContext();
    }
    const QChar second = m_frame.peek(1);
    for (const TwoCharacterOperator& candidate : TwoCharacterOperators) {
        if (first != candidate.first || second != candidate.second)
            continue;
        m_frame.advance(2);
        QROperatorParseStruct record;
        record.target = &m_target;
        // The right side runs before the target's current value is read. When a function called
        // there changes the target, the append and numeric code work on the changed value. "++"
        // and "--" also consume the rest of the statement here, though their result does not use
        // it.
        if (!m_parser.parseCmdFinalPart(m_frame, record.text))
            return false;
        bool ok;
        switch (candidate.op) {
        case Op::Numeric:
            ok = parseOperatorNumeric(record, candidate.spelling);
            break;
        case Op::AppendString:
            ok = parseOperatorAppend(record, u'.');
            break;
        case Op::AppendToken:
            ok = parseOperatorAppend(record, u' ');
            break;
        default:
            ok = parseOperatorAppend(record, u',');
            break;
        }
        if (!ok)
            return false;
        tidyPrepared();
        return m_frame.leaveContext();
    }
    return m_frame.error(QRError::UnknownOperator, unknownOperatorDetail(first, second));
}

// --- Appends -------------------------------------------------------------------------------------

namespace {

QString appended(const QString& value, const QString& text, QChar kind)
{
    // The separator stands between two values, so an empty value gets none: with ',' the text "b"
    // turns "a" into "a,b" but "" into "b".
    if (kind == u'.' || value.isEmpty())
        return value + text;
    return value + kind + text;
}

const QString& contextNameOfAppend(QChar kind)
{
    // Static because the function returns a reference to one of them; a local string would be gone
    // before the caller could use it.
    static const QString string = QStringLiteral("parseOperatorAppendString (.=)");
    static const QString token = QStringLiteral("parseOperatorAppendToken (<<)");
    static const QString list = QStringLiteral("parseOperatorAppendList (<,)");
    return kind == u'.' ? string : kind == u' ' ? token : list;
}

} // namespace

// Appends to the one value of a scalar, entry or element, or to each value a whole dictionary or
// array already holds. A list without values stays as it is, because there is nothing to append
// to.
bool QRUserParserOperators::parseOperatorAppend(QROperatorParseStruct& record, QChar kind)
{
    m_frame.enterContext(contextNameOfAppend(kind));
    QRDataContainer& store = *m_target.container;
    switch (m_target.kind) {
    case QRDataType::Scalar:
    case QRDataType::DictionaryEntry:
    case QRDataType::ArrayElement: {
        // The length is checked before the store is touched, so a refused text leaves the old
        // value in place. Passing false keeps an empty result stored; tidyPrepared then drops it
        // if the target did not exist before the statement.
        const QString value = appended(currentValue().value_or(QString()), record.text, kind);
        if (!QRUserParser::checkTextLength(m_frame, value) || !storeValue(value, false))
            return false;
        break;
    }
    case QRDataType::Dictionary:
        // An empty text leaves the list alone; without this test "<," would put a trailing comma
        // on each non-empty value. Single values have no such test, so there "a" becomes "a,".
        if (!record.text.isEmpty()) {
            if (auto dict = store.dictionaryWithName(m_target.name)) {
                for (auto it = dict->begin(); it != dict->end(); ++it)
                    it.value() = appended(it.value(), record.text, kind);
                store.addDictionary(m_target.name, *dict);
            }
        }
        break;
    case QRDataType::Array:
        if (!record.text.isEmpty()) {
            // The elements are changed in a copy, which reaches the store through addArray.
            if (auto array = store.arrayWithName(m_target.name)) {
                for (QString& element : *array)
                    element = appended(element, record.text, kind);
                store.addArray(m_target.name, *array);
            }
        }
        break;
    default:
        return m_frame.error(QRError::InvalidLeftOperand);
    }
    return m_frame.leaveContext();
}

// --- The target in the store ---------------------------------------------------------------------

std::optional<QString> QRUserParserOperators::currentValue() const
{
    // Reads the store and not m_target.value, which was filled before the right side ran. A whole
    // dictionary or array has no single value and gives nullopt.
    const QRDataContainer& store = *m_target.container;
    switch (m_target.kind) {
    case QRDataType::Scalar:
        return store.variableWithName(m_target.name);
    case QRDataType::DictionaryEntry:
        return store.valueForKey(m_target.key, m_target.name);
    case QRDataType::ArrayElement:
        return store.valueAtIndex(m_target.index, m_target.name);
    default:
        return std::nullopt;
    }
}

bool QRUserParserOperators::storeValue(const QString& value, bool removeIfEmpty)
{
    QRDataContainer& store = *m_target.container;
    // "=" passes true, so assigning nothing deletes the target. The appends, the numeric operators
    // and "=~" pass false and may leave an empty value behind.
    const bool remove = value.isEmpty() && removeIfEmpty;
    switch (m_target.kind) {
    case QRDataType::Scalar:
        remove ? store.removeVariable(m_target.name) : store.addVariable(m_target.name, value);
        return true;
    case QRDataType::DictionaryEntry:
        remove ? store.removeValueForKey(m_target.key, m_target.name)
               : store.setValueForKey(value, m_target.key, m_target.name);
        return true;
    case QRDataType::ArrayElement:
        if (remove) {
            removeElement(m_target.index);
            return true;
        }
        if (!store.insertValue(value, m_target.index, m_target.name))
            return m_frame.error(QRError::InvalidArrayIndex);
        return true;
    default:
        return true;
    }
}

// Later elements move down by one: removing index 1 from [a, b, c] leaves [a, c]. An index past
// the end, as for an element that was never created, changes nothing.
void QRUserParserOperators::removeElement(quint32 index)
{
    QRDataContainer& store = *m_target.container;
    auto array = store.arrayWithName(m_target.name);
    if (!array || qsizetype(index) >= array->size())
        return;
    array->removeAt(qsizetype(index));
    store.addArray(m_target.name, *array);
}

// Tells new targets from old ones by what m_target recorded: an unset value, dictionaryExists or
// arrayExists. A variable that existed before the statement and is empty now is therefore kept.
void QRUserParserOperators::tidyPrepared()
{
    QRDataContainer& store = *m_target.container;
    switch (m_target.kind) {
    case QRDataType::Scalar:
        if (!m_target.value && store.variableWithName(m_target.name).value_or(QString()).isEmpty())
            store.removeVariable(m_target.name);
        break;
    case QRDataType::DictionaryEntry:
        if (!m_target.value && store.valueForKey(m_target.key, m_target.name).value_or(QString()).isEmpty())
            store.removeValueForKey(m_target.key, m_target.name);
        // The entry has to go first, because the dictionary created for it counts as empty only
        // without it.
        [[fallthrough]];
    case QRDataType::Dictionary:
        if (!m_target.dictionaryExists && store.dictionaryCount(m_target.name) == 0)
            store.removeDictionary(m_target.name);
        break;
    // The count test also prevents a second removal. If the appended element is at 2 and "=" with
    // no text has already removed index 2, the count is 2 and not 3, so the last older element
    // stays.
    case QRDataType::ArrayElement:
        // The empty element the preparation appended goes again unless something was stored in
        // it or past it.
        if (m_appendedAt >= 0 && store.arrayCount(m_target.name) == m_appendedAt + 1
            && store.valueAtIndex(quint32(m_appendedAt), m_target.name).value_or(QString()).isEmpty())
            removeElement(quint32(m_appendedAt));
        [[fallthrough]];
    case QRDataType::Array:
        if (!m_target.arrayExists && store.arrayCount(m_target.name) == 0)
            store.removeArray(m_target.name);
        break;
    default:
        break;
    }
}
