#include "QRPromptDialog.h"

#include "IRCConnection.h"
#include "QuorConnectionController.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

namespace {

// The open prompt window of each connection.
QHash<const IRCConnection*, QPointer<QRPromptDialog>>& openPrompts()
{
    static QHash<const IRCConnection*, QPointer<QRPromptDialog>> prompts;
    return prompts;
}

bool isKeyEvent(const QEvent* event)
{
    const QEvent::Type type = event->type();
    return type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride;
}

} // namespace

QRPromptDialog* QRPromptDialog::showPrompt(QWidget* parent, IRCConnection* connection, const QVariantMap& sheet,
                                           QuorConnectionController* connections)
{
    if (QRPromptDialog* open = openPromptFor(connection)) {
        open->enqueue(sheet);
        return open;
    }
    auto* dialog = new QRPromptDialog(parent, connection, sheet, connections);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The user may be typing in another window: the question waits until it is clicked.
    dialog->setAttribute(Qt::WA_ShowWithoutActivating);
    openPrompts().insert(connection, dialog);
    dialog->show();
    // Above the window it was put over, also where no window manager stacks it there.
    dialog->raise();
    return dialog;
}

QRPromptDialog* QRPromptDialog::openPromptFor(const IRCConnection* connection)
{
    const QPointer<QRPromptDialog> open = openPrompts().value(connection);
    return open && !open->m_closing ? open.data() : nullptr;
}

QRPromptDialog::QRPromptDialog(QWidget* parent, IRCConnection* connection, const QVariantMap& sheet,
                               QuorConnectionController* connections)
    : QDialog(parent), m_connection(connection), m_connections(connections)
{
    setWindowModality(Qt::NonModal);
    auto* layout = new QVBoxLayout(this);
    m_heading = new QLabel(this);
    QFont bold = m_heading->font();
    bold.setBold(true);
    m_heading->setFont(bold);
    m_heading->setWordWrap(true);
    layout->addWidget(m_heading);
    // The message is shown as plain text: it may hold what a server or a certificate says.
    m_message = new QLabel(this);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_message);
    m_input = new QLineEdit(this);
    m_input->setObjectName(QStringLiteral("QuorPromptInput"));
    m_input->installEventFilter(this);
    layout->addWidget(m_input);
    m_waiting = new QLabel(this);
    m_waiting->setObjectName(QStringLiteral("QuorPromptWaiting"));
    layout->addWidget(m_waiting);
    m_buttonBox = new QDialogButtonBox(this);
    layout->addWidget(m_buttonBox);
    showSheet(sheet);
}

QRPromptDialog::~QRPromptDialog()
{
    auto& prompts = openPrompts();
    if (prompts.value(m_connection) == this)
        prompts.remove(m_connection);
}

void QRPromptDialog::enqueue(const QVariantMap& sheet)
{
    m_queue.append(sheet);
    updateWaiting();
}

void QRPromptDialog::showSheet(const QVariantMap& sheet)
{
    m_sheet = sheet;
    const QString title = sheet.value(QStringLiteral("Title")).toString();
    m_heading->setText(title);
    m_message->setText(sheet.value(QStringLiteral("Message")).toString());
    // The nick prompt asks for a text: the answer carries it under "InputString".
    const bool asksText = sheet.value(QStringLiteral("Controller")).toString() == QLatin1String("QuorInputFieldSheet");
    m_input->clear();
    m_input->setVisible(asksText);

    // The answered question's buttons go later: one of them may be emitting its click right now.
    for (QPushButton* button : std::as_const(m_buttons)) {
        m_buttonBox->removeButton(button);
        button->hide();
        button->deleteLater();
    }
    m_buttons.clear();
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
        QPushButton* button = m_buttonBox->addButton(text, QDialogButtonBox::ActionRole);
        button->installEventFilter(this);
        const int code = a.code;
        connect(button, &QPushButton::clicked, this, [this, code] { answer(code); });
        m_buttons.append(button);
    }
    m_buttons.first()->setDefault(true);
    if (asksText)
        m_input->setFocus();
    else
        m_buttons.first()->setFocus();
    m_keysSince.restart();
    updateWaiting();
}

void QRPromptDialog::updateWaiting()
{
    const int waiting = waitingCount();
    m_waiting->setText(tr("%n more question(s) from this connection waiting", nullptr, waiting));
    m_waiting->setVisible(waiting > 0);
    const QString title = m_sheet.value(QStringLiteral("Title")).toString();
    setWindowTitle(waiting > 0 ? tr("%1 (%2 more)").arg(title).arg(waiting) : title);
}

// Closing takes the last answer, the one that commits to least ("No", "Cancel", "Refuse"); only
// Return takes the default.
int QRPromptDialog::leastAnswer() const
{
    return m_buttons.size() == 3 ? OtherReturn : m_buttons.size() == 2 ? AlternateReturn : DefaultReturn;
}

void QRPromptDialog::reject() { answer(leastAnswer()); }

void QRPromptDialog::answer(int returnCode)
{
    if (m_answering || m_closing)
        return;
    m_answering = true;
    QVariantMap sheet = m_sheet;
    if (m_input->isVisibleTo(this))
        sheet.insert(QStringLiteral("InputString"), m_input->text());
    // The connection may have closed while the question was open.
    if (m_connections && m_connections->contextExists(m_connection))
        m_connection->sheetDidEnd(returnCode, sheet);
    m_answering = false;
    if (!m_queue.isEmpty()) {
        showSheet(m_queue.takeFirst());
        raise();
        return;
    }
    m_closing = true;
    openPrompts().remove(m_connection);
    const bool hadKeyboard = isActiveWindow();
    // Hidden first: a close event that done() may send finds nothing left to answer.
    hide();
    done(returnCode == DefaultReturn ? QDialog::Accepted : QDialog::Rejected);
    // The window the question was put over takes the keyboard back from an answered question.
    if (QWidget* over = parentWidget(); over && hadKeyboard) {
        over->window()->raise();
        over->window()->activateWindow();
    }
}

bool QRPromptDialog::keysGuarded() const
{
    return !m_keysSince.isValid() || m_keysSince.elapsed() < KeyGuardMs;
}

bool QRPromptDialog::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate)
        m_keysSince.restart();
    // Keys pressed for another window just before this one came up never answer it.
    if (isKeyEvent(event) && keysGuarded()) {
        event->accept();
        return true;
    }
    return QDialog::event(event);
}

bool QRPromptDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (isKeyEvent(event) && keysGuarded()) {
        event->accept();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
