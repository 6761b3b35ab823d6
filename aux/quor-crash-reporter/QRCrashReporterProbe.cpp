/*
 * Describes the program's visible widgets as JSON for a test. fromEnvironment() gives answer() to
 * a ProbeServer as its handler; answer() walks the top-level windows and their children and has
 * describeWidget() turn each into one object. Nothing is stored between queries, so each answer
 * shows the widgets as they are at that moment.
 */
#include "QRCrashReporterProbe.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>

namespace {

QJsonObject describeWidget(const QWidget* widget)
{
    QJsonObject out;
    out.insert(QStringLiteral("class"), QString::fromLatin1(widget->metaObject()->className()));
    out.insert(QStringLiteral("name"), widget->objectName());
    // The origin is the widget's own top left corner, so a window's rectangle leaves out the frame
    // around it.
    const QRect rect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    out.insert(QStringLiteral("rect"), QJsonArray{rect.x(), rect.y(), rect.width(), rect.height()});
    QString text;
    // Windows are tested first, so one is described by its title whatever its class.
    if (widget->isWindow())
        text = widget->windowTitle();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        text = button->text();
    else if (const auto* label = qobject_cast<const QLabel*>(widget))
        text = label->text();
    else if (const auto* field = qobject_cast<const QLineEdit*>(widget))
        text = field->text();
    else if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
        text = plain->toPlainText();
    // An empty text is left out, as are "focused" without the focus and "active" on a widget that
    // is no window; a reader has to take a missing key as empty or false.
    if (!text.isEmpty())
        out.insert(QStringLiteral("text"), text);
    out.insert(QStringLiteral("enabled"), widget->isEnabled());
    out.insert(QStringLiteral("window"), widget->window()->windowTitle());
    if (widget->isWindow())
        out.insert(QStringLiteral("active"), widget->isActiveWindow());
    if (widget->hasFocus())
        out.insert(QStringLiteral("focused"), true);
    return out;
}

} // namespace

std::unique_ptr<ProbeServer> QRCrashReporterProbe::fromEnvironment()
{
    return ProbeServer::fromEnvironment(EnvironmentVariable, "quor-crash-reporter", &QRCrashReporterProbe::answer);
}

QJsonObject QRCrashReporterProbe::answer(const QString& query)
{
    if (query != QLatin1String("widgets"))
        return {{QStringLiteral("error"), QStringLiteral("unknown query: ") + query}};
    QJsonArray found;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        found.append(describeWidget(window));
        for (QWidget* child : window->findChildren<QWidget*>()) {
            // findChildren() goes down the whole tree and also returns dialogs whose parent is
            // this window, such as the save panel. Those are top-level windows with their own turn
            // in the outer loop, and without this test they would be listed twice.
            if (child->isVisible() && child->window() == window)
                found.append(describeWidget(child));
        }
    }
    return {{query, found}};
}
