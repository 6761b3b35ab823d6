/*
 * Offers nicks for the word at the caret and shows each choice in the input line itself, as text
 * whose untyped remainder is selected. The popup has the keyboard, so keyPressEvent forwards
 * typing to the line and then matches the changed word again through reloadNickList. m_markedRange
 * is where the typed part ends; row changes leave it alone, so that the same typed part stays the
 * base of each proposal. Closing first turns the selection into plain text and then fades, and
 * hideEvent does the same for a popup hidden without a fade.
 */
#include "QRCompletionWindow.h"

#include "QuorTextView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QScreen>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

namespace {

constexpr int ListWidth = 200;
constexpr int ListHeight = 108;
constexpr double Opacity = 0.85;
// A tenth of Opacity: the fade takes about ten ticks of 30 ms, roughly a third of a second.
constexpr double FadeStep = 0.085;
constexpr int FadeInterval = 30;

} // namespace

QRCompletionWindow::QRCompletionWindow(QuorTextView* textView)
    : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint), m_textView(textView)
{
    setObjectName(QStringLiteral("QRCompletionWindow"));
    resize(ListWidth, ListHeight);
    m_completionTV = new QListWidget(this);
    m_completionTV->setObjectName(QStringLiteral("nick"));
    m_completionTV->setFocusPolicy(Qt::NoFocus);
    m_completionTV->setSelectionMode(QAbstractItemView::SingleSelection);
    m_completionTV->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_completionTV->setFrameShape(QFrame::Box);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_completionTV);
    connect(m_completionTV, &QListWidget::itemPressed, this,
            [this](QListWidgetItem* item) { proposeRow(m_completionTV->row(item)); });
    m_fade = new QTimer(this);
    m_fade->setInterval(FadeInterval);
    connect(m_fade, &QTimer::timeout, this, [this] {
        const double opacity = windowOpacity() - FadeStep;
        if (opacity > 0) {
            setWindowOpacity(opacity);
            return;
        }
        // The timer is left running on purpose: hideEvent sees it active, knows the proposal was
        // already accepted, and stops it.
        hide();
    });
}

QRCompletionWindow::~QRCompletionWindow() = default;

int QRCompletionWindow::indexOfNick(const QStringList& sortedNicks, const QString& prefix)
{
    // With Anna, bob, Carl the prefix "bo" gives 1, "bz" gives 2 (Carl is the first after it) and
    // "z" gives -1. An empty prefix matches the first nick. A nick shorter than the prefix is
    // compared whole, so "bo" sorts before "bob" and is passed over. The result relies on the list
    // being sorted ignoring case.
    for (int i = 0; i < sortedNicks.size(); ++i) {
        const QString& nick = sortedNicks.at(i);
        const qsizetype length = std::min(nick.size(), prefix.size());
        if (QString::compare(nick.left(length), prefix, Qt::CaseInsensitive) >= 0)
            return i;
    }
    return -1;
}

int QRCompletionWindow::currentRow() const
{
    return m_completionTV->currentRow();
}

bool QRCompletionWindow::isClosing() const
{
    return m_fade->isActive();
}

void QRCompletionWindow::open()
{
    // Reopening during a fade must stop it, or the next ticks would hide the list again.
    m_fade->stop();
    const TextRange word = m_textView->rangeWithLastWord();
    // With a remainder selected, the selection start is the end of the typed text; without a
    // selection it is the caret.
    m_markedRange = m_textView->textCursor().selectionStart();
    m_nickList = m_textView->sortedNicks();
    if (m_nickList.isEmpty())
        return;
    m_completionTV->clear();
    m_completionTV->setFont(m_textView->lineFont());
    m_completionTV->addItems(m_nickList);
    // Just the typed part of the word: a word at 6 with the mark at 8 gives two characters,
    // whatever is selected behind them.
    const QString typed = m_textView->document()->toPlainText().mid(word.location, m_markedRange - word.location);
    // No match (-1) falls back to the first nick.
    const int row = std::max(0, indexOfNick(m_nickList, typed));
    m_completionTV->setCurrentRow(row);
    m_completionTV->scrollToItem(m_completionTV->currentItem());
    m_textView->proposeNick(m_nickList.at(row), word, m_markedRange);
    placeBesideCaret();
    // A finished fade leaves the window nearly transparent, so the opacity is set anew for each
    // opening.
    setWindowOpacity(Opacity);
    show();
    raise();
    activateWindow();
}

void QRCompletionWindow::placeBesideCaret()
{
    const QRect caret = m_textView->cursorRect();
    const QPoint caretInWindow = m_textView->viewport()->mapTo(m_textView->window(), caret.topLeft());
    // The list ends 16 pixels above the caret's bottom edge: a caret bottom at 500 puts its top at
    // 500 - 16 - 108 = 376.
    QPoint origin = m_textView->viewport()->mapToGlobal(QPoint(caret.left(), caret.bottom() - 16 - ListHeight));
    // Flips to the left of the caret when it would stick out of the window: with width 800 and the
    // caret at 650, 850 is too far, so it starts at 450.
    if (m_textView->window()->width() < caretInWindow.x() + ListWidth)
        origin.rx() -= ListWidth;
    // Always on the screen, beside the caret.
    if (const QScreen* screen = m_textView->screen()) {
        const QRect available = screen->availableGeometry();
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow, on a screen narrower than the list.
        origin.setX(std::clamp(origin.x(), available.left(), std::max(available.left(), available.right() - ListWidth)));
        // No room above: the list goes 2 pixels below the caret instead.
        if (origin.y() < available.top())
            origin.setY(m_textView->viewport()->mapToGlobal(caret.bottomLeft()).y() + 2);
    }
    move(origin);
}

void QRCompletionWindow::close()
{
    // A second call during the fade must not restart it or touch the caret, since the user may be
    // typing again.
    if (!isVisible() || m_fade->isActive())
        return;
    acceptProposal();
    m_fade->start();
}

// The proposed nick stays as typed text, the caret after it.
void QRCompletionWindow::acceptProposal()
{
    QTextCursor cursor = m_textView->textCursor();
    if (cursor.hasSelection()) {
        // Moving the cursor without keeping the anchor drops the selection, so the next key no
        // longer replaces the nick.
        cursor.setPosition(cursor.selectionEnd());
        m_textView->setTextCursor(cursor);
    }
}

void QRCompletionWindow::proposeRow(int row)
{
    if (row < 0 || row >= m_nickList.size())
        return;
    m_completionTV->setCurrentRow(row);
    m_completionTV->scrollToItem(m_completionTV->currentItem());
    // Asked for again each time, because the previous proposal changed the length of the word.
    const TextRange word = m_textView->rangeWithLastWord();
    m_textView->proposeNick(m_nickList.at(row), word, m_markedRange);
}

void QRCompletionWindow::reloadNickList()
{
    const TextRange word = m_textView->rangeWithLastWord();
    // The forwarded key moved the end of the typed text, so the mark is taken anew; the nicks stay
    // those read by open.
    m_markedRange = m_textView->textCursor().selectionStart();
    if (m_nickList.isEmpty())
        return;
    const QString typed = m_textView->document()->toPlainText().mid(word.location, m_markedRange - word.location);
    const int row = std::max(0, indexOfNick(m_nickList, typed));
    m_completionTV->setCurrentRow(row);
    m_completionTV->scrollToItem(m_completionTV->currentItem());
    m_textView->proposeNick(m_nickList.at(row), word, m_markedRange);
}

void QRCompletionWindow::keyPressEvent(QKeyEvent* event)
{
    auto giveToLine = [this, event] {
        QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                       ushort(event->count()));
        QApplication::sendEvent(m_textView, &copy);
    };
    // While it fades out the keys are the input line's already.
    if (m_fade->isActive()) {
        giveToLine();
        return;
    }
    QTextCursor cursor = m_textView->textCursor();
    switch (event->key()) {
    case Qt::Key_Escape:
        // Removes the proposed remainder before close, which would otherwise keep it as typed
        // text.
        cursor.removeSelectedText();
        m_textView->setTextCursor(cursor);
        close();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Left:
    case Qt::Key_Right:
        close();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const int step = event->key() == Qt::Key_Up ? -1 : 1;
        // Stops at both ends of the list instead of wrapping round.
        proposeRow(std::clamp(currentRow() + step, 0, int(m_nickList.size()) - 1));
        return;
    }
    case Qt::Key_Space:
        // The caret has to leave the selection before the space is sent, or the space would
        // replace the remainder.
        cursor.setPosition(cursor.selectionEnd());
        m_textView->setTextCursor(cursor);
        giveToLine();
        close();
        return;
    case Qt::Key_Backspace:
        // The proposed remainder, then the last typed character.
        giveToLine();
        giveToLine();
        reloadNickList();
        return;
    default:
        break;
    }
    // Catches key combinations that produce these characters without being the keys handled above.
    if (event->text() == QStringLiteral("\x08") || event->text() == QLatin1String("\n")) {
        close();
        return;
    }
    // The typed character replaces the selected remainder, then the longer word is matched again.
    giveToLine();
    reloadNickList();
}

void QRCompletionWindow::hideEvent(QHideEvent* event)
{
    // Closed by a click elsewhere too: the proposal stays.
    if (!m_fade->isActive())
        acceptProposal();
    m_fade->stop();
    QWidget::hideEvent(event);
}
