#pragma once
// The editor of the input line. It keeps the IRC styles and colours of what is typed as text
// attributes (QRBold, the underline style, QRReverse, QRForeground, QRBackground: "1"/"0" and
// colour index + 1), a history of the sent lines (Up and Down), Tab completion of the nicks of
// its channel cycling in place (Shift+Tab backwards), the floating list of nicks on Ctrl+Space or Alt+Tab
// (QRCompletionWindow), and nicks dropped from the users table. In line mode (the default)
// Return hands the whole styled line on through returnedAttributedString; the receiver empties
// it. Out of line mode it is a plain multi-line editor. Each editor has its own history and its
// own completion state: two windows never share them. Main thread only.

#include "AttributedText.h"

#include <QFont>
#include <QTextEdit>
#include <functional>
#include <memory>
#include <optional>

class QRCompletionWindow;

class QuorTextView : public QTextEdit {
    Q_OBJECT
public:
    // The pasteboard type of nicks dragged out of the users table: a property list array of nicks.
    static const QString UserTablePboardType;
    // The nicks a completion may propose; nullopt when the editor has no channel.
    using NickSource = std::function<std::optional<QStringList>()>;

    explicit QuorTextView(QWidget* parent = nullptr);
    ~QuorTextView() override;
    QSize sizeHint() const override;

    // --- History ---
    int historyLines() const { return m_maxlines; }
    // The capacity; negative values are ignored.
    void setHistoryLines(int lines);
    const QList<AttributedText>& history() const { return m_history; }
    // Empties the history and takes the first entries of history (oldest first) up to the
    // capacity; the position goes past the last entry.
    void setHistory(const QList<AttributedText>& history);
    void clearHistory();
    // The entry Up and Down stand on; the number of entries on a new line.
    int historyPosition() const { return m_counter; }
    // Keeps the line (styles included) unless it is empty or an entry has the same characters.
    void addLineToHistory();
    // The older and the newer entry into the line (only in line mode; else the caret moves).
    void moveUp();
    void moveDown();

    // --- Text and styles ---
    QFont lineFont() const { return m_myFont; }
    // The plain font of the whole line; bold runs take its bold variant.
    void setLineFont(const QFont& font);
    bool sendOnReturn() const { return m_sendOnReturn; }
    void setSendOnReturn(bool on) { m_sendOnReturn = on; }
    // The whole line with its attributes (styles, colours, the drawn font and colours).
    AttributedText attributedString() const;
    // Replaces the whole line in one edit; the typing styles stay when it empties the line.
    void setAttributedString(const AttributedText& text);
    void setString(const QString& text);

    bool bold() const { return m_bold; }
    bool underline() const { return m_underline; }
    bool reverse() const { return m_reverse; }
    int foreground() const { return m_fgIndex; }
    int background() const { return m_bgIndex; }
    // Each stores the state, then styles what is typed next (no selection) or the selected text.
    void setBold(bool on);
    void setUnderline(bool on);
    void setReverse(bool on);
    void setForeground(int index);
    void setBackground(int index);
    void setPlain();
    // The style attributes (the keys above) of the character before position, or of what is typed
    // next when position is 0.
    AttributedText::Attributes styleAttributesBefore(int position) const;

    // --- Completion ---
    void setNickSource(NickSource source) { m_nickSource = std::move(source); }
    // The nicks beginning with prefix (ignoring case), sorted ignoring case; nullopt when there is
    // no channel or none matches.
    std::optional<QStringList> nickListWithPrefix(const QString& prefix) const;
    // Every nick of the channel, sorted ignoring case (empty without a channel).
    QStringList sortedNicks() const;
    // The word being completed: from after the last space or line break before the caret to the
    // caret, or to the end of a proposed nick's selected remainder.
    TextRange rangeWithLastWord() const;
    // Puts nick in place of the word and selects what it adds beyond typedLength characters,
    // from caret (the caret goes to the nick's end when it is shorter).
    void proposeNick(const QString& nick, TextRange word, int caret);
    bool tabCycleActive() const { return m_cycleActive; }
    QRCompletionWindow* completionWindow() const { return m_completionWD.get(); }
    // Opens the list of the channel's nicks beside the caret (made on first use).
    void openCompletionList();

Q_SIGNALS:
    // Return in line mode: the whole line, after it went into the history.
    void returnedAttributedString(const AttributedText& line);
    // Page Up (true) or Page Down (false).
    void pageUpKey(bool up);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void tabCycle(bool backwards);
    void endTabCycle();
    // Applies the change to the typing format, or to the selection: merged over it (styles) or
    // replacing its formats (colours), starting from its first character's format.
    void changeFormat(const std::function<void(class QTextCharFormat&)>& change, bool replace);
    void replaceWithEntry(const AttributedText& entry);
    bool dropNicks(const QMimeData* data);

    int m_maxlines = 10;
    int m_counter = 0;
    QFont m_myFont;
    bool m_bold = false;
    bool m_underline = false;
    bool m_reverse = false;
    int m_bgIndex = 0;
    int m_fgIndex = 0;
    QList<AttributedText> m_history;
    bool m_sendOnReturn = true;
    QStringList m_nickList;
    std::unique_ptr<QRCompletionWindow> m_completionWD;
    NickSource m_nickSource;
    // The Tab cycle: active, where the caret stood at its first Tab, the typed prefix's length
    // and the candidate shown (-1 before the first).
    bool m_cycleActive = false;
    int m_cycleStart = 0;
    int m_prefixLength = 0;
    int m_cycleIndex = -1;
};
