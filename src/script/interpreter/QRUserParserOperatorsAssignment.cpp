// The assignment operator "=": text into a scalar, entry or element; a text, a list or another
// variable's keys, elements or values into a whole dictionary or array. A function on the right
// runs once: when it does not deliver a list, the text it gave is the start of the assigned text.
#include "QRCommand.h"
#include "QRError.h"
#include "QRScriptChars.h"
#include "QRUserParser.h"
#include "QRUserParserOperators.h"

using namespace QRScriptChars;

// Carries out "=" by one of three routes, chosen from the kind of target and the first character
// after the blanks. A whole dictionary or array followed by "%" or "$" tries to take over a list,
// an array followed by "(" reads a list written out in the statement, and anything else is
// evaluated as text. When the first route finds no list, the value it has read becomes the start
// of the text for assignText. On all three routes, an empty result removes the target instead of
// storing it empty.
bool QRUserParserOperators::parseOperatorAssignment()
{
    m_frame.enterContext(QStringLiteral("parseOperatorAssignment"));
    while (isBlank(m_frame.current()))
        m_frame.advance(1);
    const QRDataType::Kind kind = m_target.kind;
    const QChar c = m_frame.current();
    QString text;
    if ((kind == QRDataType::Dictionary || kind == QRDataType::Array) && (c == u'%' || c == u'$')) {
        bool done = false;
        QString head;
        if (!assignListSource(done, head))
            return false;
        if (done)
            return m_frame.leaveContext();
        // The rest of the statement follows the value already read, one blank between them.
        const bool blank = isBlank(m_frame.current());
        // The blank is noted before parseCmdFinalPart moves the cursor. With "x" in %b, "%b c"
        // gives head "x" and rest "c", joined to "x c", while "%b,c" gives "x,c".
        QString rest;
        if (!m_parser.parseCmdFinalPart(m_frame, rest))
            return false;
        text = head;
        if (blank && !rest.isEmpty() && !head.isEmpty())
            text += u' ';
        text += rest;
    } else if (kind == QRDataType::Array && c == u'(') {
        if (!assignArrayList())
            return false;
        return m_frame.leaveContext();
    } else if (!m_parser.parseCmdFinalPart(m_frame, text)) {
        return false;
    }
    if (!assignText(text))
        return false;
    return m_frame.leaveContext();
}

// Moves the cursor past blanks even when the answer is false. A "}" ends the statement only inside
// an open block; elsewhere it is ordinary text.
bool QRUserParserOperators::atStatementEnd()
{
    while (isBlank(m_frame.current()))
        m_frame.advance(1);
    const QChar c = m_frame.current();
    return m_frame.atEnd() || c == u'\n' || c == u';' || (c == u'}' && m_frame.openBlocks() > 0);
}

bool QRUserParserOperators::assignListSource(bool& done, QString& head)
{
    const bool dictionary = m_target.kind == QRDataType::Dictionary;
    if (m_frame.current() == u'%') {
        QRDataType source;
        if (!m_parser.lookupDataType(m_frame, source))
            return false;
        const bool list = source.kind == QRDataType::DictionaryKeys || source.kind == QRDataType::Dictionary
                          || source.kind == QRDataType::Array;
        // A list is copied as a list only when nothing follows it. With more text behind it, the
        // variable is turned into text and the assignment goes on as a text assignment.
        if (list && atStatementEnd()) {
            QString ignored;
            // The list is already installed at this point; the call just moves the cursor over the
            // end of the statement, and its text is dropped.
            if (!copyListFrom(source) || !m_parser.parseCmdFinalPart(m_frame, ignored))
                return false;
            done = true;
            return true;
        }
        m_parser.appendVariableValue(source, head, true);
        return true;
    }
    // The flag tells the called function that a list is wanted. It is lowered again before ok is
    // tested, so a failed call does not leave it set on the frame for later statements.
    dictionary ? m_frame.setParsingDictionaryAssignment(true) : m_frame.setParsingArrayAssignment(true);
    const bool ok = m_parser.parseIdentifier(m_frame, head);
    if (ok)
        done = installList(dictionary);
    dictionary ? m_frame.setParsingDictionaryAssignment(false) : m_frame.setParsingArrayAssignment(false);
    if (!ok)
        return false;
    if (done) {
        QString ignored;
        return m_parser.parseCmdFinalPart(m_frame, ignored);
    }
    return true;
}

// False means that the function delivered no list, which is not an error: the caller then uses the
// text in head. A list that was delivered but is empty removes the target.
bool QRUserParserOperators::installList(bool dictionary)
{
    QRDataContainer& store = *m_target.container;
    if (dictionary) {
        std::optional<QRDataContainer::Dictionary> dict = m_frame.dictionaryReturn();
        if (!dict)
            return false;
        dict->isEmpty() ? store.removeDictionary(m_target.name) : store.addDictionary(m_target.name, *dict);
        return true;
    }
    std::optional<QRDataContainer::Array> array = m_frame.arrayReturn();
    if (!array)
        return false;
    array->isEmpty() ? store.removeArray(m_target.name) : store.addArray(m_target.name, *array);
    return true;
}

bool QRUserParserOperators::copyListFrom(const QRDataType& source)
{
    QRDataContainer& store = *m_target.container;
    // The name alone is not enough, because a dictionary and an array may share it. The early
    // returns below also compare the kind, so copying array x into dictionary x still does its
    // work, while a variable assigned to itself is left untouched.
    const bool same = source.container == m_target.container && source.name == m_target.name;
    QStringList items; // keys, elements or values of the source, in its enumeration order
    QRDataContainer::Dictionary copy;
    bool missing = false;
    if (source.kind == QRDataType::Array) {
        const auto array = source.container->arrayWithName(source.name);
        missing = !array;
        if (array)
            items = *array;
        if (same && m_target.kind == QRDataType::Array)
            return true;
    } else {
        const auto dict = source.container->dictionaryWithName(source.name);
        missing = !dict;
        if (same && m_target.kind == QRDataType::Dictionary)
            return true;
        if (dict) {
            // For the source {a: 1, b: 2} an array target receives [a, b] from the keys or [1, 2]
            // from the values. The copy with its keys is needed just for a dictionary target.
            items = source.kind == QRDataType::DictionaryKeys ? dict->keys() : dict->values();
            if (source.kind == QRDataType::Dictionary)
                copy = *dict;
        }
    }
    if (m_target.kind == QRDataType::Dictionary) {
        // Plain items have no keys of their own, so their positions serve: [x, y] becomes {0: x,
        // 1: y}.
        if (source.kind != QRDataType::Dictionary) {
            for (qsizetype i = 0; i < items.size(); ++i)
                copy.insert(QString::number(i), items.at(i));
        }
        missing || copy.isEmpty() ? store.removeDictionary(m_target.name) : store.addDictionary(m_target.name, copy);
        return true;
    }
    // Tested before the store is written, so a list that is too long leaves the target as it was.
    // Exactly MaxArraySize items are still accepted.
    if (items.size() > QRDataContainer::MaxArraySize)
        return m_frame.error(QRError::InvalidArrayIndex, QString::number(items.size()));
    missing || items.isEmpty() ? store.removeArray(m_target.name) : store.addArray(m_target.name, items);
    return true;
}

// Reads "(a, b)" with the same code as the parameters of a function call. The rest of the
// statement is evaluated and its text dropped before the array is replaced, so an error there
// leaves the old elements in place.
bool QRUserParserOperators::assignArrayList()
{
    QStringList list;
    if (!m_parser.extractFunctionParameters(m_frame, list))
        return false;
    QString ignored;
    if (!m_parser.parseCmdFinalPart(m_frame, ignored))
        return false;
    QRDataContainer& store = *m_target.container;
    if (list.size() > QRDataContainer::MaxArraySize)
        return m_frame.error(QRError::InvalidArrayIndex, QString::number(list.size()));
    list.isEmpty() ? store.removeArray(m_target.name) : store.addArray(m_target.name, list);
    return true;
}

bool QRUserParserOperators::assignText(const QString& text)
{
    QRDataContainer& store = *m_target.container;
    switch (m_target.kind) {
    case QRDataType::Scalar:
    case QRDataType::DictionaryEntry:
    case QRDataType::ArrayElement:
        return storeValue(text, true);
    // A text says nothing about keys, so it overwrites the value of each existing entry: {a: 1, b:
    // 2} assigned "z" becomes {a: z, b: z}. A dictionary without entries gains none.
    case QRDataType::Dictionary:
        if (text.isEmpty()) {
            store.removeDictionary(m_target.name);
        } else if (auto dict = store.dictionaryWithName(m_target.name)) {
            for (auto it = dict->begin(); it != dict->end(); ++it)
                it.value() = text;
            store.addDictionary(m_target.name, *dict);
        }
        return true;
    case QRDataType::Array:
        if (text.isEmpty()) {
            store.removeArray(m_target.name);
        } else {
            // Unlike a dictionary, an empty or missing array gets one element holding the text.
            // Otherwise the size stays and each element is replaced: [p, q] assigned "z" becomes
            // [z, z].
            auto array = store.arrayWithName(m_target.name).value_or(QRDataContainer::Array());
            if (array.isEmpty())
                array.append(text);
            else
                array.fill(text);
            store.addArray(m_target.name, array);
        }
        return true;
    default:
        return m_frame.error(QRError::InvalidLeftOperand);
    }
}
