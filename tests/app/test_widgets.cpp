// The read-only number display: what it draws, where, and that it follows
// its font and colours.
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <climits>

namespace
{

// Where the text lies in a display: the columns holding pixels near the
// text colour, and the darkest of them.
struct Ink {
    int left = INT_MAX, right = -1;
    int darkest = 255;
    int width() const { return right - left + 1; }
};

Ink inkOf(NumberDisplay &d)
{
    const QImage shown = d.grab().toImage();
    const QRect inside = d.contentsRect();
    Ink ink;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const int grey = qGray(shown.pixel(x, y));
            ink.darkest = std::min(ink.darkest, grey);
            if (grey < 0xC0) {
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
            }
        }
    }
    return ink;
}

TEST(NumberDisplay, DrawsItsValueOnTheAlignedSide)
{
    NumberDisplay d;
    d.resize(90, 24);
    d.setValue(8);
    const Ink right = inkOf(d);
    ASSERT_GT(right.width(), 0);
    EXPECT_GT(right.left, d.width() / 2);
    EXPECT_GE(d.contentsRect().right() - right.right, 2) << "kept off the frame";

    d.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const Ink left = inkOf(d);
    EXPECT_LT(left.right, d.width() / 2);
    EXPECT_EQ(left.width(), right.width());

    d.setValue(-1888);
    EXPECT_GT(inkOf(d).width(), 4 * right.width()) << "every character drawn";
    const QImage minus = d.grab().toImage();
    d.setValue(1888);
    EXPECT_NE(d.grab().toImage(), minus) << "the sign drawn";
}

TEST(NumberDisplay, FollowsItsFontAndItsEnabledState)
{
    NumberDisplay d;
    d.resize(120, 40);
    d.setValue(88);
    const Ink normal = inkOf(d);

    QFont larger = d.font();
    larger.setPointSizeF(larger.pointSizeF() * 2);
    d.setFont(larger);
    EXPECT_GT(inkOf(d).width(), normal.width() * 3 / 2);

    d.setFont(QFont());
    d.setEnabled(false);
    EXPECT_GT(inkOf(d).darkest, normal.darkest) << "disabled text is lighter";
    d.setEnabled(true);
    EXPECT_EQ(inkOf(d).darkest, normal.darkest);

    QPalette red = d.palette();
    red.setColor(QPalette::Text, Qt::red);
    d.setPalette(red);
    const QImage shown = d.grab().toImage();
    bool reddish = false;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            reddish = reddish || (qRed(shown.pixel(x, y)) > 0xC0 && qGreen(shown.pixel(x, y)) < 0x40);
    EXPECT_TRUE(reddish) << "the text colour followed";
}

TEST(DisplayPass, RunsOnceWhenTheLoopIsAboutToSleepNotBefore)
{
    QObject owner;
    int passes = 0;
    displaypass::onPass(&owner, [&] { ++passes; });
    displaypass::schedule();
    displaypass::schedule();
    // Pending events processed without waiting, as right after a frame.
    QCoreApplication::processEvents();
    EXPECT_EQ(passes, 0);
    // A wait far shorter than the pass's own delay: the pass runs as the
    // loop goes to sleep, once for both requests.
    QEventLoop loop;
    QTimer::singleShot(1, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(passes, 1);
}

// Rows of a level bar filled in its highlight colour, down its middle.
int filledRows(LevelBar &bar)
{
    const QImage shown = bar.grab().toImage();
    const QRgb fill = bar.palette().color(QPalette::Highlight).rgb();
    int rows = 0;
    for (int y = 0; y < shown.height(); ++y)
        rows += (shown.pixel(shown.width() / 2, y) & 0xFFFFFF) == (fill & 0xFFFFFF);
    return rows;
}

TEST(LevelBar, FillsFromTheBottomInProportion)
{
    LevelBar bar;
    bar.resize(18, 82); // 80 rows inside the border
    bar.setMaximum(4000);
    const struct {
        int value, rows;
    } cases[] = {{0, 0}, {-5, 0}, {49, 0}, {50, 1}, {2000, 40}, {4000, 80}, {65535, 80}};
    for (const auto &c : cases) {
        bar.setValue(c.value);
        EXPECT_EQ(bar.value(), c.value);
        EXPECT_EQ(filledRows(bar), c.rows) << c.value;
    }
    // From the bottom: the lowest row inside is filled, the top one not.
    bar.setValue(2000);
    const QImage shown = bar.grab().toImage();
    const QRgb fill = bar.palette().color(QPalette::Highlight).rgb() & 0xFFFFFF;
    EXPECT_EQ(shown.pixel(9, 80) & 0xFFFFFF, fill);
    EXPECT_NE(shown.pixel(9, 1) & 0xFFFFFF, fill);
}

} // namespace
