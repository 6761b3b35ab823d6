#pragma once
// A menu built from a script menu record (a popup, the menu bar's "Commands" submenu): it carries
// the parameters its items' code runs with (the POPUP parameters, or for the menu bar the
// selection at the moment an item is chosen) and the context the code runs in. Submenus take
// both from the top menu they belong to. Main thread only.
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <functional>

class QRContext;

class QRMenu : public QMenu {
    Q_OBJECT
public:
    explicit QRMenu(const QString& title = QString(), QWidget* parent = nullptr);

    // The parameters: the provider's answer when one is set, else the list given last.
    QStringList parameters() const;
    void setParameters(const QStringList& parameters);
    void setParametersProvider(std::function<QStringList()> provider);

    // The context the items' code runs in (null: the default context); a provider's answer when set.
    QRContext* context() const;
    void setContext(QRContext* context);
    void setContextProvider(std::function<QRContext*()> provider);

private:
    QStringList m_parameters;
    std::function<QStringList()> m_parametersProvider;
    QPointer<QRContext> m_context;
    std::function<QRContext*()> m_contextProvider;
};
