/*
 * Assembles the main window from parts and then serves as its front: nearly every method passes
 * its call to the part that does the work. The parts find each other through one shared struct of
 * plain pointers, m_parts, which the constructor fills step by step, while the controller's unique
 * pointers own the objects. Construction therefore has a fixed order: emoticons and display road,
 * then the parts, then the builder, then the connections between them, and last the first context.
 * Some methods skip the parts and read a widget straight from m_parts.widgets.
 */
#include "QuorWindowController.h"

#include "IRCConnection.h"
#include "QRChannelTable.h"
#include "QRChannelsBarKeeper.h"
#include "QRComboTextField.h"
#include "QRContext.h"
#include "QRDisplayRoad.h"
#include "QREmoticons.h"
#include "QRMainContext.h"
#include "QRMainDisplay.h"
#include "QRMainOutline.h"
#include "QRMainTypedLines.h"
#include "QRMainUsersList.h"
#include "QRMainWindowBuilder.h"
#include "QRMainWindowNotifications.h"
#include "QRToolbarController.h"
#include "QuorConnectionController.h"
#include "QuorDrawerController.h"
#include "QuorPreferences.h"
#include "QuorStylesColorsView.h"

#include <QMainWindow>

// Asks the controller on every call, so a host replaced through setScriptHost is the one returned
// from then on.
QRScriptHost* QRMainWindowParts::scripts() const
{
    return controller->scriptHost();
}

QuorWindowController::QuorWindowController(QuorConnectionController* connections, QRScriptHost* scripts,
                                           QObject* parent)
    : QRMainWindow(parent), m_scripts(scripts)
{
    // Each pointer in m_parts is set right after its object is made. A part's constructor runs
    // before its own pointer and those of later parts are set, so it must not use them.
    m_parts.controller = this;
    m_parts.connections = connections;
    m_emoticons = std::make_unique<QREmoticons>();
    m_emoticons->setDefaultEmoticons(QuorPreferences::sharedPreferences()->emoticonsFileName());
    m_parts.emoticons = m_emoticons.get();
    m_road = std::make_unique<QRDisplayRoad>(connections, this);
    // The formatter gets a plain pointer. m_emoticons is declared before m_road, so it is
    // destroyed after the road that refers to it.
    m_road->formatter().setEmoticons(m_emoticons.get());
    m_parts.road = m_road.get();
    // The parts first, the window's widgets then, which the parts connect to.
    m_context = std::make_unique<QRMainContext>(m_parts);
    m_parts.context = m_context.get();
    m_outline = std::make_unique<QRMainOutline>(m_parts);
    m_parts.outline = m_outline.get();
    m_users = std::make_unique<QRMainUsersList>(m_parts);
    m_parts.users = m_users.get();
    m_lines = std::make_unique<QRMainTypedLines>(m_parts);
    m_parts.lines = m_lines.get();
    m_display = std::make_unique<QRMainDisplay>(m_parts);
    m_parts.display = m_display.get();
    m_builder = std::make_unique<QRMainWindowBuilder>(m_parts);
    m_parts.window = m_builder.get();
    // By now the five parts and the builder are all in m_parts, so connecting may reach from one
    // part to another. The notifications pointer is still unset here.
    m_display->connectWidgets();
    m_outline->connectWidgets();
    m_lines->connectWidgets();
    m_context->connectWidgets();
    m_users->connectWidgets();
    // The favourites drawer: a side panel on the right, open at start when the user keeps it open.
    m_drawerController = std::make_unique<QuorDrawerController>(this, connections, QuorPreferences::sharedPreferences());
    m_builder->setDrawer(m_drawerController.get());
    m_notifications = std::make_unique<QRMainWindowNotifications>(m_parts);
    m_parts.notifications = m_notifications.get();
    m_toolbar = std::make_unique<QRToolbarController>(this, connections);
    // A recent channel is joined on the current connection, which must be a registered IRC one.
    if (QRComboTextField* field = m_toolbar->joinField())
        field->setCanJoin([connections] {
            auto* connection = qobject_cast<IRCConnection*>(connections->currentConnection());
            return connection && connection->status() == QRContext::stsR;
        });
    m_channelsBar = std::make_unique<QRChannelsBarKeeper>(this, connections);
    // Comes last because showing a context may draw on any of the parts. Null picks the default
    // context, which is what keeps currentContext from being null afterwards.
    toggleContext(nullptr);
}

// Defined here, where the part classes are complete, because the header only declares them and
// unique_ptr needs the full type to delete. Members go in reverse order of declaration, so
// reordering them in the header changes the teardown.
QuorWindowController::~QuorWindowController() = default;

QMainWindow* QuorWindowController::window() const { return m_builder->window(); }
void QuorWindowController::showWindow() { m_builder->showWindow(); }
void QuorWindowController::toggleDrawer() { m_builder->toggleDrawer(); }
void QuorWindowController::setDrawerOpen(bool open) { m_builder->setDrawerOpen(open); }
void QuorWindowController::setRecentConnections() { m_builder->setRecentConnections(); }

QRContext* QuorWindowController::currentContext() const { return m_context->current(); }
void QuorWindowController::toggleContext(QRContext* context) { m_context->toggle(context); }
void QuorWindowController::validateInterface() { m_context->validateInterface(); }
void QuorWindowController::setTopicForChannel(QRContext* context) { m_context->setTopicForChannel(context); }
void QuorWindowController::nickColumnTooNarrow(QRContext* context, int indent)
{
    m_context->nickColumnTooNarrow(context, indent);
}

// Works through the outline's selection, whereas toggleContext sets the current context directly.
void QuorWindowController::selectContext(QRContext* context) { m_outline->selectContext(context); }
void QuorWindowController::reloadOutline() { m_outline->reload(); }
void QuorWindowController::switchContextUp(bool up) { m_outline->switchContextUp(up); }
void QuorWindowController::moveChannelTable() { m_outline->moveChannelTable(); }
void QuorWindowController::showHideChannels() { m_outline->showHideChannels(); }
bool QuorWindowController::channelsListHidden() const { return m_outline->channelsListHidden(); }
void QuorWindowController::removeSpinningCellForItem(const QString& contextID)
{
    // Goes straight to the table widget and not through the outline part.
    m_parts.widgets.channelTable->removeSpinningCellForItem(contextID);
}

void QuorWindowController::reloadUsersTable() { m_users->reload(); }
void QuorWindowController::showUserTip(const QString& nick) { m_users->showUserTip(nick); }

void QuorWindowController::sendInputLine(const QString& line) { m_lines->sendInputLine(line); }
void QuorWindowController::inputLineReturned(const AttributedText& line) { m_lines->inputLineReturned(line); }
QuorTextView* QuorWindowController::lineView() const { return m_parts.widgets.stylesColorsView->textView(); }
void QuorWindowController::messageViewClickedOnLink(const QString& target, bool url)
{
    m_lines->messageViewClickedOnLink(target, url);
}
IRCQuery* QuorWindowController::openNewQuery(IRCConnection* connection, const QString& nick, QWidget* parent)
{
    return m_lines->openNewQuery(connection, nick, parent);
}
QMessageBox* QuorWindowController::queryWarning() const { return m_lines->queryWarning(); }
void QuorWindowController::messageViewPopup(const QString& event, const QStringList& params)
{
    m_lines->messageViewPopup(event, params);
}
void QuorWindowController::displayClientLine(const QString& text, QRContext* context)
{
    m_lines->displayClientLine(text, context);
}

// Gives the display road the same answer as currentContext; both read the context part, so the two
// cannot disagree.
QRContext* QuorWindowController::shownContext() const { return m_context->current(); }
void QuorWindowController::appendToShownView(const AttributedText& line) { m_display->appendToShownView(line); }
void QuorWindowController::contextDidReceiveLine(QRContext* context) { m_display->contextDidReceiveLine(context); }
void QuorWindowController::privateMessageArrived(bool attention) { m_display->privateMessageArrived(attention); }
void QuorWindowController::requestAttention() { m_display->requestAttention(); }
int QuorWindowController::privateMessageCount() const { return m_display->privateMessageCount(); }
// Takes the same path as windowCameBack, so a change to what the display does there affects both
// events.
void QuorWindowController::applicationBecomeActive() { m_display->windowCameBack(); }
void QuorWindowController::windowCameBack() { m_display->windowCameBack(); }
void QuorWindowController::applicationResignActive() { m_display->applicationResignActive(); }
