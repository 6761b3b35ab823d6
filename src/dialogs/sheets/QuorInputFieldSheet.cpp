/*
 * Builds a small prompt with a title, an optional image and one text field, and ends it with 1 or
 * 0. The buttons go through acceptAction and cancelAction, which clear the modal flag before
 * finishing the dialog. The caller either opens it as a sheet or blocks in runModal, and reads
 * inputString afterwards.
 */
#include "QuorInputFieldSheet.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

QuorInputFieldSheet::QuorInputFieldSheet(const QString& title, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("QuorInputFieldSheet"));
    setWindowTitle(QStringLiteral("Quor"));
    setWindowModality(Qt::WindowModal);
    m_imageView = new QLabel(this);
    m_imageView->setObjectName(QStringLiteral("imageView"));
    // Stays hidden until setImage gets a pixmap that is not null; a null one hides it again.
    m_imageView->hide();
    m_sheetTitle = new QLabel(title, this);
    m_sheetTitle->setObjectName(QStringLiteral("sheetTitle"));
    m_sheetTitle->setWordWrap(true);
    m_inputField = new QLineEdit(this);
    m_inputField->setObjectName(QStringLiteral("inputField"));
    m_inputField->setMinimumWidth(260);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_acceptButton = buttons->button(QDialogButtonBox::Ok);
    m_acceptButton->setObjectName(QStringLiteral("acceptButton"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QuorInputFieldSheet::acceptAction);
    connect(buttons, &QDialogButtonBox::rejected, this, &QuorInputFieldSheet::cancelAction);

    auto* text = new QVBoxLayout;
    text->addWidget(m_sheetTitle);
    text->addWidget(m_inputField);
    auto* head = new QHBoxLayout;
    head->addWidget(m_imageView, 0, Qt::AlignTop);
    head->addLayout(text, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addWidget(buttons);
    m_inputField->setFocus();
}

QString QuorInputFieldSheet::sheetTitle() const
{
    return m_sheetTitle->text();
}

void QuorInputFieldSheet::setImage(const QPixmap& image)
{
    m_imageView->setPixmap(image);
    m_imageView->setVisible(!image.isNull());
}

void QuorInputFieldSheet::setInputString(const QString& text)
{
    m_inputField->setText(text);
    // Selects the preset text so that typing replaces it.
    m_inputField->selectAll();
}

QString QuorInputFieldSheet::inputString() const
{
    return m_inputField->text();
}

int QuorInputFieldSheet::runModal()
{
    m_runModal = true;
    // The constructor chose window modality, so it has to be changed before exec. It stays
    // application-modal after the call.
    setWindowModality(Qt::ApplicationModal);
    const int code = exec();
    // Escape rejects the dialog without passing through cancelAction, so the flag is cleared here
    // as well.
    m_runModal = false;
    // Any result other than 1 counts as cancelled.
    return code == Accepted ? Accepted : Cancelled;
}

void QuorInputFieldSheet::acceptAction()
{
    // Cleared before done, so that whoever reacts to the finished dialog already sees
    // runningModal() as false.
    m_runModal = false;
    done(Accepted);
}

void QuorInputFieldSheet::cancelAction()
{
    m_runModal = false;
    done(Cancelled);
}
