// The video input settings dialog of the Audio & Video page (its source compiled into this suite):
// without a camera it lists none, says so and cannot be accepted; with cameras it lists each with
// its formats and gives back what is chosen. The page keeps its video options button disabled
// without a camera (QuorSonavisPanePeersTest), so a person meets the empty dialog only when the
// camera went away after the page was shown.
#include "QRVideoSettingsDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

TEST(QRVideoSettingsDialogTest, WithoutACameraItListsNoneAndSaysSo)
{
    QRVideoSettingsDialog dialog({}, {"/dev/video0", {640, 480, 30}});
    dialog.show();
    const auto* camera = dialog.findChild<QComboBox*>(QStringLiteral("videoInputDevice"));
    const auto* note = dialog.findChild<QLabel*>(QStringLiteral("noVideoInputDevice"));
    ASSERT_TRUE(camera && note);
    EXPECT_EQ(camera->count(), 0);
    EXPECT_FALSE(camera->isEnabled());
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), QStringLiteral("No video input devices found"));
    EXPECT_FALSE(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Video Input Settings"));
}

TEST(QRVideoSettingsDialogTest, ListsEachCameraWithItsFormatsAndGivesBackTheChoice)
{
    const QList<QRVideoInput> cameras{{"cam-a", QStringLiteral("Front"), {{640, 480, 30}, {1280, 720, 10}}},
                                      {"cam-b", QStringLiteral("Desk"), {{320, 240, 15}}}};
    QRVideoSettingsDialog dialog(cameras, {"cam-b", {320, 240, 15}});
    auto* camera = dialog.findChild<QComboBox*>(QStringLiteral("videoInputDevice"));
    auto* format = dialog.findChild<QComboBox*>(QStringLiteral("videoFormat"));
    ASSERT_TRUE(camera && format);
    EXPECT_EQ(camera->currentText(), QStringLiteral("Desk"));
    EXPECT_EQ(format->currentText(), QStringLiteral("320 x 240, 15 frames per second"));
    EXPECT_EQ(dialog.settings(), (QRVideoCaptureSettings::Settings{"cam-b", {320, 240, 15}}));
    // Another camera lists its own formats; the camera's own format is always there.
    camera->setCurrentIndex(0);
    EXPECT_EQ(format->count(), 3);
    EXPECT_EQ(format->itemText(0), QStringLiteral("The camera's own"));
    format->setCurrentIndex(2);
    EXPECT_EQ(dialog.settings(), (QRVideoCaptureSettings::Settings{"cam-a", {1280, 720, 10}}));
    EXPECT_TRUE(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled());
}

} // namespace
