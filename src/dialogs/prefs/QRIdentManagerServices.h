#pragma once
// The program's ident client (QRIdentManager) as the preferences window hands it to the Ident
// page. Main thread only.

#include "QRIdentManager.h"
#include "QRPreferencePane.h"

class QRIdentManagerServices : public QRIdentServices {
public:
    // Over manager; with null, over the application's shared manager, made on first use.
    explicit QRIdentManagerServices(QRIdentManager* manager = nullptr) : m_manager(manager) {}

    bool identIsLaunched() const override { return manager()->identIsLaunched(); }
    int authorizeAndLaunchIfNeeded() override { return manager()->authorizeAndLaunchIfNeeded(); }
    bool startIdent() override { return manager()->startIdent(); }
    void quitIdent() override { manager()->quitIdent(); }
    QString lastError() const override { return manager()->lastError(); }

private:
    QRIdentManager* manager() const { return m_manager ? m_manager : QRIdentManager::sharedIdentManager(); }

    QRIdentManager* m_manager;
};
