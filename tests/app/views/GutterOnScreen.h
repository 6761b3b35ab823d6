#pragma once
// Finds the channel view's gutter on a screenshot of the real program: its light grey column, and
// the rows where it shows a time stamp (the first row of each display line). Main thread only.

#include <QColor>
#include <QImage>
#include <utility>
#include <vector>

// The rows of the screen image where the gutter (its light grey) shows text: the first row of
// each display line with a time stamp, top to bottom, as y ranges of dark pixels.
struct Gutter {
    int left = -1;
    int right = -1;
    int top = -1;
    int bottom = -1;
    std::vector<std::pair<int, int>> stamps;
};

inline Gutter findGutter(const QImage& image)
{
    const QColor grey(238, 238, 238);
    Gutter gutter;
    // The gutter is the tallest column run of its grey left of the middle of the screen.
    int bestHeight = 0;
    for (int x = 0; x < image.width() / 2; ++x) {
        for (int y = 0, run = 0; y < image.height(); ++y) {
            run = image.pixelColor(x, y) == grey ? run + 1 : 0;
            if (run > bestHeight) {
                bestHeight = run;
                gutter.left = x;
                gutter.bottom = y;
            }
        }
    }
    if (bestHeight < 100)
        return Gutter();
    gutter.top = gutter.bottom - bestHeight + 1;
    gutter.right = gutter.left;
    while (gutter.right + 1 < image.width() && image.pixelColor(gutter.right + 1, gutter.top) == grey)
        ++gutter.right;
    int start = -1;
    for (int y = gutter.top; y <= gutter.bottom; ++y) {
        bool dark = false;
        for (int x = gutter.left; x <= gutter.right && !dark; ++x)
            dark = image.pixelColor(x, y).lightness() < 170;
        if (dark && start < 0)
            start = y;
        if (!dark && start >= 0) {
            gutter.stamps.push_back({start, y - 1});
            start = -1;
        }
    }
    return gutter;
}
