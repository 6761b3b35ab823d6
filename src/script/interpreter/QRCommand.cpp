// The execution frame: cursor moves, parameters, list results, errors and warnings.
#include "QRCommand.h"
#include "QRContext.h"
#include "QRError.h"
#include "QRStackGuard.h"
#include "QRUserParser.h"
#include "TextCodec.h"

namespace {
// Keeps the state of one running script frame: a cursor over the frame's own copy of the text, its
// parameters, switches and locals, and one state value that steers control flow. That state also
// selects where a list result goes: an assignment is switched on, the list function begins and
// adds values, the caller takes the collected list and then switches the assignment off. Errors
// share the same state value, and the first one recorded stays. Null texts are stored as
// EmptyText, so null can keep meaning "never set".
const QString EmptyText = QStringLiteral("");

// A line feed is not a blank, which keeps skipSpace on the current line unless a backslash comes
// before the line feed.
bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }
} // namespace

// m_limit reads m_text, so m_text must stay declared before it. The depth is one more than the
// parent's and the typed-by-user mark is inherited, but the locals are a new store. The encoding
// does not come from the context here; setContext does that.
QRCommand::QRCommand(const QString& text, QRCommand* parent, QRContext* context)
    : m_text(text)
    , m_limit(m_text.size())
    , m_parent(parent)
    , m_depth(parent ? parent->m_depth + 1 : 0)
    , m_typedByUser(parent && parent->m_typedByUser)
    , m_context(context)
    , m_textEncoding(TextCodec::MacOSRoman)
    , m_locals(std::make_shared<QRDataContainer>())
{
    // A QString's data is always followed by a zero character, so the cursor may rest on the end.
    m_data = m_text.constData();
}

QRCommand::~QRCommand() = default;

// --- Cursor ------------------------------------------------------------------------------------

QChar QRCommand::nextChar()
{
    advance(1);
    return current();
}

QChar QRCommand::previousChar()
{
    // The cursor is clamped, so at the start of the text it stays there and the first character is
    // returned again.
    advance(-1);
    return current();
}

void QRCommand::skipSpace()
{
    for (;;) {
        const QChar c = current();
        if (isBlank(c)) {
            ++m_pos;
        } else if (c == u'\\' && (peek() == u'\n' || isBlank(peek()))) {
            // Passes the backslash and the character after it together, which lets a statement go
            // on over a line break.
            m_pos += 2;
        } else {
            return;
        }
    }
}

void QRCommand::skipWhiteSpace()
{
    for (;;) {
        const QChar c = current();
        const char16_t u = c.unicode();
        if (u == u' ' || u == u'\n' || u == u'\t' || u == u'\r') {
            ++m_pos;
        } else if (u == u'\\') {
            // At the end of the text or the scan limit peek gives a NUL, which is no space, so a
            // last backslash is left in place.
            if (!peek().isSpace())
                return;
            m_pos += 2;
        } else if (u > u' ' && u != 0x85 && u != 0xA0 && u < 0x1680) {
            // A shortcut for ordinary characters: between the blank and U+1680 only 0x85 and 0xA0
            // are white space, so the rest need no Unicode lookup.
            return;
        } else if (c.isSpace()) {
            ++m_pos;
        } else {
            // Reached at the end too, where current() is a NUL; this is what ends the loop there.
            return;
        }
    }
}

int QRCommand::lineOfCursor() const
{
    // Counts the line feeds before the cursor, so a cursor on a line feed still belongs to the
    // line it ends.
    return int(QStringView(m_text).left(m_pos).count(u'\n')) + 1;
}

int QRCommand::columnOfCursor() const
{
    // Position 0 is handled apart because lastIndexOf would take -1 as "from the last character".
    // In "ab\ncd" with the cursor at 4, the line feed at 2 puts the line start at 3 and the column
    // at 1.
    const qsizetype lineStart = m_pos == 0 ? 0 : m_text.lastIndexOf(u'\n', m_pos - 1) + 1;
    return int(m_pos - lineStart);
}

// --- Context -----------------------------------------------------------------------------------

void QRCommand::setContext(QRContext* context)
{
    m_context = context;
    m_textEncoding = context ? context->textEncoding() : quint32(TextCodec::ISOLatin1);
}

// --- Parameters --------------------------------------------------------------------------------

void QRCommand::setParamsList(const QStringList& params)
{
    m_params = params;
    // Set for an empty list too, so "called with no parameters" differs from "no parameters were
    // set".
    m_hasParams = true;
}

void QRCommand::getParamCount(QString& buffer) const
{
    buffer += QString::number(m_params.size());
}

void QRCommand::getSingleParam(qsizetype index, QString& buffer) const
{
    if (index >= 0 && index < m_params.size())
        buffer += m_params.at(index);
}

void QRCommand::getParam(qsizetype from, qsizetype to, QString& buffer) const
{
    const qsizetype count = m_params.size();
    if (from < 0 || from >= count)
        return;
    // With four parameters, 1 to -1 gives indexes 1 to 3, and 1 to 9 is cut to the same range.
    const qsizetype last = (to >= from) ? qMin(to, count - 1) : count - 1;
    for (qsizetype i = from; i <= last; ++i) {
        if (i > from)
            buffer += u' ';
        buffer += m_params.at(i);
    }
}

// --- Return value and list results -------------------------------------------------------------

void QRCommand::setReturnBuffer(const QString& value)
{
    m_returnBuffer = value.isNull() ? EmptyText : value;
}

void QRCommand::beginListArrayOrDictionaryReturnIdentifier()
{
    // A parameter list takes precedence over an assignment, so the state and the local store are
    // left alone.
    if (m_returnParameterList)
        return;
    if (m_state == StateArrayAssignment || m_state == StateArrayList) {
        // Starts with an empty array, and the change of state is what sends later values into it.
        // In a plain running state nothing is prepared and the values become comma-separated text.
        m_locals->addArray(ListResultName, {});
        m_state = StateArrayList;
    } else if (m_state == StateDictionaryAssignment || m_state == StateDictionaryList) {
        m_locals->addDictionary(ListResultName, {});
        m_state = StateDictionaryList;
    }
}

void QRCommand::addListArrayOrDictionaryReturnValue(quint32 index, const QString& value, QString& buffer)
{
    if (m_returnParameterList) {
        if (index == 0) {
            buffer += value;
        } else {
            // Each new value pushes the one before it out of buffer: after "a", "b", "c" the list
            // holds "a" and "b", and buffer holds "c", which the caller still has to append.
            m_returnParameterList->append(buffer);
            buffer = value;
        }
    } else if (m_state == StateArrayList) {
        m_locals->insertValue(value, index, ListResultName);
    } else if (m_state == StateDictionaryList) {
        // Dictionary keys are the indexes as decimal text: "0", "1" and so on.
        m_locals->setValueForKey(value, QString::number(index), ListResultName);
    } else {
        if (index > 0)
            buffer += u',';
        buffer += value;
    }
}

void QRCommand::setParsingArrayAssignment(bool on)
{
    // Switching on overwrites the state. Switching off acts only in the two array states, so an
    // error, halt or return that came up in between is kept.
    if (on) {
        m_state = StateArrayAssignment;
    } else if (m_state == StateArrayAssignment || m_state == StateArrayList) {
        m_locals->removeArray(ListResultName);
        m_state = StateRunning;
    }
}

void QRCommand::setParsingDictionaryAssignment(bool on)
{
    if (on) {
        m_state = StateDictionaryAssignment;
    } else if (m_state == StateDictionaryAssignment || m_state == StateDictionaryList) {
        m_locals->removeDictionary(ListResultName);
        m_state = StateRunning;
    }
}

std::optional<QRDataContainer::Array> QRCommand::arrayReturn()
{
    // The state stays StateArrayList after the list is taken; setParsingArrayAssignment(false) is
    // what brings the frame back to running.
    if (m_state != StateArrayList)
        return std::nullopt;
    auto array = m_locals->arrayWithName(ListResultName);
    m_locals->removeArray(ListResultName);
    return array;
}

std::optional<QRDataContainer::Dictionary> QRCommand::dictionaryReturn()
{
    if (m_state != StateDictionaryList)
        return std::nullopt;
    auto dict = m_locals->dictionaryWithName(ListResultName);
    m_locals->removeDictionary(ListResultName);
    return dict;
}

// --- Switches ----------------------------------------------------------------------------------

void QRCommand::addSwitch(const QString& name, const QString& value)
{
    // Names are upper-cased here and in both lookups, so case does not matter; a repeated switch
    // keeps its last value.
    m_switches.insert(name.toUpper(), value.isNull() ? EmptyText : value);
}

bool QRCommand::hasSwitch(const QString& name) const
{
    return !m_switches.isEmpty() && m_switches.contains(name.toUpper());
}

std::optional<QString> QRCommand::switchWithName(const QString& name) const
{
    if (m_switches.isEmpty())
        return std::nullopt;
    auto it = m_switches.constFind(name.toUpper());
    if (it == m_switches.constEnd())
        return std::nullopt;
    return *it;
}

// --- Errors and warnings -----------------------------------------------------------------------

bool QRCommand::error(int code)
{
    return error(code, QString());
}

bool QRCommand::error(int code, const QString& detail)
{
    // Returns false here as well, so a caller can write "return error(...)" whether or not the
    // code was recorded.
    if (m_state == StateError || !QRError::isValid(code) || code == QRError::Success)
        return false;
    m_state = StateError;
    m_error = code;
    m_errorDetail = detail.isNull() ? EmptyText : detail;
    return false;
}

bool QRCommand::warning(const QString& message)
{
    if (m_noErrorMessages)
        return true;
    const QString where = m_contextStack.empty() ? QStringLiteral("Unknown") : m_contextStack.back();
    // Both texts go into one arg call, so a "%2" inside the context name is not replaced by the
    // message.
    QRUserParser::sharedUserParser()->displayLine(
        QStringLiteral("[parser warning in '%1'] : %2").arg(where, message), {}, context());
    return true;
}

// Returns true, as leaveContext does. It removes the innermost name, so a caller must not remove
// the same name again.
bool QRCommand::noIRCConnectionConnected()
{
    warning(QStringLiteral("You are not on an IRC Server!"));
    return leaveContext();
}

bool QRCommand::notValidContext()
{
    warning(QStringLiteral("Invalid irc connection"));
    return leaveContext();
}

bool QRCommand::enterNesting()
{
    // Checks the count and the real stack, as few but large levels can use the stack up first. A
    // refused level is not counted, so it must not be matched by leaveNesting.
    if (m_nesting >= MaxNesting || QRStackGuard::nearLimit())
        return error(QRError::RecursionTooDeep);
    ++m_nesting;
    return true;
}

// --- Local variables ---------------------------------------------------------------------------

void QRCommand::setDataContainer(const QRDataContainer& store)
{
    // Copies the values, so later changes on either side stay apart, unlike with
    // shareDataContainer.
    m_locals = std::make_shared<QRDataContainer>(store);
}

void QRCommand::shareDataContainer(QRDataContainerPtr store)
{
    // A null store is ignored and the present one kept, so m_locals is never null; the list
    // functions use it without a check.
    if (store)
        m_locals = std::move(store);
}
