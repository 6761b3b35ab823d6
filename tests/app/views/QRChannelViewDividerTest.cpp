// The nick column's edge: its tool tip says what a drag there does, and nowhere else.
#include "views/ChannelViewFixture.h"

#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>

namespace {

using ChannelViewTesting::line;

class QRChannelViewDividerTest : public ChannelViewFixture {};

} // namespace

TEST_F(QRChannelViewDividerTest, TheEdgeOfTheNickColumnTellsWhatADragDoes)
{
    view.appendLine(line(QStringLiteral("ana"), QStringLiteral("hello")));
    // Lines are laid out when pending work is drawn, so this comes before the edge and the line's
    // position are read.
    draw();
    const int edge = view.layoutManager().typesetter().nickEdge();
    const int y = view.visibleLines().front().y + 4;
    const QString tip = QStringLiteral("Resize the Channel View");
    const struct {
        int x;
        bool tells;
    } places[] = {{edge, true}, {edge + 40, false}, {edge - 40, false}};
    for (const auto& place : places) {
        const QPoint at(place.x, y);
        // A known other tip is put up before each event. Without it, the text shown at the edge
        // could still be there at edge + 40 and be mistaken for that place's own answer.
        QToolTip::showText(view.viewport()->mapToGlobal(at), QStringLiteral("another tip"), view.viewport());
        QHelpEvent help(QEvent::ToolTip, at, view.viewport()->mapToGlobal(at));
        QApplication::sendEvent(view.viewport(), &help);
        EXPECT_EQ(QToolTip::text() == tip, place.tells) << place.x;
    }
}
