/*
 * Builds the controls of one response row, chosen once by the row's kind, and runs the file dialog
 * of the user-script kind. The constructor calls buildControls, which fills the base row's
 * controls layout through small helpers and keeps the controls in members that several kinds
 * share, so m_firstField is a message for one kind and a path for another. Members a kind does not
 * use stay null, so code that reads them has to switch on kind() first.
 */
#include "QRActionResponseRow.h"

#include "Paths.h"
#include "QRActionColorWell.h"
#include "QRActionMenuItems.h"
#include "QRActionPopUp.h"
#include "QRActionResponse.h"
#include "QRVoicePopUp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>

namespace {

QString variablesToolTip()
{
    // The text is looked up under the QRActionsController context, so its translations belong
    // there. No count is passed: with one, Qt would replace the %n at the start of %nick by the
    // number.
    return QCoreApplication::translate(
        "QRActionsController", "Local variables:\n%nick\n%userhost\n%channel *\n%message *\n\n * event dependant");
}

} // namespace

QRActionResponseRow::QRActionResponseRow(int kind, QStandardItemModel* soundMenu, QStandardItemModel* voiceMenu,
                                         QWidget* parent)
    : QRActionRow(kind, QRActionMenuItems::responseKinds(), parent), m_soundMenu(soundMenu), m_voiceMenu(voiceMenu)
{
    // The fields must exist first, since variablesField() hands back one of them.
    buildControls();
    if (QLineEdit* field = variablesField())
        field->setToolTip(variablesToolTip());
}

void QRActionResponseRow::buildControls()
{
    switch (kind()) {
    case QRActionResponse::Highlight: buildHighlight(); break;
    case QRActionResponse::SendChannelMessage: m_firstField = addTextField("messageField", tr("message")); break;
    case QRActionResponse::SendPrivateMessage:
    case QRActionResponse::SendNotice:
        // Stretches 1 and 3 share out the width: of 400 free pixels the nick gets about 100 and
        // the text about 300.
        m_firstField = addTextField("nickField", tr("to nick"), 1);
        m_secondField = addTextField("messageField", kind() == QRActionResponse::SendNotice ? tr("notice")
                                                                                             : tr("message"), 3);
        break;
    case QRActionResponse::Kick: m_firstField = addTextField("reasonField", tr("reason (may be empty)")); break;
    case QRActionResponse::Ban:
        m_indexPopUp = addIndexPopUp("banMaskPopUp", QRActionMenuItems::banMasks());
        m_indexPopUp->setToolTip(tr("The mask banned, shown for nick!user@host.example.org"));
        break;
    case QRActionResponse::PlaySound:
        m_menuPopUp = addMenuPopUp("soundPopUp", m_soundMenu);
        // activated is emitted for a choice by the user and not for setCurrentIndex, so filling
        // the row cannot ask for the sound list.
        connect(m_menuPopUp, &QComboBox::activated, this, [this](int index) {
            if (m_menuPopUp->itemData(index, AddRemoveSoundRole).toBool())
                Q_EMIT addOrRemoveSoundRequested();
        });
        break;
    case QRActionResponse::ExecuteScript: m_firstField = addTextField("scriptField", tr("script code")); break;
    case QRActionResponse::BounceDockIcon:
        m_indexPopUp = addIndexPopUp("attentionPopUp", QRActionMenuItems::attentionTypes());
        break;
    case QRActionResponse::Notify:
        m_stickyBox = new QCheckBox(tr("Keep the notification on screen"), this);
        m_stickyBox->setObjectName(QStringLiteral("stickyBox"));
        controlsLayout()->addWidget(m_stickyBox);
        break;
    case QRActionResponse::SpeakString:
        m_menuPopUp = addMenuPopUp("voicePopUp", m_voiceMenu, new QRVoicePopUp(this));
        // A voice chosen while the voices are listed replaces the one the rule had.
        connect(m_menuPopUp, &QComboBox::activated, this, [this] { m_wantedVoice.reset(); });
        m_firstField = addTextField("speakField", tr("text to speak"));
        break;
    case QRActionResponse::RunUserScript:
        m_firstField = addTextField("pathField", tr("script file"));
        m_chooseButton = new QPushButton(tr("Choose..."), this);
        m_chooseButton->setObjectName(QStringLiteral("chooseButton"));
        connect(m_chooseButton, &QPushButton::clicked, this, &QRActionResponseRow::chooseUserScriptPath);
        controlsLayout()->addWidget(m_chooseButton);
        break;
    default: break;
    }
    // Beside a text field this stretch of 0 gets no extra width; in a row of pop-ups alone it
    // takes what is left and keeps them at the left.
    controlsLayout()->addStretch(0);
}

void QRActionResponseRow::buildHighlight()
{
    m_colorWell = new QRActionColorWell(this);
    m_colorWell->setColor(defaultHighlightColor());
    controlsLayout()->addWidget(m_colorWell);
    m_stylePopUp = new QRActionPopUp(this);
    m_stylePopUp->setObjectName(QStringLiteral("stylePopUp"));
    m_stylePopUp->setItems(QRActionMenuItems::highlightStyles());
    controlsLayout()->addWidget(m_stylePopUp);
}

QLineEdit* QRActionResponseRow::addTextField(const char* name, const QString& placeholder, int stretch)
{
    auto* field = new QLineEdit(this);
    field->setObjectName(QString::fromLatin1(name));
    field->setPlaceholderText(placeholder);
    controlsLayout()->addWidget(field, stretch);
    return field;
}

// These items carry no tags: the position in titles is the value that response() stores and fill()
// selects, so the third title stands for 2. Reordering the titles would change the meaning of
// stored rules.
QRActionPopUp* QRActionResponseRow::addIndexPopUp(const char* name, const QStringList& titles)
{
    auto* popUp = new QRActionPopUp(this);
    popUp->setObjectName(QString::fromLatin1(name));
    popUp->addItems(titles);
    controlsLayout()->addWidget(popUp);
    return popUp;
}

// Uses popUp when one is given, otherwise a plain combo box. Rows with the same menu share one
// model, so a change to it reaches them all, while each pop-up keeps its own selection.
QComboBox* QRActionResponseRow::addMenuPopUp(const char* name, QStandardItemModel* menu, QComboBox* popUp)
{
    if (!popUp)
        popUp = new QComboBox(this);
    popUp->setObjectName(QString::fromLatin1(name));
    // With the policy below, the width follows from this length and not from the longest item, so
    // it stays the same when the menu is refilled.
    popUp->setMinimumContentsLength(14);
    popUp->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    if (menu)
        popUp->setModel(menu);
    controlsLayout()->addWidget(popUp);
    return popUp;
}

// For the kinds that also take a nick, the tip belongs to the text and not to the nick.
QLineEdit* QRActionResponseRow::variablesField() const
{
    switch (kind()) {
    case QRActionResponse::SendChannelMessage:
    case QRActionResponse::ExecuteScript: return m_firstField;
    case QRActionResponse::SendPrivateMessage:
    case QRActionResponse::SendNotice: return m_secondField;
    default: return nullptr;
    }
}

void QRActionResponseRow::chooseUserScriptPath()
{
    const QString folder = Paths::scriptsDir();
    Paths::ensureDir(folder);
    // The dialog belongs to the window, not to the row, and open() returns at once, so the row may
    // be gone before a file is picked.
    auto* dialog = new QFileDialog(window(), tr("Choose a user script"), folder);
    dialog->setObjectName(QStringLiteral("userScriptDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setWindowModality(Qt::ApplicationModal);
    // m_firstField is also the connection's context: when the field is deleted with its row, Qt
    // drops the connection, and the captured pointer is not used after that.
    connect(dialog, &QFileDialog::fileSelected, m_firstField, [field = m_firstField](const QString& file) {
        if (!file.isEmpty())
            field->setText(QDir::toNativeSeparators(file));
    });
    dialog->open();
}
