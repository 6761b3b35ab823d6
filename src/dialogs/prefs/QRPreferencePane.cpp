/*
 * Holds what the preference pages share: the bundle and host they were given, the page widget made
 * on demand, and access to the preference model through the host, null while there is no host.
 */
#include "QRPreferencePane.h"

#include "QuorPreferences.h"

#include <QApplication>
#include <QWidget>

QString QRPaneBundle::resourcePath(const QString& fileName) const
{
    if (path.isEmpty() || fileName.isEmpty())
        return {};
    return path + QStringLiteral("/Resources/") + fileName;
}

void QRPreferencePaneHost::beep() const
{
    QApplication::beep();
}

QRPreferencePane::QRPreferencePane(QObject* parent) : QObject(parent) {}

QRPreferencePane::~QRPreferencePane()
{
    // The page's widget goes with its pane, wherever the window put it.
    delete m_mainView.data();
}

bool QRPreferencePane::initWithBundle(const QRPaneBundle& bundle, QRPreferencePaneHost* host)
{
    m_bundle = bundle;
    m_host = host;
    return host != nullptr && host->preferences() != nullptr;
}

QWidget* QRPreferencePane::loadMainView()
{
    // m_mainView is a QPointer, so a widget deleted elsewhere reads as null and is built again.
    if (!m_mainView)
        m_mainView = assignMainView();
    return m_mainView;
}

QuorPreferences* QRPreferencePane::preferences() const
{
    return m_host ? m_host->preferences() : nullptr;
}
