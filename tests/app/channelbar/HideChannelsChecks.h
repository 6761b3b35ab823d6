#pragma once
// What Hide Channels must leave in the main window, for the menu's and the toolbar's tests: the
// outline collapsed to at most a pixel while the topic bar, with its topic field and its
// channel-mode discs and lag meter, stays in the window; and shown again, the outline at the
// height it had. Main thread only.
#include "QuorWindowController.h"
#include "channelbar/QRBarView.h"
#include "channelbar/QRChannelBarController.h"
#include "channelbar/QRLagMeterModeView.h"
#include "channelbar/QRMainSplitView.h"
#include "channelbar/QRTopicField.h"

#include <QMainWindow>
#include <gtest/gtest.h>

inline void expectTopicBarShown(const QuorWindowController* windows)
{
    const QWidget* window = windows->window();
    const QRChannelBarController* bar = windows->channelBar();
    EXPECT_TRUE(bar->barView()->isVisibleTo(window)) << "the topic bar";
    EXPECT_TRUE(bar->barView()->topicField()->isVisibleTo(window)) << "the topic";
    EXPECT_TRUE(bar->channelModeView()->isVisibleTo(window)) << "the mode discs and lag meter";
    EXPECT_GT(bar->barView()->height(), 1);
}

// The outline's height in the window.
inline int outlineHeight(const QuorWindowController* windows)
{
    return windows->channelBar()->mainSplitView()->sizes().value(0);
}

inline void expectChannelsHidden(const QuorWindowController* windows)
{
    EXPECT_LE(outlineHeight(windows), 1);
    EXPECT_TRUE(windows->channelBar()->mainSplitView()->topViewIsCollapsed());
    expectTopicBarShown(windows);
}
