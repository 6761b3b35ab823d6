#pragma once
// A Script Center over fresh aliases, handlers and popup menus, in a settings home of its own.
#include "../SheetTestFixture.h"
#include "QRAliasManager.h"
#include "QREventManager.h"
#include "QRPopupsManager.h"
#include "QRSCEditorView.h"
#include "QRSCPane.h"
#include "QRSCenterController.h"
#include "QRScriptCenterOutlineView.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

class ScriptCenterFixture : public SheetTestFixture {
protected:
    void SetUp() override
    {
        SheetTestFixture::SetUp();
        QDir().mkpath(Paths::appSupportDir());
        QRAliasManager::sharedAliasManager()->clearAll();
        QREventManager::sharedEventManager()->clearAllEvents();
        QREventManager::sharedEventManager()->clearAllRawEvents();
        QRPopupsManager::setPopupMenus({});
        QRPopupsManager::setPopupMenusNeedsSave(false);
    }
    void TearDown() override
    {
        closeCenter();
        QRAliasManager::sharedAliasManager()->clearAll();
        QREventManager::sharedEventManager()->clearAllEvents();
        QREventManager::sharedEventManager()->clearAllRawEvents();
        QRPopupsManager::setPopupMenus({});
        SheetTestFixture::TearDown();
    }
    QRSCenterController* openCenter(int type)
    {
        center = QRSCenterController::sharedController();
        center->selectType(type);
        return center;
    }
    void closeCenter()
    {
        if (center) {
            QPointer<QRSCenterController> closing = center.data();
            // Nothing left to ask about: the window closes at once.
            closing->saveAllData();
            closing->close();
            QTRY_VERIFY(closing.isNull());
        }
    }
    QRScriptCenterOutlineView* outline() const { return center->outlineView(); }
    QRSCEditorView* editor() const { return center->currentPane()->codeView(); }
    // Selects the row as a click does (the pane hears of it).
    void select(QTreeWidgetItem* item) { outline()->setCurrentItem(item); }
    // Types into the editor as the user does.
    void typeCode(const QString& text)
    {
        editor()->selectAll();
        editor()->insertPlainText(text);
    }
    // Answers the next modal dialog (a question, an input sheet) with answer once it shows.
    static void answerNextDialog(std::function<void(QDialog*)> answer)
    {
        auto* poll = new QTimer;
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                poll->stop();
                poll->deleteLater();
                answer(dialog);
            }
        });
        poll->start();
    }
    // A dialog's button with that text, clicked.
    static void clickButton(QDialog* dialog, const QString& text)
    {
        for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
            if (button->text().remove(QLatin1Char('&')) == text) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << text.toStdString();
        dialog->reject();
    }
    // The stored file as plistlib reads it, without type tags.
    static QJsonValue stored(const QString& name)
    {
        return untagged(plistlibDump(Paths::appSupportDir() + QLatin1Char('/') + name));
    }

    QPointer<QRSCenterController> center;
};
