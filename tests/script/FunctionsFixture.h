#pragma once
// What the built-in function tests share: a call of "$name(...)" in a frame over a context, with
// the warnings it showed and a check that the call left the frame's call stack as it found it.
#include "NotificationCenter.h"
#include "QRCommand.h"
#include "QRMessage.h"
#include "QRUserParser.h"
#include "ScriptTestSupport.h" // PrintTo of texts, ShownLines
#include "TestWait.h"
#include <QCoreApplication>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <gtest/gtest.h>

// The outcome of one call.
struct FunctionCall {
    bool ok = false;
    QString result;
    int error = 0;
    QString errorDetail;
    qsizetype stackLeft = 0; // call-stack names left behind after the call
};

class FunctionsFixture : public ::testing::Test {
protected:
    void SetUp() override { m_shown.start(); }
    void TearDown() override { m_shown.stop(); }

    static QRUserParser& parser() { return *QRUserParser::sharedUserParser(); }

    // Evaluates text (one "$" form) in a new frame over context.
    static FunctionCall call(const QString& text, QRContext* context = nullptr)
    {
        QRCommand frame(text, nullptr, context);
        FunctionCall outcome;
        outcome.ok = parser().parseIdentifier(frame, outcome.result);
        outcome.error = frame.errorCode();
        outcome.errorDetail = frame.errorDetail();
        outcome.stackLeft = frame.contextStackCount();
        return outcome;
    }
    // The result of a call that must succeed and leave the call stack clean.
    static QString value(const QString& text, QRContext* context = nullptr)
    {
        const FunctionCall outcome = call(text, context);
        EXPECT_TRUE(outcome.ok) << text.toStdString() << " failed with error " << outcome.error;
        EXPECT_EQ(outcome.stackLeft, 0) << text.toStdString();
        return outcome.result;
    }

    // The lines shown so far (warnings included), and clears them.
    QStringList takeShown()
    {
        QCoreApplication::processEvents();
        return m_shown.take();
    }

private:
    ShownLines m_shown;
};
