#include "QRPromptDialog.h"

#include "IRCConnection.h"
#include "QuorConnectionController.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace {

// The open prompt window of each connection.
QHash<const IRCConnection*, QPointer<QRPromptDialog>>& openPrompts()
{
    static QHash<const IRCConnection*, QPointer<QRPromptDialog>> prompts;
    return prompts;
}

// The keys that answer a question: Return and Enter take the default answer, Escape the one that
// commits to least, Space presses the focused button.
bool isAnsweringKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape || key == Qt::Key_Space;
}

bool isCertificateQuestion(const QVariantMap& sheet)
{
    return sheet.value(QStringLiteral("Code")).toInt() == IRCConnection::CertificateTrustPrompt;
}

// Two questions about the trust of one certificate.
bool sameCertificate(const QVariantMap& one, const QVariantMap& other)
{
    const QString fingerprint = one.value(QStringLiteral("Fingerprint")).toString();
    return isCertificateQuestion(one) && isCertificateQuestion(other) && !fingerprint.isEmpty()
        && other.value(QStringLiteral("Fingerprint")).toString() == fingerprint;
}

// The same certificate presented by the same server: what the user answers for one holds for both.
bool sameCertificateAndServer(const QVariantMap& one, const QVariantMap& other)
{
    const QString host = one.value(QStringLiteral("Host")).toString();
    return sameCertificate(one, other) && !host.isEmpty()
        && host.compare(other.value(QStringLiteral("Host")).toString(), Qt::CaseInsensitive) == 0;
}

} // namespace

QRPromptDialog* QRPromptDialog::showPrompt(QWidget* parent, IRCConnection* connection, const QVariantMap& sheet,
                                           QuorConnectionController* connections)
{
    if (QRPromptDialog* open = openPromptFor(connection)) {
        open->enqueue(sheet);
        // In sight again, where it may have gone behind the main window; the keyboard stays where
        // the user has it.
        if (!open->m_answering)
            open->raise();
        return open;
    }
    auto* dialog = new QRPromptDialog(parent, connection, sheet, connections);
    // The user may be typing in another window: the question waits until the user turns to it.
    dialog->setAttribute(Qt::WA_ShowWithoutActivating);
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

void QRPromptDialog::closeAll()
{
    // Also those whose connection is gone already (they are no longer among the open prompts).
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QRPromptDialog*>(window);
        if (!dialog || dialog->m_closing)
            continue;
        dialog->m_queue.clear();
        dialog->finish(false);
    }
}

QRPromptDialog::QRPromptDialog(QWidget* parent, IRCConnection* connection, const QVariantMap& sheet,
                               QuorConnectionController* connections)
    : QDialog(parent), m_connection(connection), m_connections(connections)
{
    setWindowModality(Qt::NonModal);
    auto* layout = new QVBoxLayout(this);
    // A longer next question makes the window grow.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("QuorPromptTitle"));
    QFont bold = m_heading->font();
    bold.setBold(true);
    m_heading->setFont(bold);
    m_heading->setWordWrap(true);
    layout->addWidget(m_heading);
    // The message is shown as plain text: it may hold what a server or a certificate says.
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("QuorPromptMessage"));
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

    if (connection) {
        openPrompts().insert(connection, this);
        // A connection that goes leaves its questions without anyone to answer; a connection made
        // later (perhaps at the same address) asks in a window of its own.
        const IRCConnection* key = connection;
        connect(connection, &QObject::destroyed, this, [this, key] {
            auto& prompts = openPrompts();
            if (prompts.value(key) == this)
                prompts.remove(key);
        });
    }
    showSheet(sheet);
}

QRPromptDialog::~QRPromptDialog()
{
    auto& prompts = openPrompts();
    for (auto it = prompts.begin(); it != prompts.end();) {
        if (it.value() == this || it.value().isNull())
            it = prompts.erase(it);
        else
            ++it;
    }
}

void QRPromptDialog::enqueue(const QVariantMap& sheet)
{
    // The same certificate's question, asked again by a new attempt while the first still waits
    // for its answer, is not asked twice: the one answer goes to the connection's attempt then
    // waiting ("Always trust" kept for later attempts too).
    if (isCertificateQuestion(sheet)
        && (sameCertificate(sheet, m_sheet)
            || std::any_of(m_queue.cbegin(), m_queue.cend(), [&](const QVariantMap& waiting) {
                   return sameCertificate(sheet, waiting);
               })))
        return;
    m_queue.append(sheet);
    updateWaiting();
}

void QRPromptDialog::showSheet(const QVariantMap& sheet)
{
    m_sheet = sheet;
    const QString title = sheet.value(QStringLiteral("Title")).toString();
    m_heading->setText(title);
    // The window is wide enough for its title on one line (the window manager cuts a longer one
    // in its title bar, and the heading would wrap), up to most of the screen.
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
    const int widest = screen ? screen->availableGeometry().width() * 9 / 10 : 1000;
    const int titleWidth = QFontMetrics(m_heading->font()).horizontalAdvance(title) + TitleBarButtonsWidth;
    // (The layout sets the window's smallest size from its widgets'.)
    m_heading->setMinimumWidth(std::min(widest, std::max(titleWidth, MinimumWidth)));
    m_message->setText(sheet.value(QStringLiteral("Message")).toString());
    // What the message shows cut (a long file name), whole.
    m_message->setToolTip(sheet.value(QStringLiteral("ToolTip")).toString());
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
    // Where the keyboard goes once the user gives this window the keyboard (at once, when the
    // user is answering here already).
    if (asksText)
        m_input->setFocus();
    else
        m_buttons.first()->setFocus();
    updateWaiting();
}

void QRPromptDialog::updateWaiting()
{
    const int waiting = waitingCount();
    m_waiting->setText(waiting == 1 ? tr("1 more question from this connection is waiting")
                                    : tr("%1 more questions from this connection are waiting").arg(waiting));
    m_waiting->setVisible(waiting > 0);
    const QString title = m_sheet.value(QStringLiteral("Title")).toString();
    setWindowTitle(waiting > 0 ? tr("%1 (%2 more)").arg(title).arg(waiting) : title);
}

// The last answer is the one that commits to least ("No", "Cancel", "Refuse"); only Return takes
// the default.
int QRPromptDialog::leastAnswer() const
{
    return m_buttons.size() == 3 ? OtherReturn : m_buttons.size() == 2 ? AlternateReturn : DefaultReturn;
}

void QRPromptDialog::reject()
{
    answer(leastAnswer());
}

void QRPromptDialog::closeEvent(QCloseEvent* event)
{
    if (m_closing) {
        event->accept();
        return;
    }
    answer(leastAnswer());
    // The questions still waiting show in the window that stays.
    if (m_closing)
        event->accept();
    else
        event->ignore();
}

void QRPromptDialog::answer(int returnCode)
{
    if (m_answering || m_closing)
        return;
    m_answering = true;
    QVariantMap sheet = m_sheet;
    if (m_input->isVisibleTo(this))
        sheet.insert(QStringLiteral("InputString"), m_input->text());
    const bool hadKeyboard = isActiveWindow();
    // The connection may have closed while the question was open. An answer may ask the next
    // question at once (the nick input after "Yes"): it waits here, first in line.
    if (m_connection && m_connections && m_connections->contextExists(m_connection))
        m_connection->sheetDidEnd(returnCode, sheet);
    if (returnCode == AlternateReturn && isCertificateQuestion(sheet))
        answerSameCertificateElsewhere(sheet);
    m_answering = false;
    if (!m_queue.isEmpty()) {
        showSheet(m_queue.takeFirst());
        return;
    }
    finish(hadKeyboard);
}

void QRPromptDialog::answerSameCertificateElsewhere(const QVariantMap& answered)
{
    const QList<QPointer<QRPromptDialog>> prompts = openPrompts().values();
    for (const QPointer<QRPromptDialog>& other : prompts) {
        if (!other || other == this || other->m_closing || other->m_answering)
            continue;
        const bool reachable = other->m_connection && other->m_connections
            && other->m_connections->contextExists(other->m_connection);
        for (qsizetype i = 0; i < other->m_queue.size();) {
            if (!sameCertificateAndServer(answered, other->m_queue.at(i))) {
                ++i;
                continue;
            }
            const QVariantMap waiting = other->m_queue.takeAt(i);
            if (reachable)
                other->m_connection->sheetDidEnd(AlternateReturn, waiting);
        }
        other->updateWaiting();
        if (other && sameCertificateAndServer(answered, other->m_sheet))
            other->answer(AlternateReturn);
    }
}

void QRPromptDialog::finish(bool hadKeyboard)
{
    m_closing = true;
    auto& prompts = openPrompts();
    for (auto it = prompts.begin(); it != prompts.end();) {
        if (it.value() == this)
            it = prompts.erase(it);
        else
            ++it;
    }
    // Hidden first: a close event on the way finds nothing left to answer.
    hide();
    setResult(QDialog::Accepted);
    // The window the question was put over takes the keyboard back from an answered question.
    if (QWidget* over = parentWidget(); over && hadKeyboard) {
        over->window()->raise();
        over->window()->activateWindow();
    }
    deleteLater();
}

bool QRPromptDialog::isRefused(QObject* watched, const QEvent* event) const
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride: {
        // A key the keyboard repeats was pressed for something else, perhaps the question
        // before: it never answers this one. A space repeated in the text field is text.
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (!key->isAutoRepeat() || !isAnsweringKey(key->key()))
            return false;
        return !(watched == m_input && key->key() == Qt::Key_Space);
    }
    case QEvent::MouseButtonDblClick:
        // The second click of a double click lands on the next question's buttons.
        return qobject_cast<QPushButton*>(watched) != nullptr;
    default:
        return false;
    }
}

bool QRPromptDialog::event(QEvent* event)
{
    if (isRefused(this, event)) {
        event->accept();
        return true;
    }
    return QDialog::event(event);
}

bool QRPromptDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (isRefused(watched, event)) {
        event->accept();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
