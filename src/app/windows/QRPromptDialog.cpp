#include "QRPromptDialog.h"

#include "IRCConnection.h"
#include "QuorConnectionController.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

QRPromptDialog* QRPromptDialog::showPrompt(QWidget* parent, IRCConnection* connection, const QVariantMap& sheet,
                                           QuorConnectionController* connections)
{
    auto* dialog = new QRPromptDialog(parent, connection, sheet, connections);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    // The question takes the keyboard at once, also where no window manager hands it over.
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

QRPromptDialog::QRPromptDialog(QWidget* parent, IRCConnection* connection, const QVariantMap& sheet,
                               QuorConnectionController* connections)
    : QDialog(parent), m_connection(connection), m_sheet(sheet), m_connections(connections)
{
    setWindowModality(Qt::WindowModal);
    const QString title = sheet.value(QStringLiteral("Title")).toString();
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(title, this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    heading->setWordWrap(true);
    layout->addWidget(heading);
    // The message is shown as plain text: it may hold what a server or a certificate says.
    auto* message = new QLabel(sheet.value(QStringLiteral("Message")).toString(), this);
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(message);
    // The nick prompt asks for a text: the answer carries it under "InputString".
    if (sheet.value(QStringLiteral("Controller")).toString() == QLatin1String("QuorInputFieldSheet")) {
        m_input = new QLineEdit(this);
        m_input->setObjectName(QStringLiteral("QuorPromptInput"));
        layout->addWidget(m_input);
    }

    auto* buttons = new QDialogButtonBox(this);
    const struct {
        const char* key;
        int code;
    } answers[] = {{"DefAnswer", DefaultReturn}, {"AltAnswer", AlternateReturn}, {"ThirdAnswer", OtherReturn}};
    for (const auto& a : answers) {
        QString text = sheet.value(QString::fromLatin1(a.key)).toString();
        if (text.isEmpty()) {
            if (a.code != DefaultReturn)
                continue;
            text = tr("OK");
        }
        QPushButton* button = buttons->addButton(text, QDialogButtonBox::ActionRole);
        const int code = a.code;
        connect(button, &QPushButton::clicked, this, [this, code] { answer(code); });
        m_buttons.append(button);
    }
    m_buttons.first()->setDefault(true);
    layout->addWidget(buttons);
    // Closing the dialog (Escape, the window's close button) takes the last answer, the one that
    // commits to least ("Cancel", "Refuse"); only Return takes the default.
    const int lastCode = m_buttons.size() == 3 ? OtherReturn : m_buttons.size() == 2 ? AlternateReturn : DefaultReturn;
    connect(this, &QDialog::rejected, this, [this, lastCode] { answer(lastCode); });
}

void QRPromptDialog::answer(int returnCode)
{
    if (m_answered)
        return;
    m_answered = true;
    if (m_input)
        m_sheet.insert(QStringLiteral("InputString"), m_input->text());
    // The connection may have closed while the question was open.
    if (m_connections && m_connections->contextExists(m_connection))
        m_connection->sheetDidEnd(returnCode, m_sheet);
    done(returnCode == DefaultReturn ? QDialog::Accepted : QDialog::Rejected);
    // The window the question was put over takes the keyboard back.
    if (QWidget* over = parentWidget()) {
        over->window()->raise();
        over->window()->activateWindow();
    }
}
