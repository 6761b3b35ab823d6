/*
 * Shows whether the ident daemon is wanted, lets the user start or stop it, and edits the user
 * name it gives out. Filling the page reads the preferences and asks the host's ident client for
 * the daemon's state, without starting anything. A click on the box acts at once, and the box then
 * shows the outcome of that action, which is what willUnselect later stores.
 */
#include "QRIdentPane.h"

#include "QuorPreferences.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

QWidget* QRIdentPane::assignMainView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("QRIdentPane"));
    auto* layout = new QVBoxLayout(view);
    m_enableIdent = new QCheckBox(tr("Answer ident queries (port 113)"), view);
    m_enableIdent->setObjectName(QStringLiteral("enableIdent"));
    layout->addWidget(m_enableIdent);
    auto* form = new QFormLayout;
    m_identUser = new QLineEdit(view);
    m_identUser->setObjectName(QStringLiteral("identUser"));
    form->addRow(tr("User name:"), m_identUser);
    layout->addLayout(form);
    m_status = new QLabel(view);
    m_status->setObjectName(QStringLiteral("identStatus"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_status);
    layout->addStretch(1);
    view->setMinimumWidth(420);
    // A click (not a change made by willSelect) switches the daemon.
    connect(m_enableIdent, &QCheckBox::clicked, this, &QRIdentPane::enableIdentAction);
    return view;
}

void QRIdentPane::willSelect()
{
    QuorPreferences* prefs = preferences();
    // The client may be null, and the rest of the page has to work without it.
    QRIdentServices* ident = host()->identServices();
    m_enableIdent->setChecked(prefs->enableIdent());
    m_identUser->setText(prefs->identUser());
    // setChecked emits no clicked signal, so enableIdentAction does not run here and the name
    // field has to be locked or freed by hand.
    m_identUser->setEnabled(!m_enableIdent->isChecked());
    m_enableIdent->setEnabled(ident != nullptr);
    // The null test comes first because the next condition calls the client. The second case
    // covers a stored wish to run that the daemon does not currently meet.
    if (!ident)
        m_status->setText(tr("Ident cannot be switched here: this program runs no ident client."));
    else if (m_enableIdent->isChecked() && !ident->identIsLaunched())
        m_status->setText(tr("The ident daemon is not running: turn the box off and on again to start it."));
    else
        m_status->clear();
}

void QRIdentPane::willUnselect()
{
    QuorPreferences* prefs = preferences();
    prefs->setEnableIdent(m_enableIdent->isChecked());
    if (!m_identUser->text().isEmpty())
        prefs->setIdentUser(m_identUser->text());
    prefs->setNeedsSave(true);
}

void QRIdentPane::enableIdentAction()
{
    QRIdentServices* ident = host()->identServices();
    // Stays false unless a start succeeds, so the missing client, a failed start and a quit all
    // end with the box off.
    bool on = false;
    m_status->clear();
    if (!ident) {
        m_enableIdent->setChecked(false);
        m_identUser->setEnabled(true);
        return;
    }
    // The box has already flipped when clicked arrives, so its state is what the user asks for,
    // not what the daemon is doing.
    if (m_enableIdent->isChecked()) {
        // The name is stored at once; an empty field keeps the stored name (and shows it) rather
        // than losing it.
        if (m_identUser->text().isEmpty())
            m_identUser->setText(preferences()->identUser());
        else
            preferences()->setIdentUser(m_identUser->text());
        // A daemon already held counts only when it listens (or starts listening now).
        on = ident->authorizeAndLaunchIfNeeded() == 1 && ident->startIdent();
        // The && above skips startIdent when authorizeAndLaunchIfNeeded gives anything but 1.
        // Either failure ends here, with the client's own message preferred over the general one.
        if (!on)
            m_status->setText(ident->lastError().isEmpty() ? tr("The ident daemon could not be started.")
                                                           : ident->lastError());
    } else {
        ident->quitIdent();
    }
    // Corrects the box after a failed start. This does not call the method again, since setChecked
    // does not emit clicked.
    m_enableIdent->setChecked(on);
    m_identUser->setEnabled(!on);
}

// The plug-in's root object: a fresh pane each time the page is shown.
class QRIdentPaneFactory : public QObject, public QRPreferencePaneFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QRPreferencePaneFactory_iid)
    Q_INTERFACES(QRPreferencePaneFactory)
public:
    QRPreferencePane* createPane() override { return new QRIdentPane; }
};

#include "QRIdentPane.moc"
