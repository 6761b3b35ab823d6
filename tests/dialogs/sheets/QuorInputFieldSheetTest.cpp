// The one-line input sheet as a window-modal sheet and as a modal window of its own, and the
// away sheet's switches, through the sheets the app layer asks for.
#include "QRDialogSheets.h"
#include "QuorAwaySheet.h"
#include "QuorInputFieldSheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

// Runs answer on the open modal window as soon as the event loop shows it.
void whenModalOpens(const std::function<void(QuorInputFieldSheet*)>& answer)
{
    // runTextQuestion blocks in a modal loop of its own, so nothing after it in a test can touch
    // the sheet. This timer is started beforehand and ticks inside that loop, which is why
    // whenModalOpens has to be called before the question is run.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
        auto* sheet = qobject_cast<QuorInputFieldSheet*>(QApplication::activeModalWidget());
        // Another kind of modal window, or a sheet not yet on screen, leaves the timer running,
        // and the next tick looks again.
        if (!sheet || !sheet->isVisible())
            return;
        // Stopped before answer runs, since answer may spin events and a further tick would then
        // answer twice. The timer owns this running lambda, so it goes through deleteLater rather
        // than a direct delete.
        poll->stop();
        poll->deleteLater();
        answer(sheet);
    });
    poll->start(5);
}

TEST(QuorInputFieldSheetTest, RunModallyItGivesTheTypedTextOnOKAndNothingOnCancel)
{
    QRDialogSheets sheets;
    QWidget window;
    window.show();
    // Queued first, because the call it answers returns only after the sheet has closed.
    whenModalOpens([](QuorInputFieldSheet* sheet) {
        EXPECT_EQ(sheet->sheetTitle(), QStringLiteral("Your name?"));
        EXPECT_EQ(sheet->inputString(), QStringLiteral("offered"));
        EXPECT_EQ(sheet->windowModality(), Qt::ApplicationModal);
        EXPECT_TRUE(sheet->runningModal());
        sheet->inputField()->setText(QStringLiteral("typed"));
        // Return in the field has to act as OK; no accept method is called here.
        QTest::keyClick(sheet->inputField(), Qt::Key_Return);
    });
    EXPECT_EQ(sheets.runTextQuestion(&window, QStringLiteral("Your name?"), QStringLiteral("offered")),
              std::optional<QString>(QStringLiteral("typed")));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    whenModalOpens([](QuorInputFieldSheet* sheet) {
        sheet->inputField()->setText(QStringLiteral("thrown away"));
        sheet->cancelAction();
    });
    // A cancel gives nullopt, which stays distinct from an empty text confirmed with OK.
    EXPECT_EQ(sheets.runTextQuestion(&window, QStringLiteral("Your name?"), QString()), std::nullopt);
    // No modal session is left behind.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(QuorInputFieldSheetTest, AsASheetItAnswersOnlyWhenAcceptedAndNotAfterItsReceiverWent)
{
    QRDialogSheets sheets;
    QWidget window;
    QStringList answers;
    QObject receiver;
    // askText returns at once with the open sheet, and the text comes later through the callback.
    // The QPointer turns null if the sheet is deleted.
    QPointer<QDialog> sheet = sheets.askText(&window, QStringLiteral("Enter your nick"), QStringLiteral("old"), &receiver,
                                            [&](const QString& text) { answers.append(text); });
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    auto* input = qobject_cast<QuorInputFieldSheet*>(sheet.data());
    ASSERT_TRUE(input);
    input->setInputString(QStringLiteral("new"));
    input->acceptAction();
    // No event loop runs in between, so the callback has to be called within acceptAction itself.
    EXPECT_EQ(answers, QStringList{QStringLiteral("new")});

    sheet = sheets.askText(&window, QStringLiteral("Enter your nick"), QString(), &receiver,
                           [&](const QString& text) { answers.append(text); });
    qobject_cast<QuorInputFieldSheet*>(sheet.data())->cancelAction();
    EXPECT_EQ(answers.size(), 1);

    // The receiver dies while its sheet is still open. Accepting afterwards must drop the answer,
    // so the count stays at the one from the first sheet.
    auto gone = std::make_unique<QObject>();
    sheet = sheets.askText(&window, QStringLiteral("Enter your nick"), QString(), gone.get(),
                           [&](const QString& text) { answers.append(text); });
    gone.reset();
    qobject_cast<QuorInputFieldSheet*>(sheet.data())->acceptAction();
    EXPECT_EQ(answers.size(), 1);
}

TEST(QuorInputFieldSheetTest, TheAwaySheetGivesItsTextAndBothSwitchesOnlyOnOK)
{
    QRDialogSheets sheets;
    QWidget window;
    QObject receiver;
    std::optional<QRSheetServices::AwayAnswer> answer;
    QPointer<QDialog> dialog =
        sheets.askAway(&window, &receiver, [&](const QRSheetServices::AwayAnswer& given) { answer = given; });
    auto* sheet = qobject_cast<QuorAwaySheet*>(dialog.data());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), QStringLiteral("Away message for users"));
    EXPECT_FALSE(sheet->sendOnChannels());
    EXPECT_FALSE(sheet->showAwayTime());
    sheet->setAttributedString(AttributedText(QStringLiteral("gone")));
    // Only one of the two switches is turned on, so an answer that mixed them up would fail the
    // checks below.
    sheet->awayTimeSwitch()->setChecked(true);
    sheet->done(QuorStylesColorsSheet::DefaultReturn);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->message, QStringLiteral("gone"));
    EXPECT_FALSE(answer->sendOnChannels);
    EXPECT_TRUE(answer->showAwayTime);

    // Emptied so that a value left from the first sheet cannot pass for an answer to the cancelled
    // one.
    answer.reset();
    dialog = sheets.askAway(&window, &receiver, [&](const QRSheetServices::AwayAnswer& given) { answer = given; });
    qobject_cast<QuorAwaySheet*>(dialog.data())->done(QuorStylesColorsSheet::AlternateReturn);
    EXPECT_FALSE(answer);
}

} // namespace
