/*
 * Runs one voice chat's window from offer to end. The window shares ownership of the chat, starts
 * it through listen() or connect(), and then follows it through notifications filtered to that
 * chat object. The finished handshake starts a timer that copies the chat's levels into the two
 * meters; a close or timeout goes through chatEnded(), which leaves the window open with its last
 * status. Closing the window is what ends the connection and gives up the chat. The opener at the
 * end creates the window and picks the way it starts.
 */
#include "QRAudioChat.h"

#include "IRCEngineServices.h"
#include "NotificationCenter.h"
#include "QRDCCAudioChat.h"
#include "QRCloseShortcut.h"
#include "QRLevelMeterView.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Tries three sources in turn: the given bytes, a theme icon, then a plain grey square, so the
// label gets a picture even when the data is empty or can't be decoded and the theme has neither
// icon.
QPixmap userPicture(const QByteArray& data)
{
    QPixmap picture;
    if (data.isEmpty() || !picture.loadFromData(data))
        picture = QIcon::fromTheme(QStringLiteral("avatar-default"), QIcon::fromTheme(QStringLiteral("user-identity")))
                      .pixmap(48, 48);
    if (picture.isNull()) {
        picture = QPixmap(48, 48);
        picture.fill(QColor(160, 160, 170));
    }
    // The longer side becomes 48 and the proportions stay: a 96 by 48 picture comes out as 48 by
    // 24.
    return picture.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

QRAudioChat::QRAudioChat(std::shared_ptr<QRDCCAudioChat> chat, QWidget* parent)
    : QWidget(parent, Qt::Window), m_chat(std::move(chat))
{
    // Nobody has to keep a pointer to the window: closing it also deletes it, so a caller must not
    // use it after close().
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("QuorAudioChat"));
    QRCloseShortcut::install(this);
    setWindowTitle(m_chat->contextName());

    m_senderImage = new QLabel(this);
    m_targetImage = new QLabel(this);
    m_senderImage->setObjectName(QStringLiteral("senderImage"));
    m_targetImage->setObjectName(QStringLiteral("targetImage"));
    // The address book's pictures of both nicks, where a contact lists them.
    const IRCUserPictures* pictures = IRCEngineServices::userPictures();
    m_senderImage->setPixmap(userPicture(pictures ? pictures->pictureDataForNick(m_chat->nickname()) : QByteArray()));
    m_targetImage->setPixmap(userPicture(pictures ? pictures->pictureDataForNick(m_chat->remoteNickname()) : QByteArray()));
    auto* senderField = new QLabel(m_chat->nickname(), this);
    auto* targetField = new QLabel(m_chat->remoteNickname(), this);
    m_inLevelMeter = new QRLevelMeterView(this);
    m_inLevelMeter->setObjectName(QStringLiteral("inputLevelMeter"));
    m_outLevelMeter = new QRLevelMeterView(this);
    m_outLevelMeter->setObjectName(QStringLiteral("outputLevelMeter"));
    m_statusField = new QLabel(this);
    m_statusField->setObjectName(QStringLiteral("status"));
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 1);
    m_progress->setTextVisible(false);
    m_progress->setMaximumWidth(80);
    m_ocButton = new QPushButton(tr("Accept"), this);
    m_ocButton->setObjectName(QStringLiteral("ocButton"));
    m_refuseButton = new QPushButton(tr("Refuse"), this);
    m_refuseButton->setObjectName(QStringLiteral("refuseButton"));

    auto* people = new QGridLayout;
    // Each picture spans two grid rows, beside the nick in the first and that nick's level meter
    // in the second.
    people->addWidget(m_senderImage, 0, 0, 2, 1);
    people->addWidget(senderField, 0, 1);
    people->addWidget(m_inLevelMeter, 1, 1);
    people->addWidget(m_targetImage, 2, 0, 2, 1);
    people->addWidget(targetField, 2, 1);
    people->addWidget(m_outLevelMeter, 3, 1);
    auto* status = new QHBoxLayout;
    status->addWidget(m_progress);
    status->addWidget(m_statusField, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_refuseButton);
    buttons->addWidget(m_ocButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(people);
    layout->addLayout(status);
    layout->addLayout(buttons);

    // QObject::connect is written out because the class's own connect() hides it.
    QObject::connect(m_ocButton, &QPushButton::clicked, this, [this] { ocButtonAction(); });
    QObject::connect(m_refuseButton, &QPushButton::clicked, this, [this] { refuseButtonAction(); });
    m_levels.setInterval(50);
    QObject::connect(&m_levels, &QTimer::timeout, this, [this] {
        // m_chat is null once closeEvent has run, while the window itself can live a little
        // longer.
        if (m_chat) {
            m_inLevelMeter->setLevel(m_chat->inputLevel());
            m_outLevelMeter->setLevel(m_chat->outputLevel());
        }
    });

    NotificationCenter* centre = NotificationCenter::defaultCenter();
    QRDCCAudioChat* object = m_chat.get();
    // The chat pointer serves as a filter, so another voice window's notifications don't reach
    // this one. The handler takes itself off first and therefore handles one handshake; the meters
    // start here because levels matter from then on.
    centre->addObserver(this, QStringLiteral("DCCAudioChatDidFinishHandshake"), object, [this](const Notification&) {
        NotificationCenter::defaultCenter()->removeObserver(this, QStringLiteral("DCCAudioChatDidFinishHandshake"), m_chat.get());
        m_ocButton->setText(tr("Close"));
        setStatus(tr("Connected..."), false);
        m_levels.start();
    });
    centre->addObserver(this, QStringLiteral("DCCConnectionDidClose"), object,
                        [this](const Notification&) { chatEnded(tr("Closed...")); });
}

QRAudioChat::~QRAudioChat()
{
    // Covers a window destroyed without a close event, whose callbacks would otherwise point at a
    // deleted object.
    NotificationCenter::defaultCenter()->removeObserver(this);
}

void QRAudioChat::setSenderImageData(const QByteArray& data) { m_senderImage->setPixmap(userPicture(data)); }
void QRAudioChat::setTargetImageData(const QByteArray& data) { m_targetImage->setPixmap(userPicture(data)); }

QString QRAudioChat::status() const { return m_statusField->text(); }

void QRAudioChat::setStatus(const QString& status, bool busy)
{
    m_statusField->setText(status);
    // A range of 0 to 0 makes QProgressBar show its moving busy state; 0 to 1 brings back an
    // ordinary, still bar.
    m_progress->setRange(0, busy ? 0 : 1);
}

// Common to both ways of starting: once the chat is under way there is nothing left to accept or
// refuse, so one button remains, now labelled Close.
void QRAudioChat::started(const QString& status)
{
    show();
    m_refuseButton->hide();
    m_ocButton->setText(tr("Close"));
    setStatus(status, true);
}

bool QRAudioChat::listen()
{
    // The timeout matters just to the listening side, and its observer is in place before
    // listening begins.
    if (QRDCCAudioChat* chat = m_chat.get())
        NotificationCenter::defaultCenter()->addObserver(this, QStringLiteral("DCCAudioConnectionTimedout"), chat,
                                                         [this](const Notification&) { chatEnded(tr("Timed out. Aborting!")); });
    started(tr("Wait for response..."));
    const bool ok = m_chat && m_chat->listen();
    if (!ok)
        chatEnded(tr("Closed..."));
    return ok;
}

bool QRAudioChat::connect()
{
    started(tr("Connecting..."));
    const bool ok = m_chat && m_chat->connect();
    if (!ok)
        chatEnded(tr("Closed..."));
    return ok;
}

void QRAudioChat::ocButtonAction()
{
    // The label is the state: Accept connects, Close closes. Each place that sets the label must
    // use the same tr("Close") text, or a click would start a connection instead.
    if (m_ocButton->text() == tr("Close")) {
        setStatus(tr("Closing..."), true);
        close();
    } else {
        connect();
    }
}

void QRAudioChat::refuseButtonAction()
{
    // Keeps the status text as it is and just stops the busy bar; closing then ends the chat in
    // closeEvent.
    setStatus(status(), false);
    close();
}

void QRAudioChat::chatEnded(const QString& status)
{
    m_levels.stop();
    m_inLevelMeter->setLevel(0);
    m_outLevelMeter->setLevel(0);
    setStatus(status, false);
    m_ocButton->setText(tr("Close"));
    m_refuseButton->hide();
    // Once ended, the chat can't change the window again, so a close that follows a timeout
    // doesn't replace the timeout's message.
    NotificationCenter::defaultCenter()->removeObserver(this);
}

void QRAudioChat::closeEvent(QCloseEvent* event)
{
    // The timer and observers go before the connection is closed, so a close notification can't
    // call chatEnded() on a window that is going away. The chat is released last.
    m_levels.stop();
    NotificationCenter::defaultCenter()->removeObserver(this);
    if (m_chat) {
        m_chat->closeConnection();
        m_chat.reset();
    }
    event->accept();
}

bool QRAudioChatWindowOpener::openWindow(std::shared_ptr<QRDCCAudioChat> chat, Mode mode)
{
    // The window has no parent and deletes itself on closing. An offered chat just waits for the
    // user's click; the other modes start at once, and on failure return false with the window
    // still showing the closed status.
    auto* window = new QRAudioChat(std::move(chat));
    switch (mode) {
    case Mode::Offered:
        window->show();
        return true;
    case Mode::Listen:
        return window->listen();
    case Mode::Connect:
        return window->connect();
    }
    return false;
}
