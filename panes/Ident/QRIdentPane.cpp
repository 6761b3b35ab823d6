#include "QRIdentPane.h"

#include "QRIdentManager.h"
#include "QuorPreferences.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

QRIdentPane::QRIdentPane(QuorPreferences* preferences, QRIdentManager* identManager, QObject* parent)
    : QObject(parent), m_preferences(preferences), m_identManager(identManager), m_view(std::make_unique<QWidget>())
{
    m_view->setObjectName(QStringLiteral("QRIdentPane"));
    auto* layout = new QVBoxLayout(m_view.get());
    m_enableIdent = new QCheckBox(tr("Answer ident queries (port 113)"), m_view.get());
    m_enableIdent->setObjectName(QStringLiteral("enableIdent"));
    layout->addWidget(m_enableIdent);
    auto* form = new QFormLayout;
    m_identUser = new QLineEdit(m_view.get());
    m_identUser->setObjectName(QStringLiteral("identUser"));
    form->addRow(tr("User name:"), m_identUser);
    layout->addLayout(form);
    m_status = new QLabel(m_view.get());
    m_status->setObjectName(QStringLiteral("identStatus"));
    m_status->setWordWrap(true);
    layout->addWidget(m_status);
    layout->addStretch(1);
    // A click (not a change made by willSelect) switches the daemon.
    connect(m_enableIdent, &QCheckBox::clicked, this, &QRIdentPane::enableIdentAction);
}

QRIdentPane::~QRIdentPane() = default;

void QRIdentPane::willSelect()
{
    m_enableIdent->setChecked(m_preferences->enableIdent());
    m_identUser->setText(m_preferences->identUser());
    m_identUser->setEnabled(!m_enableIdent->isChecked());
    m_status->clear();
}

void QRIdentPane::willUnselect()
{
    m_preferences->setEnableIdent(m_enableIdent->isChecked());
    if (!m_identUser->text().isEmpty())
        m_preferences->setIdentUser(m_identUser->text());
    m_preferences->setNeedsSave(true);
    m_preferences->synchronize();
}

void QRIdentPane::enableIdentAction()
{
    bool on = false;
    m_status->clear();
    if (m_enableIdent->isChecked()) {
        m_preferences->setIdentUser(m_identUser->text());
        // A daemon already held counts only when it listens (or starts listening now).
        on = m_identManager->authorizeAndLaunchIfNeeded() == 1 && m_identManager->startIdent();
        if (!on)
            m_status->setText(m_identManager->lastError());
    } else {
        m_identManager->quitIdent();
    }
    m_enableIdent->setChecked(on);
    m_identUser->setEnabled(!on);
}
