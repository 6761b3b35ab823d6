/*
 * Puts a strip of extra controls into Qt's file dialog and holds back accept() until they are
 * filled in. The constructor builds the strip first, then lists the connections, then applies the
 * presets, because the setters write directly to widgets that buildAccessoryView() creates. After
 * that the widgets hold the answers and the getters read them on demand. The connection list is
 * filled once and not refreshed while the panel is open.
 */
#include "QuorDCCSendPanel.h"

#include "IRCConnection.h"
#include "Paths.h"
#include "QuorConnectionController.h"
#include "QuorPreferences.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

QuorDCCSendPanel::QuorDCCSendPanel(QuorConnectionController* connections, const QString& nick, const QString& directory,
                                   int connectionID, bool openVisor, QWidget* parent)
    : QFileDialog(parent, tr("Send File by DCC"))
{
    setObjectName(QStringLiteral("QuorDCCSendPanel"));
    // The grid used below belongs to Qt's own widget dialog; a native dialog would not show the
    // added controls, so this is set before the layout is touched.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    setLabelText(QFileDialog::Accept, tr("Send"));
    const QString start = directory.isEmpty() ? QuorPreferences::sharedPreferences()->dccRecvFilePath() : directory;
    setDirectory(QDir::cleanPath(Paths::expandFolder(start)));
    // The controls go below the file browser, across the dialog's grid.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(buildAccessoryView(), grid->rowCount(), 0, 1, grid->columnCount());
    fillConnections(connections);
    setTargetNick(nick);
    setSendBuffer(DefaultBufferIndex);
    setTurbo(false);
    setUseSSL(false);
    setOpenDCCVisor(openVisor);
    const QRContext* current = connections ? connections->currentConnection() : nullptr;
    // A positive id wins, then the current connection, then 0. An id that is not in the list, such
    // as that of a connection not yet registered, leaves the combo box on its first item.
    selectConnectionID(connectionID > 0 ? connectionID : current ? current->contextID() : 0);
}

QWidget* QuorDCCSendPanel::buildAccessoryView()
{
    // Has no parent yet: adding it to the dialog's grid makes the dialog its owner, and the
    // layouts below do the same for the controls.
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("dccAccessoryView"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    auto* top = new QFrame;
    top->setFrameShape(QFrame::HLine);
    column->addWidget(top);
    m_connections = new QComboBox;
    m_connections->setObjectName(QStringLiteral("dccConnection"));
    m_connections->setMinimumWidth(306);
    auto* connectionRow = new QHBoxLayout;
    connectionRow->addWidget(new QLabel(tr("Connection:")));
    connectionRow->addWidget(m_connections, 1);
    column->addLayout(connectionRow);
    auto* nickRow = new QHBoxLayout;
    m_nick = new QLineEdit;
    m_nick->setObjectName(QStringLiteral("dccTargetNick"));
    m_buffer = new QComboBox;
    m_buffer->setObjectName(QStringLiteral("dccBuffer"));
    // The items must keep the order of BufferSizes, since bufferSize() uses the combo box index as
    // an index into that array.
    for (int size : BufferSizes)
        m_buffer->addItem(QString::number(size), size);
    nickRow->addWidget(new QLabel(tr("Send to:")));
    nickRow->addWidget(m_nick, 1);
    nickRow->addWidget(new QLabel(tr("Buffer:")));
    nickRow->addWidget(m_buffer);
    column->addLayout(nickRow);
    m_turbo = new QCheckBox(tr("Fast Send"));
    m_turbo->setObjectName(QStringLiteral("dccFastSend"));
    m_ssl = new QCheckBox(tr("Use secure connection (SSL/TLS)"));
    m_ssl->setObjectName(QStringLiteral("dccUseSSL"));
    m_visor = new QCheckBox(tr("Bring to front 'DCC Visor'"));
    m_visor->setObjectName(QStringLiteral("dccOpenVisor"));
    column->addWidget(m_turbo);
    column->addWidget(m_ssl);
    column->addWidget(m_visor);
    auto* bottom = new QFrame;
    bottom->setFrameShape(QFrame::HLine);
    column->addWidget(bottom);
    return view;
}

void QuorDCCSendPanel::fillConnections(QuorConnectionController* connections)
{
    m_connections->clear();
    // Leaves the list empty, so connectionID() answers 0 and accept() refuses files as long as a
    // connection is required.
    if (!connections)
        return;
    for (IRCConnection* connection : connections->ircConnections()) {
        if (!connection->isRegistered())
            continue;
        m_connections->addItem(QStringLiteral("%1 (%2:%3)")
                                   .arg(connection->contextName(), connection->nickname(), connection->realIRCHostName()),
                               connection->contextID());
    }
}

QString QuorDCCSendPanel::nick() const { return m_nick->text().trimmed(); }
int QuorDCCSendPanel::connectionID() const { return m_connections->currentData().toInt(); }

// Index 4 gives 8192. With nothing selected the index is -1, outside the array, and the size comes
// from the preferences instead.
int QuorDCCSendPanel::bufferSize() const
{
    const int index = m_buffer->currentIndex();
    return index >= 0 && index < int(std::size(BufferSizes)) ? BufferSizes[index]
                                                              : int(QuorPreferences::sharedPreferences()->dccBufferSize());
}

bool QuorDCCSendPanel::turbo() const { return m_turbo->isChecked(); }
bool QuorDCCSendPanel::useSSL() const { return m_ssl->isChecked(); }
bool QuorDCCSendPanel::openDCCVisor() const { return m_visor->isChecked(); }

void QuorDCCSendPanel::setTargetNick(const QString& nick) { m_nick->setText(nick); }
void QuorDCCSendPanel::setSendBuffer(int index) { m_buffer->setCurrentIndex(index); }
void QuorDCCSendPanel::setTurbo(bool on) { m_turbo->setChecked(on); }
void QuorDCCSendPanel::setUseSSL(bool on) { m_ssl->setChecked(on); }
void QuorDCCSendPanel::setOpenDCCVisor(bool on) { m_visor->setChecked(on); }

void QuorDCCSendPanel::selectConnectionID(int contextID)
{
    const int index = m_connections->findData(contextID);
    if (index >= 0)
        m_connections->setCurrentIndex(index);
}

void QuorDCCSendPanel::accept()
{
    // A file is taken only with somebody to send it to; a folder is opened as always.
    const QStringList chosen = selectedFiles();
    // QFileDialog enters a chosen folder instead of finishing, so browsing must not be stopped by
    // a missing nick.
    const bool folder = chosen.size() == 1 && QFileInfo(chosen.first()).isDir();
    if (!folder && (nick().isEmpty() || (m_connectionRequired && connectionID() == 0))) {
        // Returning without the base call keeps the panel and its selection. With both answers
        // missing the focus goes to the nick first; when that is filled, the next try leads to the
        // connection list.
        QApplication::beep();
        (nick().isEmpty() ? static_cast<QWidget*>(m_nick) : m_connections)->setFocus();
        return;
    }
    // The base class still makes its own checks, such as whether the file exists, so the panel may
    // stay open after this call.
    QFileDialog::accept();
}
