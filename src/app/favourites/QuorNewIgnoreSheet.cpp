/*
 * Edits one ignore entry, whose two masks (types to ignore, types never to ignore) take turns on
 * the same nine switches. m_shownList records which mask the switches show, so ignoreAction can
 * store them before loading the other one, and acceptAction stores whichever is showing at the
 * end. Call setModifyMode before setIgnoredUser: the first sets the accept button from the mode
 * alone and moves the list choice without reloading the switches, while the second brings nick,
 * button, list and switches into line with the entry.
 */
#include "QuorNewIgnoreSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Nine low bits, one for each switch: switch i stands for 1 << i.
constexpr int kAll = 0x1FF;
// The bit of switch 1, "Public".
constexpr int kPublic = 0x2;

// A nick or mask is one word: the text typed, without the blanks around it; empty when it holds
// a blank inside (or nothing).
QString entryText(const QString& typed)
{
    const QString text = typed.trimmed();
    // A blank inside rejects the whole text: " bob " gives "bob", "bob smith" gives an empty
    // string.
    for (const QChar c : text) {
        if (c.isSpace())
            return {};
    }
    return text;
}

} // namespace

QuorNewIgnoreSheet::QuorNewIgnoreSheet(QWidget* parent) : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(tr("Ignore"));
    m_title = new QLabel;
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_nick = new QLineEdit;
    m_nick->setPlaceholderText(tr("<ignored user>"));
    m_nickNote = new QLabel(tr("A nick or mask has no blanks."));
    m_nickNote->setObjectName(QStringLiteral("nickNote"));
    m_nickNote->hide();
    m_list = new QComboBox;
    m_list->addItems({tr("Ignore these messages:"), tr("Never ignore these messages:")});
    m_all = new QCheckBox(tr("All"));
    // The position in this list is the bit number in the masks: "Notices" at 5 is 1 << 5 = 0x20.
    // Reordering the names would change what existing entries mean.
    const QStringList names{tr("Private messages"), tr("Public"),  tr("Walls"),
                            tr("Wallops"),          tr("Invites"), tr("Notices"),
                            tr("Notes"),            tr("CTCPs"),   tr("Crap")};
    auto* grid = new QGridLayout;
    for (int i = 0; i < 9; ++i) {
        m_switches[std::size_t(i)] = new QCheckBox(names.at(i));
        grid->addWidget(m_switches[std::size_t(i)], i / 3, i % 3);
    }
    grid->addWidget(m_all, 3, 0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    m_accept = buttons->button(QDialogButtonBox::Ok);
    m_accept->setEnabled(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QuorNewIgnoreSheet::acceptAction);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Runs for setText as well as for typing; in modify mode the button must stay enabled whatever
    // the nick looks like.
    connect(m_nick, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_modify)
            return;
        m_accept->setEnabled(!entryText(text).isEmpty());
        // Text made of blanks alone counts as empty and gets no note.
        m_nickNote->setVisible(entryText(text).isEmpty() && !text.trimmed().isEmpty());
    });
    // clicked, unlike toggled, is not emitted by setChecked, so loading a mask does not run
    // allMsgAction and overwrite the switches.
    connect(m_all, &QCheckBox::clicked, this, &QuorNewIgnoreSheet::allMsgAction);
    // activated reports the user's choice alone; setCurrentIndex from code does not store the
    // switches into the entry.
    connect(m_list, &QComboBox::activated, this, &QuorNewIgnoreSheet::ignoreAction);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    layout->addWidget(m_nick);
    layout->addWidget(m_nickNote);
    layout->addWidget(m_list);
    layout->addLayout(grid);
    layout->addWidget(buttons);
}

void QuorNewIgnoreSheet::setSheetTitle(const QString& title)
{
    m_title->setText(title);
    setWindowTitle(title);
}

void QuorNewIgnoreSheet::setModifyMode(bool modify)
{
    m_modify = modify;
    m_nick->setReadOnly(modify);
    m_accept->setEnabled(modify);
    m_list->setCurrentIndex(0);
}

void QuorNewIgnoreSheet::setIgnoredUser(const QRIgnore& entry)
{
    m_user = entry;
    m_nick->setText(entry.nick());
    // Set here too, because textChanged stays silent when the new nick equals the text already in
    // the field.
    m_accept->setEnabled(m_modify || !entryText(entry.nick()).isEmpty());
    m_list->setCurrentIndex(0);
    m_shownList = 0;
    setForDontIgnoredTypes(false);
}

int QuorNewIgnoreSheet::currentTypes() const
{
    int types = 0;
    for (int i = 0; i < 9; ++i) {
        if (m_switches[std::size_t(i)]->isChecked())
            types |= 1 << i;
    }
    return types;
}

void QuorNewIgnoreSheet::setForDontIgnoredTypes(bool dont)
{
    const int bits = dont ? m_user.dontTypes() : m_user.types();
    // A full mask ticks "All" and locks the single switches; 0x22 ticks just "Public" and
    // "Notices".
    const bool all = (bits & kAll) == kAll;
    m_all->setChecked(all);
    for (int i = 0; i < 9; ++i) {
        m_switches[std::size_t(i)]->setChecked(all || (bits & (1 << i)));
        m_switches[std::size_t(i)]->setEnabled(!all);
    }
}

void QuorNewIgnoreSheet::allMsgAction()
{
    const bool all = m_all->isChecked();
    for (int i = 0; i < 9; ++i) {
        // Switching "All" off leaves "Public" alone ticked; the choice made before "All" is not
        // restored.
        m_switches[std::size_t(i)]->setChecked(all || (1 << i) == kPublic);
        m_switches[std::size_t(i)]->setEnabled(!all);
    }
}

void QuorNewIgnoreSheet::ignoreAction()
{
    // The switches still show the list being left: keep them in the copy first.
    const int shown = m_all->isChecked() ? kAll : currentTypes();
    // The combo box has already moved on, so m_shownList, not currentIndex, tells which mask the
    // switches belong to.
    if (m_shownList == 0)
        m_user.setTypes(shown);
    else
        m_user.setDontTypes(shown);
    m_shownList = m_list->currentIndex();
    setForDontIgnoredTypes(m_shownList == 1);
}

void QuorNewIgnoreSheet::acceptAction()
{
    if (!m_modify) {
        // Checked again here, so the sheet stays open when the nick is unusable, however
        // acceptAction was reached.
        const QString nick = entryText(m_nick->text());
        if (nick.isEmpty())
            return;
        m_user.setNick(nick);
    }
    const int value = m_all->isChecked() ? kAll : currentTypes();
    if (m_list->currentIndex() == 0)
        m_user.setTypes(value);
    else
        m_user.setDontTypes(value);
    accept();
}
