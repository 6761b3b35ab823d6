#pragma once
// An action editor sheet for a test: a settings home of its own (SheetTestFixture), an action
// manager over a file in it, stored connection profiles, and helpers that work the sheet's
// controls as the user would (choose a pop-up item, press a row's buttons, press OK).

#include "../SheetTestFixture.h"
#include "QRActionConditionRow.h"
#include "QRActionManager.h"
#include "QRActionPopUp.h"
#include "QRActionResponseRow.h"
#include "QRActionRowList.h"
#include "QRActionsController.h"

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

class ActionSheetFixture : public SheetTestFixture {
protected:
    void SetUp() override
    {
        SheetTestFixture::SetUp();
        manager = std::make_unique<QRActionManager>(m_home.filePath(QStringLiteral("Actions.plist")));
        model->setConnections({{{QStringLiteral("ConnectionName"), QStringLiteral("Home")},
                                {QStringLiteral("ConnectionID"), 101}},
                               {{QStringLiteral("ConnectionName"), QStringLiteral("Work")},
                                {QStringLiteral("ConnectionID"), 202}}});
    }

    void TearDown() override
    {
        manager.reset();
        SheetTestFixture::TearDown();
    }

    // A filled sheet for a new rule (or to edit action).
    std::unique_ptr<QRActionsController> makeSheet(const QRActionPtr& action = nullptr,
                                                   const QString& currentConnection = QString())
    {
        auto sheet = std::make_unique<QRActionsController>(nullptr, manager.get(), model.get(), currentConnection);
        if (action)
            sheet->setEditAction(action);
        sheet->fillSheet();
        return sheet;
    }

    static void choose(QComboBox* popUp, int index)
    {
        ASSERT_GE(index, 0);
        popUp->setCurrentIndex(index);
        Q_EMIT popUp->activated(index);
    }
    static void chooseTag(QRActionPopUp* popUp, int tag) { choose(popUp, popUp->findData(tag)); }
    static void chooseEvent(QRActionsController& sheet, int event) { chooseTag(sheet.eventsPopUp(), event); }
    static void chooseKind(QRActionRow* row, int kind) { chooseTag(row->kindPopUp(), kind); }

    static QList<int> kinds(const QRActionRowList* list)
    {
        QList<int> result;
        for (const QRActionRow* row : list->rows())
            result.append(row->kind());
        return result;
    }
    static QRActionConditionRow* condition(const QRActionsController& sheet, int index)
    {
        return static_cast<QRActionConditionRow*>(sheet.conditionsList()->rows().value(index));
    }
    static QRActionResponseRow* response(const QRActionsController& sheet, int index)
    {
        return static_cast<QRActionResponseRow*>(sheet.responsesList()->rows().value(index));
    }
    // Presses the add button of the row at index.
    static void addBelow(const QRActionRowList* list, int index) { list->rows().value(index)->addButton()->click(); }
    static void removeAt(const QRActionRowList* list, int index)
    {
        list->rows().value(index)->removeButton()->click();
    }
    // Makes the list's rows those kinds, as the user would with the add button and the kind
    // pop-ups (the event must allow them).
    static void setKinds(QRActionRowList* list, const QList<int>& wanted)
    {
        while (list->count() < wanted.size())
            addBelow(list, list->count() - 1);
        for (int i = 0; i < wanted.size(); ++i) {
            if (list->rows()[i]->kind() != wanted[i])
                chooseKind(list->rows()[i], wanted[i]);
        }
    }

    template <typename T = QLineEdit>
    static T* control(const QWidget* row, const char* name)
    {
        T* found = row->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Presses OK; true when the sheet ended accepted.
    static bool pressOK(QRActionsController& sheet)
    {
        sheet.findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        return sheet.result() == QDialog::Accepted;
    }

    std::unique_ptr<QRActionManager> manager;
};
