#pragma once
// The one renderer of display lines: turns a line's text with IRC control codes (bold, colours,
// plain, reverse, underline, italic, line feeds; other control characters are dropped) and the line's marks (nick, date, highlight keys, the
// type's colour) into styled text with the nick prefix in front. It lays nothing out; views draw
// what it returns. Main thread only (it keeps its scanner and attribute sets between calls).

#include "AttributedText.h"
#include "IRCControlCodes.h"
#include "QRMIRCStylesScanner.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <array>
#include <deque>
#include <vector>

class QREmoticons;

class QRMessageFormatter {
public:
    // What the formatter draws with, read once from the preferences and again when they change.
    struct Style {
        QFont font;
        QFont boldFont;
        QColor standardColor;
        QColor backgroundColor;
        std::array<QColor, 16> colors;
        bool filterBold = false;
        bool filterItalic = false;
        bool filterColors = false;
        bool filterReverse = false;
        bool filterUnderline = false;
        bool emoticons = false;
    };
    static Style styleFromPreferences();

    explicit QRMessageFormatter(const Style& style = styleFromPreferences());

    const Style& style() const { return m_style; }
    void setStyle(const Style& style);
    // The emoticon tables used when the style has emoticons on (null: none). Not owned.
    void setEmoticons(const QREmoticons* emoticons) { m_emoticons = emoticons; }

    // The styled line for text with the line attributes (the nick under QRNickName, the date,
    // QRNoColon, QROwnMessage, the type's colour ...), its nick prefix the whole nick (never cut
    // to the nick column of indent pixels), ending in a line feed when newLine is set. Every run carries the line's
    // attributes, except that the nick and the date, which change from line to line, are kept on
    // the head of each line (its nick prefix, or its first run without one), where the buffer,
    // the log and the views read them.
    AttributedText attributedStringForMessage(const QString& text, const AttributedText::Attributes& attributes,
                                              int indent, bool newLine);
    // The same line for the attributes style with a nick (none when null) and a date put on it:
    // the display road's usual line, whose marks are not set on a set of their own first.
    AttributedText attributedStringForMessage(const QString& text, const AttributedText::Attributes& style,
                                              const QString* nick, qint64 date, int indent, bool newLine);
    // Hands back a line this formatter returned that is no longer wanted: the next line is built in
    // its storage, so that lines formatted one after another do not each allocate their own.
    void recycle(AttributedText&& spent) { m_spare = std::move(spent); }
    // Puts a line's nick (none when null) and date on attributes that carry neither.
    static void putNickAndDate(AttributedText::Attributes& attributes, const QString* nick, qint64 date);
    // The characters of the line last returned (its string()), valid until the next call: what
    // the log takes of a line without a copy of its own.
    QStringView lastText() const { return m_text; }
    // The length of the nick in that line's prefix (its QRNickLength), 0 for a line without one.
    int lastNickLength() const { return m_nickLength; }
    // Whether that line's attributes carried a nick (QRNickName), and no colon after it (QRNoColon).
    bool lastHasNick() const { return m_hasNick; }
    bool lastNoColon() const { return m_kind && m_kind->noColon; }
    // Whether that line's nick and its colon are wider than the nick column it was formatted for.
    bool lastNickTooWide() const { return m_nickTooWide; }
    // The nick column (indent) that line's nick and its colon fit in (0 unless too wide).
    int lastNickWholeIndent() const;
    // The room a colon after a nick takes in font, whole pixels.
    static int colonRoom(const QFont& font);
    // The attributes of that line's head (its nick prefix, or its first run without one), which
    // carry its nick and date; valid until the next call.
    const AttributedText::Attributes& lastHeadAttributes() const { return m_head; }

    // The IRC colour index that a colour code's foreground number stands for: -1 (the line's own
    // colour) for 99, 1 for other numbers above 15.
    static int foregroundIndexForCode(int number);
    // The same for a background number: -1 (the view's background) for 99, 0 above 15.
    static int backgroundIndexForCode(int number);

private:
    // A line's nick and date: taken from a set of line attributes, or given apart.
    struct Marks {
        const AttributedText::Attributes* from = nullptr; // the set holding them, or null
        const QString* nick = nullptr;                    // given apart: the nick, null for none
        qint64 date = 0;
    };
    AttributedText format(const QString& text, const AttributedText::Attributes& attributes, const Marks& marks,
                          int indent, bool newLine);
    // Puts the marks on attributes (a set without a nick or date of its own).
    static void putMarks(AttributedText::Attributes& attributes, const Marks& marks);

    struct State {
        bool bold = false;
        bool underline = false;
        bool reverse = false;
        bool italic = false;
        int fg = -1;
        int bg = -1;
        quint32 key() const
        {
            return quint32(bold) | quint32(underline) << 1 | quint32(reverse) << 2 | quint32(fg + 1) << 3
                | quint32(bg + 1) << 8 | quint32(italic) << 13;
        }
    };
    struct CachedSet {
        quint32 key;
        AttributedText::Attributes attributes;
    };

    const AttributedText::Attributes& attributesFor(const State& state);
    // Makes the kind of line whose attributes differ from these only in the nick and the date the
    // current one, keeping its attribute sets; a kind not met lately is made from these.
    void prepareLineAttributes(const AttributedText::Attributes& attributes);
    // Whether nick fits width pixels in the style's bold or plain font. With sharedNick,
    // *sharedNick is set to the table's own string equal to nick (valid until the table starts
    // over), or to nick itself, which the lines of that nick share.
    bool nickFits(const QString& nick, int width, bool bold, const QString** sharedNick = nullptr);
    QColor foregroundFor(int index) const;
    QColor backgroundFor(int index) const;
    void readColor(State& state);

    Style m_style;
    int m_fontColon = 0; // colonRoom() of the plain font
    int m_boldColon = 0; // and of the bold one
    const QREmoticons* m_emoticons = nullptr;
    QRMIRCStylesScanner m_scanner;

    // A kind of line: the line attributes without nick and date, and the sets built from them for
    // each state met. The kinds of the last lines are kept (a burst alternates between plain
    // lines, actions and the lines of members with a status), so that switching between them
    // does not build their sets again.
    struct LineKind {
        AttributedText::Attributes line;
        QColor foreground;
        bool bold = false; // the line asks for the bold font (a highlight in bold)
        QColor background;
        std::deque<CachedSet> sets; // a deque: the pieces point into it while it grows
        // The kind's marks, the same on each of its lines: read once when the kind is made.
        bool noColon = false;      // QRNoColon
        bool own = false;          // QROwnMessage
        int lineNickLength = 0;    // its QRNickLength, where a line without a nick has its forms begin
        // The nick prefix's attributes by the prefix's length, without the nick and the date:
        // a line puts its own on a copy.
        std::vector<std::pair<int, AttributedText::Attributes>> prefixes;
        quint64 lastMet = 0;        // m_kindClock when a line of this kind was last formatted
    };
    static constexpr std::size_t MaxLineKinds = 8;
    std::deque<LineKind> m_kinds; // a deque: m_kind points into it while it grows
    LineKind* m_kind = nullptr;   // the kind of the line being formatted
    quint64 m_kindClock = 0;      // lines formatted
    // Whether each nick fits the width it was measured for: one table for the plain font, one for
    // the bold. A table holds the speakers of a channel of 20,000 members and of those who join
    // it meanwhile: one that cannot, measures again every line of a speaker it dropped.
    static constexpr qsizetype MaxKnownNicks = 32768;
    // A nick that certainly fits by its characters' advances is not kept: only nicks near or
    // over the width (or beyond ASCII) are measured and kept.
    struct NickTable {
        QHash<QString, bool> nicks;
        int width = -1;
        QuorExtension::AsciiAdvances advances; // of the table's font, read with its width
    };
    std::array<NickTable, 2> m_nicks;
    std::vector<AttributedText::Piece> m_pieces;
    AttributedText m_spare; // a line handed back, whose storage the next one is built in
    // The prefix attributes of the current kind for a nick of length characters.
    const AttributedText::Attributes& prefixAttributesFor(int length);
    static constexpr std::size_t MaxPrefixLengths = 32;

    QString m_text;
    AttributedText::Attributes m_head;
    int m_nickLength = 0;
    bool m_hasNick = false;
    bool m_nickTooWide = false;
    QString m_wideNick; // that nick, while it was too wide
};
