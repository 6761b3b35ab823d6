/*
 * Keeps the style buttons, the colour popup and the editor in step, in both directions. A click
 * runs one of the apply methods, which reads the control's new state and passes it to the editor;
 * a move of the caret, the selection or the typing format runs selectionDidChange, which sets the
 * controls from the text. While Reverse is on, the popup's foreground is stored as the editor's
 * background and the other way round, so code that carries colours between the two has to check
 * reverse first.
 */
#include "QuorStylesColorsView.h"

#include "QRColorsPopup.h"
#include "QRStylesView.h"
#include "QRTextAttributes.h"
#include "QuorTextView.h"
#include "TextAttributes.h"

#include <QHBoxLayout>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

// The style keys hold "1" or "0" as strings; a missing key gives an empty string and so counts as
// off.
bool isOn(const QVariant& value)
{
    return value.toString() == QLatin1String("1");
}

} // namespace

QuorStylesColorsView::QuorStylesColorsView(QWidget* parent, const QString& imagesDir)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("QuorStylesColorsView"));
    m_stylesControl = new QRStylesView(this, imagesDir);
    // Without its images the strip reports a size of 0 by 0 and takes no room here.
    m_stylesControl->setFixedSize(m_stylesControl->sizeHint());
    m_colorsPopUp = new QRColorsPopup(this, imagesDir);
    m_colorsPopUp->setToolTip(tr("Foreground and background colors"));
    m_textView = new QuorTextView(this);

    m_strip = new QHBoxLayout;
    m_strip->setContentsMargins(5, 1, 0, 1);
    m_strip->setSpacing(5);
    m_strip->addWidget(m_stylesControl);
    m_strip->addWidget(m_colorsPopUp);
    m_strip->addStretch(1);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addLayout(m_strip);
    m_layout->addWidget(m_textView, 1);
    // Focus given to the bar lands in the editor, so owners need not know about it.
    setFocusProxy(m_textView);

    connect(m_stylesControl, &QRStylesView::plainAction, this, &QuorStylesColorsView::applyPlain);
    connect(m_stylesControl, &QRStylesView::boldAction, this, &QuorStylesColorsView::applyBold);
    connect(m_stylesControl, &QRStylesView::underlineAction, this, &QuorStylesColorsView::applyUnderline);
    connect(m_stylesControl, &QRStylesView::reverseAction, this, &QuorStylesColorsView::applyReverse);
    connect(m_colorsPopUp, &QRColorsPopup::foregroundColorAction, this, &QuorStylesColorsView::applyForegroundColor);
    connect(m_colorsPopUp, &QRColorsPopup::backgroundColorAction, this, &QuorStylesColorsView::applyBackgroundColor);
    connect(m_textView, &QuorTextView::returnedAttributedString, this,
            [this](const AttributedText& line) { Q_EMIT attributedStringReturned(this, line); });
    connect(m_textView, &QuorTextView::pageUpKey, this, [this](bool up) { Q_EMIT switchUpKey(this, up); });
    connect(m_textView, &QTextEdit::textChanged, this, [this] { Q_EMIT textDidChange(this); });
    // Three signals share the slot: the caret can move without a selection, a selection can
    // change, and the typing format can change while the caret stays put.
    connect(m_textView, &QTextEdit::cursorPositionChanged, this, &QuorStylesColorsView::selectionDidChange);
    connect(m_textView, &QTextEdit::selectionChanged, this, &QuorStylesColorsView::selectionDidChange);
    connect(m_textView, &QTextEdit::currentCharFormatChanged, this, &QuorStylesColorsView::selectionDidChange);
}

AttributedText QuorStylesColorsView::attributedString() const
{
    return m_textView->attributedString();
}

void QuorStylesColorsView::setAttributedString(const AttributedText& text)
{
    m_textView->setAttributedString(text);
}

void QuorStylesColorsView::setString(const QString& text)
{
    m_textView->setString(text);
}

bool QuorStylesColorsView::sendOnReturn() const
{
    return m_textView->sendOnReturn();
}

void QuorStylesColorsView::setSendOnReturn(bool on)
{
    m_textView->setSendOnReturn(on);
}

void QuorStylesColorsView::setInputEnabled(bool enabled)
{
    m_enabled = enabled;
    m_colorsPopUp->setEnabledPopup(enabled);
    m_stylesControl->setEnabled(enabled);
    // Read-only rather than disabled, so the text can still be selected and copied.
    m_textView->setReadOnly(!enabled);
}

// Only what is typed next becomes plain: text the user selected keeps its styles (the windows
// reset the buttons whenever a preference changes).
void QuorStylesColorsView::resetAllButtons()
{
    // QuorTextView::setPlain restyles a selection if there is one and otherwise only the typing
    // format, so the caret first collapses to the selection's end.
    const QTextCursor selection = m_textView->textCursor();
    if (selection.hasSelection()) {
        QTextCursor caret = selection;
        caret.setPosition(selection.selectionEnd());
        m_textView->setTextCursor(caret);
    }
    m_stylesControl->setPlain(true);
    m_textView->setPlain();
    m_colorsPopUp->resetSelectedColors();
    // The selection comes back last, after the plain format is set; selectionDidChange then runs
    // and lets the buttons show the selected text's styles again.
    if (selection.hasSelection())
        m_textView->setTextCursor(selection);
}

void QuorStylesColorsView::buildPopUpColors()
{
    m_colorsPopUp->buildPopups();
}

void QuorStylesColorsView::setTopEdge(bool top)
{
    if (top == m_topButtons)
        return;
    m_topButtons = top;
    // A nested layout that still has a parent cannot be inserted again, so the strip is taken out
    // first. That leaves the editor as item 0, and inserting at 0 puts the strip above it, at 1
    // below it.
    m_layout->removeItem(m_strip);
    m_layout->insertLayout(top ? 0 : 1, m_strip);
}

// --- The buttons ------------------------------------------------------------------------------

void QuorStylesColorsView::applyPlain()
{
    // The button state needs no reading here, since a click on Plain always means plain; the
    // editor clears its styles and the popup its chosen colours.
    m_textView->setPlain();
    m_colorsPopUp->resetSelectedColors();
}

void QuorStylesColorsView::applyBold()
{
    m_textView->setBold(m_stylesControl->boldIsPressed());
}

void QuorStylesColorsView::applyUnderline()
{
    m_textView->setUnderline(m_stylesControl->underlineIsPressed());
}

void QuorStylesColorsView::applyForegroundColor()
{
    // Indexes are the IRC colour plus one, with 0 for no colour. Under Reverse the chosen
    // foreground is what the editor paints behind the text.
    const int index = int(m_colorsPopUp->indexOfSelectedForegroundColor());
    if (m_textView->reverse())
        m_textView->setBackground(index);
    else
        m_textView->setForeground(index);
}

// A background needs a foreground: black (IRC colour 1) when none is chosen.
void QuorStylesColorsView::applyBackgroundColor()
{
    const int index = int(m_colorsPopUp->indexOfSelectedBackgroundColor());
    const bool reverse = m_textView->reverse();
    // The colour that the popup calls foreground, wherever Reverse has put it in the editor.
    const int editorForeground = reverse ? m_textView->background() : m_textView->foreground();
    // Choosing background 5 with no foreground first sets foreground 2 in popup and editor, then
    // background 5. Under Reverse the editor gets background 2 and foreground 5 instead. Choosing
    // 0 removes the background and forces no foreground.
    if (index > 0 && editorForeground == 0) {
        m_colorsPopUp->selectForegroundColorAtIndex(2);
        if (reverse)
            m_textView->setBackground(2);
        else
            m_textView->setForeground(2);
    }
    if (reverse)
        m_textView->setForeground(index);
    else
        m_textView->setBackground(index);
}

// Reverse on: white on black unless colours were chosen; the button shows the pair, the editor
// draws it swapped.
void QuorStylesColorsView::applyReverse()
{
    const bool on = m_stylesControl->reverseIsPressed();
    m_textView->setReverse(on);
    if (!on)
        return;
    // Both colours are read before either is written, as the setters below would overwrite them.
    // With none chosen the popup shows 2 on 1, black on white, and the editor draws 1 on 2. A
    // chosen foreground 5 on background 3 stays so in the popup and becomes 3 on 5 in the editor.
    const int background = m_textView->background() == 0 ? 1 : m_textView->background();
    const int foreground = m_textView->foreground() == 0 ? 2 : m_textView->foreground();
    m_colorsPopUp->selectForegroundColorAtIndex(unsigned(foreground));
    m_colorsPopUp->selectBackgroundColorAtIndex(unsigned(background));
    m_textView->setForeground(background);
    m_textView->setBackground(foreground);
}

void QuorStylesColorsView::selectionDidChange()
{
    const QTextCursor cursor = m_textView->textCursor();
    // A position stands for the character before it, so a selection from 4 to 9 is read at 5,
    // which is its first character.
    const int position = cursor.hasSelection() ? cursor.selectionStart() + 1 : cursor.position();
    const AttributedText::Attributes attributes = m_textView->styleAttributesBefore(position);
    const bool reverse = isOn(attributes.value(QRReverse));
    const int foreground = attributes.value(QRForeground).toInt();
    const int background = attributes.value(QRBackground).toInt();
    // Undoes the swap that applyReverse and the colour actions make, so the popup shows the pair
    // as the user chose it.
    m_colorsPopUp->selectForegroundColorAtIndex(unsigned(reverse ? background : foreground));
    m_colorsPopUp->selectBackgroundColorAtIndex(unsigned(reverse ? foreground : background));
    const bool bold = isOn(attributes.value(QRBold));
    const bool underline = isOn(attributes.value(TextAttributes::UnderlineStyle));
    // Colours do not count here: coloured text without the three styles still shows Plain.
    // setPlain releases the other buttons by itself.
    if (!bold && !underline && !reverse) {
        m_stylesControl->setPlain(true);
        return;
    }
    // At least one of the three is on, and turning it on releases Plain; the ones that are off
    // just clear their own bit.
    m_stylesControl->setBold(bold);
    m_stylesControl->setUnderline(underline);
    m_stylesControl->setReverse(reverse);
}
