/*
 * Asks for the name, description and key of a favourite channel, either a new one or one being
 * edited. The caller chooses the mode first, then fills the fields, and reads the cleaned result
 * once the dialog is accepted. Ok stays disabled while the name is blank, and accepting is refused
 * when another favourite has the same name, so the sheet stays open for a correction.
 */
#include "QuorNewChannelSheet.h"

#include "QRFavoriteChannels.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace fav = QRFavoriteChannels;

QuorNewChannelSheet::QuorNewChannelSheet(QWidget* parent, const QList<QVariantMap>& favourites)
    : QDialog(parent), m_favourites(favourites)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(tr("Favorite channel"));
    // The widgets are made without a parent; the layout set on the dialog hands them over to it,
    // and they are deleted with it.
    m_title = new QLabel;
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_name = new QLineEdit;
    m_description = new QLineEdit;
    m_key = new QLineEdit;
    m_key->setPlaceholderText(tr("none"));
    auto* form = new QFormLayout;
    form->addRow(tr("Channel:"), m_name);
    form->addRow(tr("Description:"), m_description);
    form->addRow(tr("Key:"), m_key);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    m_accept = buttons->button(QDialogButtonBox::Ok);
    // The name starts empty and no textChanged has come yet, so the button has to be disabled by
    // hand.
    m_accept->setEnabled(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QuorNewChannelSheet::acceptAction);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_name, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_accept->setEnabled(!text.trimmed().isEmpty()); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    layout->addLayout(form);
    layout->addWidget(buttons);
    resize(360, sizeHint().height());
}

void QuorNewChannelSheet::setSheetTitle(const QString& title)
{
    m_title->setText(title);
    setWindowTitle(title);
}

void QuorNewChannelSheet::setModifyMode(bool modify)
{
    m_modify = modify;
    // Covers a name that is already in the field; later changes go through textChanged.
    m_accept->setEnabled(modify && !m_name->text().trimmed().isEmpty());
}

void QuorNewChannelSheet::setChannel(const QVariantMap& favourite)
{
    // Depends on m_modify, so setModifyMode has to be called before this. In the other order the
    // old name stays empty, and an unchanged name would be refused as a duplicate of itself.
    m_editedName = m_modify ? favourite.value(fav::ChannelName).toString() : QString();
    m_name->setText(favourite.value(fav::ChannelName).toString());
    m_description->setText(favourite.value(fav::ChannelDescription).toString());
    m_key->setText(favourite.value(fav::ChannelKey).toString());
}

QVariantMap QuorNewChannelSheet::channel() const
{
    // No spaces, commas or line breaks: the name and the key go into a JOIN line as they are.
    auto clean = [](QString text) {
        text.remove(QLatin1Char('\r'));
        text.remove(QLatin1Char('\n'));
        text.remove(QChar());
        return text.trimmed();
    };
    // The first word counts: "  #qt help" gives "#qt".
    QVariantMap favourite{{fav::ChannelName, clean(m_name->text()).section(QLatin1Char(' '), 0, 0)},
                          {fav::ChannelDescription, clean(m_description->text())}};
    const QString key = clean(m_key->text()).section(QLatin1Char(' '), 0, 0);
    // A blank key is left out of the map instead of being stored as an empty string.
    if (!key.isEmpty())
        favourite.insert(fav::ChannelKey, key);
    return favourite;
}

bool QuorNewChannelSheet::nameIsTaken(const QString& name) const
{
    // Case is ignored, as every look-up of a favourite by its channel ignores it.
    for (const QVariantMap& favourite : m_favourites) {
        const QString other = favourite.value(fav::ChannelName).toString();
        // When editing, the favourite's own old name does not count as taken, so "#Qt" can become
        // "#qt".
        if (other.compare(name, Qt::CaseInsensitive) == 0
            && !(m_modify && other.compare(m_editedName, Qt::CaseInsensitive) == 0))
            return true;
    }
    return false;
}

void QuorNewChannelSheet::acceptAction()
{
    // The test uses the cleaned name, the one that would be stored, and not the raw text that
    // enabled the button.
    const QString name = channel().value(fav::ChannelName).toString();
    if (name.isEmpty())
        return;
    if (nameIsTaken(name)) {
        QApplication::beep();
        auto* alert = new QMessageBox(QMessageBox::Warning, tr("Duplicate Channel Name"),
                                      tr("Channel with name \"%1\" already exists!").arg(name), QMessageBox::Ok, this);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setObjectName(QStringLiteral("DuplicateChannelAlert"));
        // open() returns at once, and the alert deletes itself when closed. The sheet keeps what
        // was typed.
        alert->open();
        return;
    }
    accept();
}
