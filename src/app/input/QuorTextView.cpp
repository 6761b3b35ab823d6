/*
 * An input line built on QTextEdit that adds styled typing, a history of sent lines, nick
 * completion and drops of nicks. Key presses pass through event and keyPressEvent, which in
 * send-on-return mode pick out Return, the page keys, Tab and the plain arrows and leave the rest
 * to QTextEdit; in multi-line mode they all go to QTextEdit. Styles are written into the character
 * formats as keys beside what they draw, and the text is read back from those keys. The history
 * position and the Tab cycle are state kept between key presses, so a new key branch must decide
 * whether it ends the cycle.
 */
#include "QuorTextView.h"

#include "PropertyList.h"
#include "QRCompletionWindow.h"
#include "QRInputTextFormat.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

using namespace QRInputTextFormat;

// The MIME format of dragged nicks, whose data is a property list holding an array of them. The
// drag handlers test for it before the ordinary text handling.
const QString QuorTextView::UserTablePboardType = QStringLiteral("UserTablePboardType");

namespace {

bool isReturnKey(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->text() == QLatin1String("\n");
}

// Shift, Control, Alt and the like pressed alone: not a key of the line (a Shift+Tab begins
// with a press of Shift, which must not end a Tab cycle).
bool isModifierKey(const QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

bool isTabKey(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
}

} // namespace

QuorTextView::QuorTextView(QWidget* parent)
    : QTextEdit(parent), m_myFont(font())
{
    setObjectName(QStringLiteral("QuorInputLine"));
    // Pasted and dropped text arrives without its own formatting, so no foreign formats get in
    // beside the style keys.
    setAcceptRichText(false);
    setTabChangesFocus(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setMinimumSize(100, 40);
    // A line or two high; the message view above takes the rest of the window.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAcceptDrops(true);
    m_history.reserve(m_maxlines + 1);
}

// Defined where QRCompletionWindow is a complete type, which the owning pointer needs to destroy
// it.
QuorTextView::~QuorTextView() = default;

QSize QuorTextView::sizeHint() const
{
    const int frame = 2 * frameWidth() + int(document()->documentMargin() * 2);
    return {QTextEdit::sizeHint().width(), std::max(minimumHeight(), 2 * fontMetrics().lineSpacing() + frame)};
}

// --- History ----------------------------------------------------------------------------------

void QuorTextView::setHistoryLines(int lines)
{
    if (lines < 0)
        return;
    // A smaller limit does not trim the list at once; addLineToHistory drops the surplus with the
    // next new line. With 0 no line is added.
    m_maxlines = lines;
}

void QuorTextView::setHistory(const QList<AttributedText>& history)
{
    // Keeps the front of the list when it is longer than the limit. The counter then stands one
    // past the last entry, which means that no entry is shown.
    m_history = history.mid(0, std::min<qsizetype>(history.size(), m_maxlines));
    m_counter = int(m_history.size());
}

void QuorTextView::clearHistory()
{
    m_history.clear();
    m_counter = 0;
}

void QuorTextView::addLineToHistory()
{
    const AttributedText line = attributedString();
    if (line.isEmpty())
        return;
    const QString chars = line.string();
    // Only the characters are compared, so the same words in other styles count as known, and a
    // known line keeps its old place in the list.
    const bool known = std::any_of(m_history.cbegin(), m_history.cend(),
                                   [&chars](const AttributedText& entry) { return entry.string() == chars; });
    if (!known && m_maxlines > 0) {
        // With a limit of 3 and the entries a, b, c, adding d drops a and leaves b, c, d. The
        // limit must be above 0 here, or the loop would call removeFirst on an empty list.
        while (m_history.size() >= m_maxlines)
            m_history.removeFirst();
        m_history.append(line);
    }
    // Reset even when the line was empty of news, so the next Up starts from the newest entry
    // again.
    m_counter = int(m_history.size());
}

void QuorTextView::replaceWithEntry(const AttributedText& entry)
{
    QTextCursor cursor(document());
    // The edit block makes removal and insertion a single undo step.
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    insertAttributedText(cursor, entry, m_myFont);
    cursor.endEditBlock();
    setTextCursor(cursor);
}

void QuorTextView::moveUp()
{
    // In multi-line mode the arrows belong to the text and the history is left alone.
    if (!m_sendOnReturn) {
        moveCursor(QTextCursor::Up);
        return;
    }
    if (m_history.isEmpty())
        return;
    // m_counter is the index of the entry shown, or the list's size when none is. With three
    // entries it starts at 3, and Up shows 2, 1 and 0; a further Up leaves the oldest in place.
    if (m_counter - 1 < 0) {
        m_counter = 0;
        return;
    }
    --m_counter;
    replaceWithEntry(m_history.at(m_counter));
    moveCursor(QTextCursor::Up);
}

void QuorTextView::moveDown()
{
    if (!m_sendOnReturn) {
        moveCursor(QTextCursor::Down);
        return;
    }
    if (m_history.isEmpty())
        return;
    // Going down from the newest entry empties the line: with three entries and the counter at 2,
    // 3 >= 3 sets it to 3. Down on a line that shows no entry empties it as well.
    if (m_counter + 1 >= m_history.size()) {
        m_counter = int(m_history.size());
        setAttributedString({});
        return;
    }
    ++m_counter;
    replaceWithEntry(m_history.at(m_counter));
    moveCursor(QTextCursor::Down);
}

// --- Text -------------------------------------------------------------------------------------

void QuorTextView::setLineFont(const QFont& font)
{
    m_myFont = font;
    // The default font serves text without a font of its own; the runs carry explicit fonts, so
    // they are changed one by one below.
    document()->setDefaultFont(font);
    // Every run takes the new font (bold runs its bold variant), and so does what is typed next.
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format;
            QFont runFont = font;
            // Boldness is taken from the style key, not from the old font, so the key stays the
            // one source for it.
            runFont.setBold(fragment.charFormat().property(BoldProperty).toString() == QLatin1String("1"));
            format.setFont(runFont, QTextCharFormat::FontPropertiesAll);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            // The format holds font properties only, and merging it leaves the colours and style
            // keys of the run as they are.
            cursor.mergeCharFormat(format);
        }
    }
    cursor.endEditBlock();
    QTextCharFormat typing = currentCharFormat();
    QFont typingFont = font;
    typingFont.setBold(m_bold);
    typing.setFont(typingFont, QTextCharFormat::FontPropertiesAll);
    // With a selection, setCurrentCharFormat would lay this one format over all the selected text,
    // wiping out the differences between its runs.
    if (!textCursor().hasSelection())
        setCurrentCharFormat(typing);
}

AttributedText QuorTextView::attributedString() const
{
    return attributedText(document());
}

void QuorTextView::setAttributedString(const AttributedText& text)
{
    // Read before the text goes, since removing the text and moving the cursor can change the
    // typing format.
    const QTextCharFormat typing = currentCharFormat();
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    insertAttributedText(cursor, text, m_myFont);
    cursor.endEditBlock();
    setTextCursor(cursor);
    // An emptied line keeps the styles the buttons show for what comes next.
    if (text.isEmpty())
        setCurrentCharFormat(typing);
}

void QuorTextView::setString(const QString& text)
{
    // Plain text takes the styles of what would be typed next, so it looks as if the user had
    // typed it.
    setAttributedString(AttributedText(text, attributesForFormat(currentCharFormat())));
}

// --- Styles -----------------------------------------------------------------------------------

void QuorTextView::changeFormat(const std::function<void(QTextCharFormat&)>& change, bool replace)
{
    // Applies one change either to the typing format or to the selection. A selection takes the
    // format of its first character with the change made; replace decides whether properties that
    // this character lacks are dropped from the others (true) or survive on them (false).
    QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) {
        QTextCharFormat typing = currentCharFormat();
        change(typing);
        // Without a selection this sets only what is typed next.
        setCurrentCharFormat(typing);
        return;
    }
    QTextCursor first(document());
    // The format at a position is that of the character before it: for a selection from 4 to 9,
    // position 5 gives character 4.
    first.setPosition(cursor.selectionStart() + 1);
    QTextCharFormat format = first.charFormat();
    change(format);
    // Merging can add or overwrite a property but not remove one, so clearing a background over a
    // selection works only by replacing the format.
    if (replace)
        cursor.setCharFormat(format);
    else
        cursor.mergeCharFormat(format);
}

void QuorTextView::setBold(bool on)
{
    // Kept apart from the formats because setLineFont needs it to choose the font for what is
    // typed next.
    m_bold = on;
    changeFormat(
        [this, on](QTextCharFormat& format) {
            // Off is written as "0" rather than removed: a merge cannot take the old "1" away from
            // the selected text.
            format.setProperty(BoldProperty, on ? QStringLiteral("1") : QStringLiteral("0"));
            QFont font = m_myFont;
            font.setBold(on);
            format.setFont(font, QTextCharFormat::FontPropertiesAll);
        },
        false);
}

void QuorTextView::setUnderline(bool on)
{
    m_underline = on;
    changeFormat(
        [on](QTextCharFormat& format) {
            format.setProperty(UnderlineProperty, on ? QStringLiteral("1") : QStringLiteral("0"));
            format.setFontUnderline(on);
        },
        false);
}

void QuorTextView::setReverse(bool on)
{
    m_reverse = on;
    changeFormat(
        [on](QTextCharFormat& format) {
            // Only the key is set and nothing is drawn here; the visible effect comes from the
            // swapped colours that QuorStylesColorsView::applyReverse sets afterwards.
            format.setProperty(ReverseProperty, on ? QStringLiteral("1") : QStringLiteral("0"));
        },
        false);
}

void QuorTextView::setForeground(int index)
{
    m_fgIndex = index;
    changeFormat(
        [index](QTextCharFormat& format) {
            // The index is stored beside the drawn colour so that the choice can be read back as
            // an IRC colour; from the drawn colour alone, 0 could not be told from a chosen colour
            // that looks the same.
            format.setProperty(ForegroundProperty, index);
            format.setForeground(foregroundColor(index));
        },
        true);
}

void QuorTextView::setBackground(int index)
{
    m_bgIndex = index;
    changeFormat(
        [index](QTextCharFormat& format) {
            format.setProperty(BackgroundProperty, index);
            // Index 0 has no colour to draw, so the brush is removed; the key still records the 0.
            if (index > 0)
                format.setBackground(backgroundColor(index));
            else
                format.clearBackground();
        },
        true);
}

void QuorTextView::setPlain()
{
    // A fresh format drops whatever else the typing format had picked up. With a selection this
    // step is left out, because it would apply to the selected text.
    if (!textCursor().hasSelection()) {
        QTextCharFormat empty;
        empty.setFont(m_myFont, QTextCharFormat::FontPropertiesAll);
        setCurrentCharFormat(empty);
    }
    // The setters run in either case: they write the off values as keys and also reset the members
    // that remember the current styles.
    setUnderline(false);
    setBold(false);
    setReverse(false);
    setForeground(0);
    setBackground(0);
}

AttributedText::Attributes QuorTextView::styleAttributesBefore(int position) const
{
    // At the start there is no character before the caret, so the typing format answers.
    if (position <= 0)
        return attributesForFormat(currentCharFormat());
    QTextCursor cursor(document());
    // characterCount includes the final paragraph mark, so the last valid position is one less:
    // "abc" counts 4 and allows 3. Larger positions are pulled back to it.
    cursor.setPosition(std::min(position, document()->characterCount() - 1));
    return attributesForFormat(cursor.charFormat());
}

// --- Keys -------------------------------------------------------------------------------------

bool QuorTextView::event(QEvent* event)
{
    // Tab and Shift+Tab complete here rather than move the focus.
    if (event->type() == QEvent::KeyPress && m_sendOnReturn && isTabKey(static_cast<QKeyEvent*>(event))) {
        // In multi-line mode Tab is not taken here and keeps QTextEdit's handling.
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return QTextEdit::event(event);
}

void QuorTextView::keyPressEvent(QKeyEvent* event)
{
    // A modifier pressed alone leaves the method before endTabCycle, so Shift+Tab can step back
    // through a running cycle.
    if (!m_sendOnReturn || isModifierKey(event)) {
        QTextEdit::keyPressEvent(event);
        return;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (isReturnKey(event)) {
        if (modifiers & Qt::ShiftModifier) {
            textCursor().insertText(QStringLiteral("\n"));
        } else {
            // The line goes into the history before the signal, because a listener may empty the
            // editor while handling it.
            addLineToHistory();
            Q_EMIT returnedAttributedString(attributedString());
        }
        endTabCycle();
        return;
    }
    if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) {
        Q_EMIT pageUpKey(event->key() == Qt::Key_PageUp);
        return;
    }
    // Alt+Tab as the other platform's Option-Tab, where no window manager takes it; Ctrl+Space,
    // which desktops leave to the program.
    if ((isTabKey(event) && (modifiers & Qt::AltModifier))
        || (event->key() == Qt::Key_Space && (modifiers & Qt::ControlModifier)
            && !(modifiers & (Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier)))) {
        openCompletionList();
        return;
    }
    if (isTabKey(event)) {
        // Returns without ending the cycle; this is what lets the next Tab go on with the
        // following nick.
        tabCycle(event->key() == Qt::Key_Backtab || (modifiers & Qt::ShiftModifier));
        return;
    }
    // The proposed rest of the nick is still selected, and the next character would replace it.
    // Collapsing to its end accepts the nick: "al" completed to "alice" and then a blank gives
    // "alice ".
    if (m_cycleActive) {
        QTextCursor cursor = textCursor();
        cursor.setPosition(cursor.selectionEnd());
        setTextCursor(cursor);
    }
    endTabCycle();
    // Arrows with a modifier, such as Shift to select, stay with QTextEdit. The keypad modifier is
    // not tested, so keypad arrows also walk the history.
    const bool plainArrow = !(modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (event->key() == Qt::Key_Up && plainArrow)
        moveUp();
    else if (event->key() == Qt::Key_Down && plainArrow)
        moveDown();
    else
        QTextEdit::keyPressEvent(event);
}

// --- Completion -------------------------------------------------------------------------------

std::optional<QStringList> QuorTextView::nickListWithPrefix(const QString& prefix) const
{
    // No source, a source without a list and a list without a match give the same answer, nullopt,
    // so a returned list has at least one nick.
    const std::optional<QStringList> nicks = m_nickSource ? m_nickSource() : std::nullopt;
    if (!nicks)
        return std::nullopt;
    QStringList matching;
    for (const QString& nick : *nicks) {
        // An empty prefix matches every nick, which sortedNicks uses to get the whole list.
        if (nick.startsWith(prefix, Qt::CaseInsensitive))
            matching.append(nick);
    }
    if (matching.isEmpty())
        return std::nullopt;
    // Stable, so nicks that differ only in case keep the order the source gave them.
    std::stable_sort(matching.begin(), matching.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return matching;
}

QStringList QuorTextView::sortedNicks() const
{
    return nickListWithPrefix(QString()).value_or(QStringList());
}

TextRange QuorTextView::rangeWithLastWord() const
{
    const QTextCursor cursor = textCursor();
    const int caret = cursor.selectionStart();
    const QString text = document()->toPlainText();
    // Walks back to the blank or line break before the caret; with "hi al" and the caret at the
    // end, the word starts at 3 and has length 2.
    int start = caret;
    while (start > 0) {
        const QChar c = text.at(start - 1);
        if (c == u' ' || c == u'\n')
            break;
        --start;
    }
    int end = caret;
    // While a nick is proposed, its selected tail belongs to the word, so the next proposal
    // replaces all of it: "hi alice" with "ice" selected gives start 3, length 5. At other times a
    // selection is the user's own and stays out of the word.
    const bool proposing = m_cycleActive || (m_completionWD && m_completionWD->isVisible());
    if (proposing && cursor.hasSelection())
        end = cursor.selectionEnd();
    return TextRange{start, end - start};
}

void QuorTextView::proposeNick(const QString& nick, TextRange word, int caret)
{
    QTextCursor cursor = textCursor();
    cursor.setPosition(int(word.location));
    cursor.setPosition(int(word.end()), QTextCursor::KeepAnchor);
    cursor.insertText(nick);
    // Replacing "al" at 3 by "alice" with caret 5 ends the nick at 8 and selects 5 to 8, so typed
    // and proposed letters stay distinguishable. A caret beyond the nick's end is pulled back to
    // it, with nothing selected.
    const int nickEnd = int(word.location) + int(nick.size());
    if (caret > nickEnd) {
        cursor.setPosition(nickEnd);
    } else {
        cursor.setPosition(caret);
        cursor.setPosition(nickEnd, QTextCursor::KeepAnchor);
    }
    setTextCursor(cursor);
}

void QuorTextView::tabCycle(bool backwards)
{
    const TextRange word = rangeWithLastWord();
    if (!m_cycleActive) {
        // Start, list and index are taken once per cycle. Later the word holds a whole proposed
        // nick, and searching with that as the prefix would lose the other matches.
        m_cycleStart = textCursor().selectionStart();
        m_prefixLength = int(word.length);
        const QString prefix = document()->toPlainText().mid(word.location, word.length);
        m_nickList = nickListWithPrefix(prefix).value_or(QStringList());
        m_cycleActive = true;
        m_cycleIndex = -1;
    }
    const int count = int(m_nickList.size());
    // With three nicks the first Tab goes from -1 to 0 and a first Shift+Tab from -1 to -2, which
    // wraps to 2. Tab after the last goes to 3 and wraps to 0.
    m_cycleIndex += backwards ? -1 : 1;
    if (m_cycleIndex < 0)
        m_cycleIndex = count - 1;
    if (m_cycleIndex >= count)
        m_cycleIndex = 0;
    // Must come before the list is indexed; with no match the text stays as it is.
    if (count == 0)
        return;
    proposeNick(m_nickList.at(m_cycleIndex), word, m_cycleStart);
}

void QuorTextView::endTabCycle()
{
    m_cycleActive = false;
}

void QuorTextView::openCompletionList()
{
    // Made on first use and then kept; rangeWithLastWord asks it whether it is visible.
    if (!m_completionWD)
        m_completionWD = std::make_unique<QRCompletionWindow>(this);
    m_completionWD->open();
}

// --- Drops ------------------------------------------------------------------------------------

bool QuorTextView::canInsertFromMimeData(const QMimeData* source) const
{
    return source->hasFormat(UserTablePboardType) || QTextEdit::canInsertFromMimeData(source);
}

void QuorTextView::dragEnterEvent(QDragEnterEvent* event)
{
    QTextEdit::dragEnterEvent(event);
    // The base class decides first, and nicks it did not accept are accepted here. The copy action
    // tells the drag's source to keep its entries.
    if (!event->isAccepted() && event->mimeData()->hasFormat(UserTablePboardType)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void QuorTextView::dragMoveEvent(QDragMoveEvent* event)
{
    // Nicks skip the base handling, as they go in at the text cursor and not where the mouse is.
    if (event->mimeData()->hasFormat(UserTablePboardType)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    QTextEdit::dragMoveEvent(event);
}

void QuorTextView::dropEvent(QDropEvent* event)
{
    if (event->mimeData()->hasFormat(UserTablePboardType)) {
        // A drop that yields no nicks is not accepted here and changes no text.
        if (dropNicks(event->mimeData())) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        }
    } else {
        QTextEdit::dropEvent(event);
    }
    // After either kind of drop the caret stands at the end of the selection with nothing
    // selected, and the line has the focus, so the user can type on.
    QTextCursor cursor = textCursor();
    cursor.setPosition(cursor.selectionEnd());
    setTextCursor(cursor);
    setFocus(Qt::OtherFocusReason);
}

// The nicks join the line after the selection: "nick: " at the start of the line, else
// "a,b " (one or many).
bool QuorTextView::dropNicks(const QMimeData* data)
{
    // Data that is no property list, or holds no nonempty nick, ends with false before the text is
    // touched.
    const std::optional<QVariant> list = PropertyList::fromData(data->data(UserTablePboardType));
    if (!list)
        return false;
    QStringList nicks;
    for (const QVariant& nick : list->toList()) {
        if (!nick.toString().isEmpty())
            nicks.append(nick.toString());
    }
    if (nicks.isEmpty())
        return false;
    QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart();
    // Moving without keeping the anchor drops the selection, so the insertion follows the selected
    // text instead of replacing it.
    cursor.setPosition(cursor.selectionEnd());
    QString text = nicks.join(QLatin1Char(','));
    // On an empty line, dropping alice gives "alice: ", addressing her; dropping alice and bob
    // gives "alice,bob " without the colon.
    if (nicks.size() == 1 && start == 0)
        text += QLatin1Char(':');
    text += QLatin1Char(' ');
    cursor.insertText(text);
    setTextCursor(cursor);
    return true;
}
