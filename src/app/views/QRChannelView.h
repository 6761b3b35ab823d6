#pragma once
// The message view of a window: shows the styled lines of one context with the nick column and
// hanging indent, the gutter at its left, follows new lines only while scrolled to the bottom and
// keeps at most its line limit, dropping the oldest lines. Appends are gathered and drawn at most
// once a frame: a line that the limit drops before the next frame is never copied into the view
// nor laid out, and only the lines in view are laid out. Selection (a drag held past the top or
// bottom edge scrolls the view), copy as plain text, links and nicks under the mouse. Main thread
// only.

#include "QRChannelViewLayoutManager.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

class QRContext;
class QREmoticons;
class QRRulerView;
class QToolButton;

class QRChannelView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // A line in view: its index, serial and place in the viewport.
    struct Visible {
        qsizetype index;
        quint64 serial;
        int y;
        int height;
    };
    // A link under the mouse: a web address, or a nick or channel name.
    struct Link {
        quint64 serial = 0;
        TextRange range{TextRange::NotFound, 0};
        QString target;
        bool url = false;
        bool isValid() const { return !range.isNotFound(); }
    };

    explicit QRChannelView(QWidget* parent = nullptr);
    ~QRChannelView() override;

    // Shows the buffer of context (null: nothing).
    void setContext(QRContext* context);
    QRContext* context() const;
    // Appends one styled line (its line feeds end display lines). It joins the view's lines at
    // the next frame, or as soon as anything asks about them.
    void appendLine(const AttributedText& line);
    void appendLine(AttributedText&& line);
    // The shown context's buffer has just received lines (its last ones): the view takes them
    // from the buffer at its next frame, so that lines the limit drops before then are never
    // copied. Ignored without a context.
    void appendContextLines(qsizetype lines);
    // At most lines lines are kept (0: no limit); the oldest go at the next append.
    void setLineLimit(int lines) { m_limit = std::max(0, lines); }
    int lineLimit() const { return m_limit; }
    void clearBuffer();
    void setBackgroundColor(const QColor& color);
    void setFont(const QFont& font);
    // The images shown for emoticons (null: none). Not owned.
    void setEmoticons(const QREmoticons* emoticons);
    // The nick column's width.
    void setTextIndent(int indent);
    // Takes the shown context's lines again (its buffer was laid anew), at its nick column,
    // keeping where the view stood.
    void takeContextLinesAgain();
    int textIndent() const { return m_lines.typesetter().textIndent(); }

    // The button at the top of the scroll bar that asks for the shown channel or query in a
    // separate window (duplicateChannelRequested); the main window's view shows it. Enabled only
    // while a channel or query is shown.
    void showDuplicateButton();
    QToolButton* duplicateButton() const { return m_duplicate; }

    QRRulerView* gutterView() const { return m_gutter; }
    bool gutterIsVisible() const;
    void setGutterVisible(bool visible);
    // Places the viewport right of the gutter after its width changed.
    void gutterWidthChanged();

    // The whole text as copied, one display line a line.
    QString toPlainText() const;
    // The selected text as copied, "" without a selection.
    QString selectedText() const;
    // The copy form of the line at index from character from on: the bracketed time when the
    // gutter shows time stamps, and a blank after the nick prefix when the line starts at from 0.
    QString copyText(qsizetype index, qsizetype from = 0, qsizetype to = -1) const;
    // Puts the selected text on the clipboard.
    void copy();
    void selectAll();
    // The view's own items of its contextual menu, "Copy" (enabled with a selection) and
    // "Select All", as they stand now.
    QList<QAction*> standardMenuActions();
    // Selects the whole line at index.
    void selectLine(qsizetype index);
    // Removes the unread mark from every line, or from the line at index.
    void clearUnreadMarks(qsizetype index = -1);

    const QRChannelViewLayoutManager& layoutManager() const
    {
        settle();
        return m_lines;
    }
    qsizetype lineCount() const
    {
        settle();
        return m_lines.count();
    }
    bool isFollowing() const { return m_follow; }
    // The lines in view (laid out on demand).
    const std::vector<Visible>& visibleLines() const;
    // The line and character at a viewport point; false outside every line.
    bool hit(QPoint point, qsizetype* index, qsizetype* character, bool between = true) const;
    // The link or name at a viewport point, as the mouse finds it.
    Link linkAt(QPoint point) const;
    const Link& hoveredLink() const { return m_link; }
    // The script event a right click at point fires, with its parameters.
    QString popupEventAt(QPoint point, QStringList* params) const;

    void scrollToBottom();
    // Where the view stands: 0 at the top, 1 at the bottom (and while it follows new lines).
    double scrollerValue() const;
    // Draws what changed now instead of at the next frame (tests, benchmarks).
    void flush();
    // The same when a frame is waiting (lines came since the last one); else nothing.
    void flushPending();

Q_SIGNALS:
    void linkClicked(const QString& target, bool url);
    void popupRequested(const QString& event, const QStringList& params, const QPoint& globalPos);
    void textIndentChanged(int indent);
    void duplicateChannelRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    void channelViewFontDidChange();
    struct Position {
        quint64 serial = 0;
        qsizetype character = 0;
        bool operator<(const Position& o) const
        {
            return serial < o.serial || (serial == o.serial && character < o.character);
        }
    };

    // The characters of text in [from, to) with each emoticon as its text form.
    QString plainText(const AttributedText& text, qsizetype from, qsizetype to) const;
    void scheduleFrame();
    // Every layout is stale (width, indent, fonts, images): the next frame repaints the gutter.
    void invalidateLayouts();
    void syncScrollBar();
    void computeVisible() const;
    void addDisplayLines(const AttributedText& text, qsizetype from = 0);
    void trimToLimit();
    // Drops the count oldest lines (all there are at most).
    void dropOldestLines(qsizetype count);
    // The appended lines not yet among the view's lines join them (those the limit drops are
    // skipped). Every reader of the lines settles first; const readers too, since the pending
    // lines are what the view already holds for them.
    void settle() const
    {
        if (!m_pending.empty() || m_pendingContextLines > 0)
            const_cast<QRChannelView*>(this)->settlePending();
    }
    void settlePending();
    void dropPending();
    // Drops every line, pending or laid out, with the selection and the link under the mouse.
    void dropLines();
    std::vector<QRChannelViewLayoutManager::Overlay> overlaysFor(const QRChannelViewLayoutManager::Line& line) const;
    void setHoveredLink(const Link& link);
    bool nearDivider(QPoint point) const;
    void dragDivider(int x);
    Position positionAt(QPoint point) const;
    // While a selection is dragged past the top or bottom edge the view scrolls a step this
    // often, by one line and one more for each further line height the mouse is past the edge.
    static constexpr int AutoScrollMilliseconds = 50;
    // Moves the selection's free end to the mouse's last place while dragging.
    void extendSelection();
    // Lines to scroll per step while a selection is dragged past an edge: < 0 up, > 0 down.
    int autoScrollLines() const;
    void autoScrollStep();
    void markHighlightsAsRead(const QString& name, QObject* object);

    QPointer<QRContext> m_context;
    QRChannelViewLayoutManager m_lines;
    QRRulerView* m_gutter = nullptr;
    QToolButton* m_duplicate = nullptr;
    const QREmoticons* m_emoticons = nullptr;
    QColor m_background = Qt::white;
    int m_limit = 0;
    qsizetype m_bottom = -1;     // the line at the bottom of the view while not following
    // The line at the bottom edge when the first line stands at the top (known once that page was
    // shown, until the lines at the front, the layouts or the height change), else -1.
    mutable qsizetype m_firstPage = -1;
    bool m_follow = true;
    // Lines appended since the last settle, and the display lines they make.
    std::deque<AttributedText> m_pending;
    qsizetype m_pendingLines = 0;
    qsizetype m_pendingContextLines = 0; // the last lines of the context's buffer not yet taken
    bool m_flooded = false;              // the last lines taken were at least the line limit
    QTimer m_frame;
    QElapsedTimer m_lastFrame; // since the last frame was drawn
    mutable std::vector<Visible> m_visible;
    mutable bool m_visibleDirty = true;

    QAction* m_copyAction = nullptr;
    QAction* m_selectAllAction = nullptr;
    bool m_selecting = false;
    bool m_hasSelection = false;
    Position m_anchor;
    Position m_cursor;
    QPoint m_dragPoint;   // the mouse in the viewport while a selection is dragged
    QTimer m_autoScroll;  // scrolls while the drag is past the top or bottom edge
    Link m_link;
    Link m_pressedLink;
    bool m_draggingDivider = false;
    bool m_syncing = false;
    bool m_gutterDirty = true; // the next frame repaints the gutter whole
};
