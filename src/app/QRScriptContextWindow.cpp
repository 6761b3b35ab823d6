/*
 * Builds a top-level window around one context and ties it to the controller by signals. The
 * controller announces each received line, and the window appends it when it belongs to its own
 * context. Return in the input line takes the other way: the text goes to the script host, first
 * as an event and then as a command. Context and controller are held by guarded pointers, so both
 * are tested before use.
 */
#include "QRScriptContextWindow.h"

#include "QRContext.h"
#include "views/QRChannelView.h"
#include "QRScriptHost.h"
#include "QuorPreferences.h"
#include "QuorWindowController.h"

#include <QLineEdit>
#include <QSplitter>
#include <QVBoxLayout>

QRScriptContextWindow::QRScriptContextWindow(QRContext* context, QuorWindowController* windows)
    : QWidget(nullptr, Qt::Window), m_context(context), m_windows(windows)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("QuorContextWindow"));
    setMinimumSize(MinimumWidth, MinimumHeight);
    setMaximumSize(MaximumWidth, MaximumHeight);
    setWindowTitle(context ? context->contextName() : QString());

    const QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    m_view = new QRChannelView;
    m_view->setFont(preferences->channelViewFont());
    m_view->setBackgroundColor(preferences->backgroundColor());
    m_view->setLineLimit(preferences->channelViewLines());
    m_input = new QLineEdit;
    m_input->setObjectName(QStringLiteral("QuorInputLine"));
    m_input->setFont(preferences->lineViewFont());

    // The message area keeps at least 50 points, the input line at least 60 below the divider.
    auto* split = new QSplitter(Qt::Vertical);
    split->setChildrenCollapsible(false);
    m_view->setMinimumHeight(50);
    auto* bar = new QWidget;
    bar->setMinimumHeight(60);
    auto* barLayout = new QVBoxLayout(bar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->addWidget(m_input);
    barLayout->addStretch();
    split->addWidget(m_view);
    split->addWidget(bar);
    // Extra height goes to the message area; the stretch under the input line keeps that line at
    // the top of its bar.
    split->setStretchFactor(0, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);

    m_view->setContext(context);
    if (context)
        connect(context, &QRContext::textBufferReplaced, this, [this] { m_view->setContext(m_context); });
    if (windows)
        connect(windows, &QuorWindowController::contextReceivedLine, this, &QRScriptContextWindow::contextReceivedLine);
    connect(m_input, &QLineEdit::returnPressed, this, &QRScriptContextWindow::sendInputLine);
    // The window goes with its context.
    if (context)
        connect(context, &QObject::destroyed, this, &QWidget::close);
    setFocusProxy(m_input);
    m_input->setFocus();
}

QRContext* QRScriptContextWindow::context() const
{
    return m_context;
}

void QRScriptContextWindow::contextReceivedLine(QRContext* context)
{
    // The signal comes for other contexts too, and m_context is null once its context is gone.
    if (context && context == m_context)
        m_view->appendLine(context->lastMessage());
}

void QRScriptContextWindow::sendInputLine()
{
    // The text is taken before the field is emptied, and the field is emptied even when the line
    // then goes nowhere.
    const QString line = m_input->text();
    m_input->clear();
    if (line.isEmpty() || !m_context || !m_windows || !m_windows->scriptHost())
        return;
    QRScriptHost* scripts = m_windows->scriptHost();
    // The event runs only if the host reports a trigger for it; a true result ends the line here,
    // otherwise it is parsed as a command.
    if (scripts->checkIfTriggeringEventForType(QStringLiteral("OnTextInput"))
        && scripts->doEventForType(QStringLiteral("OnTextInput"), m_context, {line}))
        return;
    scripts->parseUserCommand(line, m_context);
}
