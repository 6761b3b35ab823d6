#pragma once
// One execution frame of the script language: the script text with a cursor into it, the parent
// frame, the positional parameters, the local variables, the switches of the running statement,
// the return value, the run state, the first error with its detail, and the stack of context names
// that the error report prints. A frame belongs to the one thread that runs it; only its local store
// (shared_ptr, itself locked) may be shared with other frames.
#include "QRContext.h"
#include "QRDataContainer.h"
#include "QRError.h"
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>


class QRCommand {
public:
    enum State : quint8 {
        StateError = 0,
        StateRunning = 1,
        StateHalt = 2,
        StateReturn = 3,
        StateBreak = 4,
        StateDictionaryAssignment = 5,
        StateDictionaryList = 6,
        StateArrayAssignment = 7,
        StateArrayList = 8,
    };
    // Frames deeper than this (aliases calling aliases, nested $ blocks and handlers) stop with
    // "Recursion to deep"; blocks and parentheses nested deeper than MaxNesting inside one frame too.
    // Both keep a runaway script inside a connection thread's stack.
    static constexpr int MaxDepth = 64;
    static constexpr int MaxNesting = 128;
    // The name of the hidden local array or dictionary that collects a list result.
    static inline const QString ListResultName = QStringLiteral(";");

    QRCommand(const QString& text, QRCommand* parent, QRContext* context);
    ~QRCommand();
    QRCommand(const QRCommand&) = delete;
    QRCommand& operator=(const QRCommand&) = delete;

    // --- Text and cursor ------------------------------------------------------------------------
    // The text is never changed; the cursor is an index into it, in UTF-16 code units.
    const QString& commandBuffer() const { return m_text; }
    const QChar* ptr() const { return m_data; }
    qsizetype parserPtr() const { return m_pos; }
    void setParserPtr(qsizetype pos) { m_pos = pos < 0 ? 0 : (pos > m_text.size() ? m_text.size() : pos); }
    // The character under the cursor; QChar(0) at the end, at the scan limit and at a NUL.
    QChar current() const { return m_pos < m_limit ? m_data[m_pos] : QChar(); }
    char16_t currentUnicode() const { return m_pos < m_limit ? m_data[m_pos].unicode() : u'\0'; }
    // The character offset characters after the cursor, QChar(0) past the end or the limit.
    QChar peek(qsizetype offset = 1) const
    {
        const qsizetype at = m_pos + offset;
        return (at >= 0 && at < m_limit) ? m_data[at] : QChar();
    }
    // True at the end of the text (or the scan limit) or on a NUL character, which ends every scan.
    bool atEnd() const { return currentUnicode() == 0; }
    // True only at the end of the text itself (not at a NUL).
    bool atTextEnd() const { return m_pos >= m_text.size(); }
    // Makes the text end at limit for the scanners (FOR reads its condition and step this way);
    // returns the previous limit for restoreScanLimit.
    qsizetype setScanLimit(qsizetype limit)
    {
        const qsizetype previous = m_limit;
        m_limit = qBound(qsizetype(0), limit, m_text.size());
        return previous;
    }
    void restoreScanLimit(qsizetype previous) { m_limit = previous; }
    qsizetype scanLimit() const { return m_limit; }

    // Braced blocks open in this frame (run or passed over): inside one an unquoted "}" ends the
    // statement before it.
    int openBlocks() const { return m_openBlocks; }
    void enterBlock() { ++m_openBlocks; }
    void leaveBlock() { --m_openBlocks; }
    void advance(qsizetype count = 1) { setParserPtr(m_pos + count); }
    // Where the statement being run begins (its command word); -1 before the first.
    qsizetype statementStart() const { return m_statementStart; }
    void setStatementStart(qsizetype start) { m_statementStart = start; }
    // Whether the text at the cursor, within the scan limit, begins with keyword (any case).
    bool startsWithKeyword(QStringView keyword) const
    {
        return m_pos + keyword.size() <= m_limit
            && QStringView(m_data + m_pos, keyword.size()).compare(keyword, Qt::CaseInsensitive) == 0;
    }
    // Walks the braced block the cursor stands on ("{"): element runs with the cursor on each
    // element's first character (white space passed) until the closing "}", which is passed too.
    // False when the nesting is too deep, the block never closes ("Missing closing brace") or an
    // element returns false; the nesting and the open-block count are restored either way.
    template <typename Element>
    bool walkBlock(Element&& element)
    {
        if (!enterNesting())
            return false;
        advance(1); // "{"
        enterBlock();
        bool ok = true;
        for (;;) {
            skipWhiteSpace();
            if (atEnd()) {
                ok = error(QRError::MissingClosingBrace);
                break;
            }
            if (current() == u'}') {
                advance(1);
                break;
            }
            if (!element()) {
                ok = false;
                break;
            }
        }
        leaveBlock();
        leaveNesting();
        return ok;
    }
    QChar nextChar();
    QChar previousChar();
    // Blanks and tabs, and a backslash before a line feed, blank or tab.
    void skipSpace();
    // Every white-space character, and a backslash before one.
    void skipWhiteSpace();
    // 1-based line and 0-based column (characters) of the cursor.
    int lineOfCursor() const;
    int columnOfCursor() const;

    // --- Parent, context and encoding -----------------------------------------------------------
    QRCommand* parent() const { return m_parent; }
    // Number of ancestors: 0 for a top-level frame.
    int depth() const { return m_depth; }
    // Whether this frame runs a line the user typed, or an alias or block such a line called.
    bool typedByUser() const { return m_typedByUser; }
    void setTypedByUser() { m_typedByUser = true; }
    QRContext* context() const { return m_context.data(); }
    // Replaces the context and takes its text encoding (ISO Latin-1 without one).
    void setContext(QRContext* context);
    quint32 textEncoding() const { return m_textEncoding; }
    void setTextEncoding(quint32 encoding) { m_textEncoding = encoding; }

    // --- Positional parameters ------------------------------------------------------------------
    void setParamsList(const QStringList& params);
    const QStringList& paramsList() const { return m_params; }
    bool hasParams() const { return m_hasParams; }
    void getParamCount(QString& buffer) const;
    void getSingleParam(qsizetype index, QString& buffer) const;
    // Parameters from..to joined by blanks; to below from (-1) means up to the last.
    void getParam(qsizetype from, qsizetype to, QString& buffer) const;

    // --- Return value ---------------------------------------------------------------------------
    void setReturnBuffer(const QString& value);
    // The return value; a null QString when never set.
    QString returnBuffer() const { return m_returnBuffer; }
    // When set, a list-valued function delivers its elements into it as separate parameters.
    void setReturnParameterList(QStringList* list) { m_returnParameterList = list; }
    QStringList* returnParameterList() const { return m_returnParameterList; }

    // --- List results ---------------------------------------------------------------------------
    void beginListArrayOrDictionaryReturnIdentifier();
    void addListArrayOrDictionaryReturnValue(quint32 index, const QString& value, QString& buffer);
    void setParsingArrayAssignment(bool on);
    void setParsingDictionaryAssignment(bool on);
    // The collected list, taken out of the local store (nullopt unless a list result was begun).
    std::optional<QRDataContainer::Array> arrayReturn();
    std::optional<QRDataContainer::Dictionary> dictionaryReturn();

    // --- Control flow ---------------------------------------------------------------------------
    State state() const { return m_state; }
    void setBreakEncountered() { m_state = StateBreak; }
    void setReturnEncountered() { m_state = StateReturn; }
    void setHaltEncountered() { m_state = StateHalt; }
    // Back to running (a loop that honoured a BREAK).
    void setBreakHandled() { m_state = StateRunning; }
    bool breakEncountered() const { return m_state == StateBreak; }
    bool returnEncountered() const { return m_state == StateReturn; }
    bool haltEncountered() const { return m_state == StateHalt; }

    // --- Switches of the running statement (names upper-cased) ----------------------------------
    void clearSwitches() { if (!m_switches.isEmpty()) m_switches.clear(); }
    void addSwitch(const QString& name, const QString& value);
    bool hasSwitch(const QString& name) const;
    std::optional<QString> switchWithName(const QString& name) const;
    const QHash<QString, QString>& switches() const { return m_switches; }

    // --- Errors and warnings --------------------------------------------------------------------
    // Records the error and returns false. The first error of a frame wins: a later call keeps it.
    bool error(int code);
    bool error(int code, const QString& detail);
    bool hasError() const { return m_state == StateError; }
    int errorCode() const { return m_error; }
    const QString& errorDetail() const { return m_errorDetail; }
    // Shows "[parser warning in '<context>'] : <message>" in the frame's context unless warnings
    // are off; returns true (a warning never stops the script).
    bool warning(const QString& message);
    void setNoErrorMessages() { m_noErrorMessages = true; }
    bool noErrorMessages() const { return m_noErrorMessages; }
    // The standard warnings of handlers that find no usable connection; both leave the context.
    bool noIRCConnectionConnected();
    bool notValidContext();

    // --- Context-name stack ---------------------------------------------------------------------
    void enterContext(const QString& name) { m_contextStack.push_back(name); }
    bool leaveContext()
    {
        if (!m_contextStack.empty())
            m_contextStack.pop_back();
        return true;
    }
    // The names, outermost first.
    QStringList contextStack() const { return QStringList(m_contextStack.begin(), m_contextStack.end()); }
    qsizetype contextStackCount() const { return qsizetype(m_contextStack.size()); }
    // The innermost name; empty when there is none.
    QString currentContextName() const { return m_contextStack.empty() ? QString() : m_contextStack.back(); }
    // Drops the names above size (a loop that handled a BREAK restores its own depth).
    void truncateContextStack(qsizetype size)
    {
        if (size >= 0 && size_t(size) < m_contextStack.size())
            m_contextStack.resize(size_t(size));
    }

    // --- Nesting guard of blocks and parentheses inside this frame -----------------------------
    // False (with "Recursion to deep" recorded) past MaxNesting; every true needs leaveNesting().
    bool enterNesting();
    void leaveNesting() { --m_nesting; }

    // --- Local variables ------------------------------------------------------------------------
    const QRDataContainerPtr& dataContainer() const { return m_locals; }
    // Takes a copy of store as this frame's locals.
    void setDataContainer(const QRDataContainer& store);
    // Uses store itself as this frame's locals (EVAL shares its caller's).
    void shareDataContainer(QRDataContainerPtr store);

private:
    QString m_text;
    const QChar* m_data;
    qsizetype m_pos = 0;
    qsizetype m_limit;
    qsizetype m_statementStart = -1;
    int m_openBlocks = 0;
    QRCommand* m_parent;
    int m_depth;
    bool m_typedByUser;
    int m_nesting = 0;
    QPointer<QRContext> m_context;
    quint32 m_textEncoding;
    QStringList m_params;
    bool m_hasParams = false;
    QStringList* m_returnParameterList = nullptr;
    std::vector<QString> m_contextStack;
    QHash<QString, QString> m_switches;
    QString m_returnBuffer;
    QRDataContainerPtr m_locals;
    State m_state = StateRunning;
    bool m_noErrorMessages = false;
    int m_error = 0;
    QString m_errorDetail;
};
