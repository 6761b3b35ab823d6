/*
 * Builds and runs a settings page with two boxes that turn on spam word checks, a box for silent
 * dropping and an editable word table. Filling the page copies the preferences into the controls;
 * an edit, an addition or a removal then goes straight into the preferences' word list, while the
 * boxes are copied back on leaving, when the words are also saved to disk. Table row and list
 * index are the same number, so the table is rebuilt after a row is added or removed. The
 * m_filling flag separates changes made by the code from edits by the user.
 */
#include "QRAntispamPane.h"

#include "QuorPreferences.h"
#include "SysLog.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

void QRAntiSpamTableView::changeEvent(QEvent* event)
{
    // EnabledChange arrives after the state has changed, so isEnabled() already gives the new
    // value.
    if (event->type() == QEvent::EnabledChange)
        setFocusPolicy(isEnabled() ? Qt::StrongFocus : Qt::NoFocus);
    // The base class still needs the event to repaint the table in its new state.
    QTableWidget::changeEvent(event);
}

QWidget* QRAntispamPane::assignMainView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("AntispamPage"));
    auto* layout = new QVBoxLayout(view);
    m_antiSpamOnPrivmsg = new QCheckBox(tr("Check private messages for spam words"));
    m_antiSpamOnPrivmsg->setObjectName(QStringLiteral("antiSpamOnPrivmsg"));
    m_antiSpamOnNotice = new QCheckBox(tr("Check notices for spam words"));
    m_antiSpamOnNotice->setObjectName(QStringLiteral("antiSpamOnNotice"));
    m_silentAntiSpam = new QCheckBox(tr("Drop caught messages without a word"));
    m_silentAntiSpam->setObjectName(QStringLiteral("silentAntiSpam"));
    layout->addWidget(m_antiSpamOnPrivmsg);
    layout->addWidget(m_antiSpamOnNotice);
    layout->addWidget(m_silentAntiSpam);
    // toggled also fires when setChecked changes the box from code, so the dependent controls
    // follow both the user and willSelect.
    connect(m_antiSpamOnPrivmsg, &QCheckBox::toggled, this, [this] { enableAntiSpamAction(); });
    connect(m_antiSpamOnNotice, &QCheckBox::toggled, this, [this] { enableAntiSpamAction(); });

    m_antiSpamTable = new QRAntiSpamTableView(0, 1);
    m_antiSpamTable->setObjectName(QStringLiteral("antiSpamTable"));
    m_antiSpamTable->setHorizontalHeaderLabels({tr("Words")});
    m_antiSpamTable->horizontalHeader()->setStretchLastSection(true);
    m_antiSpamTable->verticalHeader()->hide();
    m_antiSpamTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_antiSpamTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_antiSpamTable->setShowGrid(false);
    m_antiSpamTable->setMinimumSize(360, 200);
    layout->addWidget(m_antiSpamTable, 1);
    // cellChanged is emitted for setItem and setText calls as well as for typing, which is why
    // wordChanged tests m_filling first.
    connect(m_antiSpamTable, &QTableWidget::cellChanged, this, [this](int row, int) { wordChanged(row); });

    auto* buttons = new QHBoxLayout;
    m_addAntiSpamWord = new QPushButton(tr("Add"));
    m_addAntiSpamWord->setObjectName(QStringLiteral("addAntiSpamWord"));
    m_removeAntiSpamWord = new QPushButton(tr("Remove"));
    m_removeAntiSpamWord->setObjectName(QStringLiteral("removeAntiSpamWord"));
    buttons->addWidget(m_addAntiSpamWord);
    buttons->addWidget(m_removeAntiSpamWord);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(m_addAntiSpamWord, &QPushButton::clicked, this, [this] { addAntiSpamWordAction(); });
    connect(m_removeAntiSpamWord, &QPushButton::clicked, this, [this] { removeAntiSpamWordAction(); });
    return view;
}

void QRAntispamPane::willSelect()
{
    QuorPreferences* p = preferences();
    m_antiSpamOnPrivmsg->setChecked(p->antiSpamOnPrivmsg());
    m_antiSpamOnNotice->setChecked(p->antiSpamOnNotice());
    m_silentAntiSpam->setChecked(p->silentAntiSpam());
    reloadTable();
    // A box whose state setChecked leaves as it was emits no toggled. With both preferences off on
    // a new page, this call is what greys out the table and buttons.
    enableAntiSpamAction();
}

void QRAntispamPane::willUnselect()
{
    QuorPreferences* p = preferences();
    p->setAntiSpamOnPrivmsg(m_antiSpamOnPrivmsg->isChecked());
    p->setAntiSpamOnNotice(m_antiSpamOnNotice->isChecked());
    p->setSilentAntiSpam(m_silentAntiSpam->isChecked());
    // The list itself is already up to date in the preferences. A failed write is logged and the
    // other settings are still marked for saving.
    if (!p->saveAntiSpamWords())
        SysLog::log(QStringLiteral("Quor: the spam words could not be saved in %1").arg(QuorPreferences::antiSpamWordsFile()));
    p->setNeedsSave(true);
}

void QRAntispamPane::enableAntiSpamAction()
{
    // One ticked box is enough to keep the word list usable; with both off, everything that
    // depends on them is disabled.
    const bool on = m_antiSpamOnPrivmsg->isChecked() || m_antiSpamOnNotice->isChecked();
    m_silentAntiSpam->setEnabled(on);
    m_antiSpamTable->setEnabled(on);
    m_addAntiSpamWord->setEnabled(on);
    m_removeAntiSpamWord->setEnabled(on);
}

void QRAntispamPane::reloadTable()
{
    m_filling = true;
    const QStringList words = preferences()->antiSpamWords();
    m_antiSpamTable->setRowCount(int(words.size()));
    // The table owns the new items and deletes the ones they replace.
    for (int row = 0; row < words.size(); ++row)
        m_antiSpamTable->setItem(row, 0, new QTableWidgetItem(words[row]));
    m_filling = false;
}

void QRAntispamPane::wordChanged(int row)
{
    if (m_filling || row < 0)
        return;
    QStringList words = preferences()->antiSpamWords();
    QTableWidgetItem* item = m_antiSpamTable->item(row, 0);
    if (!item || row >= words.size())
        return;
    // An empty word would catch nothing: the word it replaced stays.
    if (item->text().trimmed().isEmpty()) {
        // Putting the old word back emits cellChanged again; the flag stops that from being
        // handled as another edit.
        m_filling = true;
        item->setText(words[row]);
        m_filling = false;
        return;
    }
    // The text is stored as typed: trimming serves only the test for emptiness, so " win " keeps
    // its spaces.
    words[row] = item->text();
    preferences()->setAntiSpamWords(words);
}

void QRAntispamPane::addAntiSpamWordAction()
{
    QStringList words = preferences()->antiSpamWords();
    words.append(QStringLiteral("<word>"));
    preferences()->setAntiSpamWords(words);
    reloadTable();
    // Counted after the reload, so it points at the placeholder: a table that now has four rows
    // gives 3.
    const int last = m_antiSpamTable->rowCount() - 1;
    m_antiSpamTable->setCurrentCell(last, 0);
    m_antiSpamTable->selectRow(last);
    m_antiSpamTable->editItem(m_antiSpamTable->item(last, 0));
}

void QRAntispamPane::removeAntiSpamWordAction()
{
    const int row = m_antiSpamTable->currentRow();
    QStringList words = preferences()->antiSpamWords();
    // A table can keep a current row while nothing is selected, so the selection is tested as well
    // before a word is removed.
    if (row < 0 || row >= words.size() || m_antiSpamTable->selectionModel()->selectedRows().isEmpty()) {
        host()->beep();
        return;
    }
    words.removeAt(row);
    preferences()->setAntiSpamWords(words);
    reloadTable();
}

// The plug-in's root object: a fresh pane each time the page is shown.
class QRAntispamPaneFactory : public QObject, public QRPreferencePaneFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QRPreferencePaneFactory_iid)
    Q_INTERFACES(QRPreferencePaneFactory)
public:
    QRPreferencePane* createPane() override { return new QRAntispamPane; }
};

#include "QRAntispamPane.moc"
