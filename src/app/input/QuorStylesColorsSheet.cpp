/*
 * Wraps the input bar in a window-modal dialog whose result code tells OK from Cancel. ask is the
 * usual path: it builds the sheet, fills it, connects the answer and opens it without blocking,
 * and the callback gets the text as the editor holds it when the sheet finishes. Text going in
 * loses its link styling first, so that it does not come back out as styles the user chose.
 */
#include "QuorStylesColorsSheet.h"

#include "IRCControlCodes.h"
#include "QuorStylesColorsView.h"
#include "QuorTextView.h"
#include "TextAttributes.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

QuorStylesColorsSheet::QuorStylesColorsSheet(const QString& title, QWidget* parent, const QString& imagesDir)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("QuorStylesColorsSheet"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(title);
    m_imageView = new QLabel;
    // Hidden explicitly, so showing the dialog does not show the empty label; setImage reveals it
    // once there is a picture.
    m_imageView->hide();
    m_title = new QLabel(title);
    m_title->setWordWrap(true);
    m_stylesColorsView = new QuorStylesColorsView(nullptr, imagesDir);
    // The font comes before resetAllButtons, which builds the plain typing format from the
    // editor's line font.
    m_stylesColorsView->textView()->setLineFont(QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont));
    m_stylesColorsView->resetAllButtons();
    // In this mode the editor passes its keys straight to QTextEdit, so Return breaks the line and
    // the arrows move the caret instead of walking the history.
    m_stylesColorsView->setSendOnReturn(false);
    m_stylesColorsView->textView()->setMinimumHeight(90);
    connect(m_stylesColorsView, &QuorStylesColorsView::attributedStringReturned, this,
            [this](QuorStylesColorsView*, const AttributedText&) { done(DefaultReturn); });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { done(DefaultReturn); });
    // The code is 0, the same as QDialog's own rejection, so closing with Escape also counts as
    // Cancel.
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { done(AlternateReturn); });
    auto* head = new QHBoxLayout;
    head->addWidget(m_imageView);
    head->addWidget(m_title, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addWidget(m_stylesColorsView, 1);
    layout->addWidget(buttons);
    resize(420, 220);
    m_stylesColorsView->setFocus();
}

QuorStylesColorsSheet* QuorStylesColorsSheet::ask(QWidget* window, const QString& title, const AttributedText& text,
                                                  QObject* receiver,
                                                  std::function<void(const QString& ircText)> accepted)
{
    auto* sheet = new QuorStylesColorsSheet(title, window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setAttributedString(text);
    // With receiver as the context, its destruction drops the connection and the callback never
    // runs. Reading the sheet here is sound although it deletes itself on close, because that
    // deletion waits for the event loop.
    QObject::connect(sheet, &QDialog::finished, receiver, [sheet, accepted = std::move(accepted)](int code) {
        if (code == DefaultReturn)
            accepted(sheet->ircString());
    });
    sheet->open();
    return sheet;
}

QString QuorStylesColorsSheet::title() const
{
    return m_title->text();
}

void QuorStylesColorsSheet::setImage(const QPixmap& image)
{
    m_imageView->setPixmap(image);
    m_imageView->setVisible(!image.isNull());
}

AttributedText QuorStylesColorsSheet::attributedString() const
{
    return m_stylesColorsView->attributedString();
}

QString QuorStylesColorsSheet::ircString() const
{
    return QuorExtension::ircString(attributedString());
}

void QuorStylesColorsSheet::setAttributedString(const AttributedText& text)
{
    if (text.isEmpty())
        return;
    // The loop walks the runs of the untouched original while the copy changes, so removing
    // attributes cannot disturb the iteration or its ranges.
    AttributedText editable = text;
    for (const AttributedText::Run& run : text.runs()) {
        if (!run.attributes.contains(TextAttributes::Link))
            continue;
        // The underline style is also the key of the Underline button; left in place, a link's
        // underline would be taken for one the user set.
        for (const QString& key : {TextAttributes::Link, TextAttributes::UnderlineStyle, TextAttributes::ForegroundColor})
            editable.removeAttribute(key, run.range);
    }
    m_stylesColorsView->setAttributedString(editable);
}
