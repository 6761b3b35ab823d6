#pragma once
// The input bar of every window that takes typed lines: the style buttons (Plain, Bold,
// Underline, Reverse) and the colour button on a strip along its top edge, the editor
// (QuorTextView) below. The buttons style what is typed next or the selected text, and follow the
// caret. Return hands the whole styled line to whoever listens to attributedStringReturned (the
// owning window, which empties the bar); Page Up and Page Down go out as switchUpKey. Main thread
// only.

#include "AttributedText.h"

#include <QWidget>

class QHBoxLayout;
class QVBoxLayout;
class QRColorsPopup;
class QRStylesView;
class QuorTextView;

class QuorStylesColorsView : public QWidget {
    Q_OBJECT
public:
    // imagesDir empty: the tree's Resources/Images (the buttons' images).
    explicit QuorStylesColorsView(QWidget* parent = nullptr, const QString& imagesDir = QString());

    QuorTextView* textView() const { return m_textView; }
    QRStylesView* stylesControl() const { return m_stylesControl; }
    QRColorsPopup* colorsPopup() const { return m_colorsPopUp; }

    AttributedText attributedString() const;
    void setAttributedString(const AttributedText& text);
    void setString(const QString& text);
    bool sendOnReturn() const;
    void setSendOnReturn(bool on);
    // Enabled: the colour button and the editor take input; the style buttons keep their state.
    bool isInputEnabled() const { return m_enabled; }
    void setInputEnabled(bool enabled);
    // The buttons to Plain, the editor to plain typing, the colours to none; selected text keeps
    // its styles.
    void resetAllButtons();
    // Refills the colour menus from the preferences, keeping the chosen colours.
    void buildPopUpColors();
    // The strip of buttons along the top (true) or the bottom edge.
    void setTopEdge(bool top);

    // The buttons' actions.
    void applyPlain();
    void applyBold();
    void applyUnderline();
    void applyReverse();
    void applyForegroundColor();
    void applyBackgroundColor();

Q_SIGNALS:
    // Return in the editor: the whole line with its attributes.
    void attributedStringReturned(QuorStylesColorsView* bar, const AttributedText& line);
    // Page Up (true) or Page Down (false) in the editor.
    void switchUpKey(QuorStylesColorsView* bar, bool up);
    void textDidChange(QuorStylesColorsView* bar);

private:
    // The buttons show the styles of the character before the caret (or of the selection's first).
    void selectionDidChange();

    QRStylesView* m_stylesControl;
    QRColorsPopup* m_colorsPopUp;
    QuorTextView* m_textView;
    QVBoxLayout* m_layout;
    QHBoxLayout* m_strip;
    bool m_topButtons = true;
    bool m_enabled = true;
};
