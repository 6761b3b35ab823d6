/*
 * Holds either fixed values or a function that supplies them; the getters prefer the function, so
 * its answer is fetched afresh at each call.
 */
#include "QRMenu.h"
#include "QRContext.h"

QRMenu::QRMenu(const QString& title, QWidget* parent)
    : QMenu(title, parent)
{
}

QStringList QRMenu::parameters() const
{
    return m_parametersProvider ? m_parametersProvider() : m_parameters;
}

void QRMenu::setParameters(const QStringList& parameters)
{
    m_parameters = parameters;
    // A provider left in place would still win over the list just given.
    m_parametersProvider = nullptr;
}

void QRMenu::setParametersProvider(std::function<QStringList()> provider)
{
    m_parametersProvider = std::move(provider);
}

QRContext* QRMenu::context() const
{
    return m_contextProvider ? m_contextProvider() : m_context.data();
}

void QRMenu::setContext(QRContext* context)
{
    m_context = context;
    m_contextProvider = nullptr;
}

void QRMenu::setContextProvider(std::function<QRContext*()> provider)
{
    m_contextProvider = std::move(provider);
}
