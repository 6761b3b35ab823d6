#pragma once
// A window-modal sheet for writing styled text of several lines (a channel topic, a message): a
// title, an optional image and the input bar as a multi-line editor, where Return breaks the line.
// OK ends it with code 1, Cancel with 0; its text is read as attributed text or as IRC text with
// control codes. Main thread only.

#include "AttributedText.h"

#include <QDialog>
#include <functional>

class QLabel;
class QuorStylesColorsView;

class QuorStylesColorsSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int DefaultReturn = 1;
    static constexpr int AlternateReturn = 0;

    // imagesDir empty: the tree's Resources/Images (the buttons' images).
    explicit QuorStylesColorsSheet(const QString& title, QWidget* parent = nullptr,
                                   const QString& imagesDir = QString());

    // Opens a sheet over window showing text (see setAttributedString). accepted runs with the
    // text as IRC text when the user ends it with OK, unless receiver is gone by then. The sheet
    // deletes itself when closed.
    static QuorStylesColorsSheet* ask(QWidget* window, const QString& title, const AttributedText& text,
                                      QObject* receiver, std::function<void(const QString& ircText)> accepted);

    QuorStylesColorsView* stylesColorsView() const { return m_stylesColorsView; }
    QString title() const;
    void setImage(const QPixmap& image);
    AttributedText attributedString() const;
    // The text with its styles as IRC control codes.
    QString ircString() const;
    // Empty text changes nothing. Links become plain editable text: runs that carry a link lose
    // it, their underline and their colour.
    void setAttributedString(const AttributedText& text);

private:
    QLabel* m_imageView;
    QLabel* m_title;
    QuorStylesColorsView* m_stylesColorsView;
};
