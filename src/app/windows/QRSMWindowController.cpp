#include "QRSMWindowController.h"

#include "NotificationCenter.h"
#include "QRContext.h"
#include "QRDisplayRoad.h"
#include "QRMessage.h"
#include "QRScriptHost.h"
#include "QRWindowInput.h"
#include "QRWindowMessageFilter.h"
#include "QuorPreferences.h"
#include "QuorWindowController.h"
#include "QRMainKeysForwarder.h"
#include "QuorStylesColorsView.h"
#include "QuorTextView.h"
#include "QRChannelView.h"

#include <QAction>
#include <QSplitter>
#include <QVBoxLayout>

QRSMWindowController::QRSMWindowController(QRContext* context, QuorWindowController* windows)
    : QWidget(nullptr, Qt::Window), m_context(context), m_windows(windows)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("QuorContextWindow"));
    setMinimumSize(MinimumWidth, MinimumHeight);
    setMaximumSize(MaximumWidth, MaximumHeight);
    setWindowTitle(context ? context->contextName() : QString());

    m_view = QRWindowMessageFilter::makeMessageView();
    connect(m_view, &QRChannelView::popupRequested, this,
            [this](const QString& event, const QStringList& params) { messageViewPopup(event, params); });
    m_input = QRWindowInput::makeInputLine(context, [this](const QString& line) { sendInputLine(line); });

    // The message area keeps at least 50 points, the input line at least 60 below the divider.
    m_lineSplit = new QSplitter(Qt::Vertical);
    m_lineSplit->setObjectName(QStringLiteral("lineSplitView"));
    m_lineSplit->setChildrenCollapsible(false);
    m_view->setMinimumHeight(50);
    auto* bar = new QWidget;
    bar->setMinimumHeight(60);
    auto* barLayout = new QVBoxLayout(bar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->addWidget(m_input);
    barLayout->addStretch();
    m_lineSplit->addWidget(m_view);
    m_lineSplit->addWidget(bar);
    m_lineSplit->setStretchFactor(0, 1);
    m_lineSplit->setStretchFactor(1, 0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_lineSplit);

    m_view->setContext(context);
    if (context) {
        connect(context, &QRContext::textBufferReplaced, this, [this] { m_view->setContext(m_context); });
        // The window goes with its context.
        connect(context, &QObject::destroyed, this, &QWidget::close);
    }
    if (windows)
        connect(windows, &QObject::destroyed, this, [this] { delete this; });
    QRWindowMessageFilter::observeLines(
        this, [this](QRContext* object, const std::shared_ptr<const QRMessage>& message) { messageNeedDisplay(object, message); });
    QRMainKeysForwarder::install(m_view, lineView());
    setFocusProxy(lineView());
    lineView()->setFocus();

    // The window has no menu bar: the main window's Close key closes it.
    auto* close = new QAction(closeChannelTitle(), this);
    close->setObjectName(QStringLiteral("closeCurrentChannel"));
    close->setShortcuts(QKeySequence::Close);
    close->setShortcutContext(Qt::WindowShortcut);
    connect(close, &QAction::triggered, this, &QRSMWindowController::closeCurrentChannel);
    addAction(close);
}

QRSMWindowController::~QRSMWindowController()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
}

QuorTextView* QRSMWindowController::lineView() const
{
    return m_input->textView();
}

QRContext* QRSMWindowController::currentContext() const
{
    return m_context;
}

void QRSMWindowController::messageNeedDisplay(QRContext* object, const std::shared_ptr<const QRMessage>& message)
{
    if (!m_context)
        return;
    QRWindowMessageFilter::display(QRWindowMessageFilter::Window::Context, message, object, m_context, nullptr, m_windows,
                                   m_view);
}

void QRSMWindowController::sendInputLine(const QString& line)
{
    QRWindowInput::handOff(m_windows ? m_windows->scriptHost() : nullptr, m_context, line);
}

void QRSMWindowController::messageViewPopup(const QString& event, const QStringList& params)
{
    QRScriptHost* scripts = m_windows ? m_windows->scriptHost() : nullptr;
    if (m_context && scripts && scripts->checkIfTriggeringEventForType(event))
        scripts->doEventForType(event, m_context, params);
}

void QRSMWindowController::closeCurrentChannel()
{
    close();
}

QString QRSMWindowController::closeChannelTitle() const
{
    return tr("Close %1").arg(m_context ? m_context->contextName() : QString());
}
