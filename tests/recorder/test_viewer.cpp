// The record viewer: the reduction of many samples to the pixels that show
// them, the window on files of both forms, its cursor and axes, SAVE IMAGE
// here and on the signal graph panel, and VIEW FILE on the recorder panel.
#include "program_fixture.h"

#include "core/recordfile.h"
#include "display/plotimage.h"
#include "recorder/viewer.h"
#include "recorder/viewer_logic.h"

#include "ui_graph_panel.h"
#include "ui_recorder_panel.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <qcustomplot.h>

#include <algorithm>
#include <numeric>

namespace
{

// ---------------------------------------------------------------- reduction

std::vector<double> ascending(size_t n)
{
    // Sample numbers 0 to n-1 as keys, already in ascending order, so in the tests below a key and
    // its position are the same number.
    std::vector<double> k(n);
    std::iota(k.begin(), k.end(), 0.0);
    return k;
}

TEST(ViewerLogic, FewSamplesAreDrawnAsTheyAre)
{
    const std::vector<double> keys = ascending(50);
    std::vector<uint16_t> values(50);
    std::iota(values.begin(), values.end(), uint16_t{100});
    std::vector<viewer::Point> out;
    // The empty order means that position i is sample i. With keys 0 to 49 and a view of 10 to 20,
    // the span also takes in 9 and 21, so that the line runs on to both edges of the plot instead
    // of stopping at the outermost visible samples.
    viewer::envelope(keys, values, {}, viewer::visibleSpan(keys, 10, 20), 10, 20, 400, out);
    ASSERT_EQ(out.size(), 13u); // 10..20 and one on either side
    EXPECT_EQ(out.front().key, 9);
    EXPECT_EQ(out.back().value, 121);
}

TEST(ViewerLogic, ManySamplesKeepEveryPeakOnFewPoints)
{
    const size_t n = 1000000;
    const std::vector<double> keys = ascending(n);
    // A flat line of 2000 makes the two spikes set next the only extremes, so the lowest and
    // highest points of the result can be checked by both value and key.
    std::vector<uint16_t> values(n, 2000);
    values[123457] = 4095; // one-sample spikes a reduction by stride would lose
    values[777777] = 3;
    std::vector<viewer::Point> out;
    const int pixels = 800;
    viewer::envelope(keys, values, {}, viewer::visibleSpan(keys, 0, n - 1), 0, n - 1, pixels, out);
    // A million samples may become at most 2 * 800 + 4 = 1604 points: room for a low and a high
    // per pixel, and a few more for the edges.
    EXPECT_LE(out.size(), static_cast<size_t>(2 * pixels + 4));
    const auto [low, high] = std::minmax_element(
        out.begin(), out.end(), [](const viewer::Point &a, const viewer::Point &b) { return a.value < b.value; });
    EXPECT_EQ(low->value, 3);
    EXPECT_EQ(low->key, 777777);
    EXPECT_EQ(high->value, 4095);
    EXPECT_EQ(high->key, 123457);
    // Within a pixel the low may come before or after the high. The points must still come out by
    // ascending key, or the line would run backwards.
    EXPECT_TRUE(std::is_sorted(out.begin(), out.end(),
                               [](const viewer::Point &a, const viewer::Point &b) { return a.key < b.key; }));
}

TEST(ViewerLogic, AnOrderTakesTheSamplesWhereTheirTimesPutThem)
{
    // Times 0, 1, 2 written as samples 2, 0, 1.
    const std::vector<double> keys = {0, 1, 2};
    // Values stand in file order while keys stand in time order, and order[position] gives the
    // sample. Position 0 is sample 2 with value 30, position 1 is sample 0 with value 10. The span
    // {0, 3} is half open and takes in the three positions.
    const std::vector<uint16_t> values = {10, 20, 30};
    const std::vector<uint32_t> order = {2, 0, 1};
    std::vector<viewer::Point> out;
    viewer::envelope(keys, values, order, {0, 3}, 0, 2, 100, out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].value, 30);
    EXPECT_EQ(out[1].value, 10);
}

// Keys are sorted but may repeat, as when two records carry the same time. The answer is a
// position, not a key, so ties need a fixed rule.
TEST(ViewerLogic, NearestPosition)
{
    const std::vector<double> keys = {0, 10, 10, 20};
    const struct {
        double key;
        // Keys before the first or past the last go to the ends. The midpoint 5 goes to the lower
        // neighbour. Of the two equal keys the first is taken from either side: 5.1 and 14 both
        // give position 1, not 2.
        size_t position;
    } cases[] = {{-5, 0}, {4.9, 0}, {5, 0}, {5.1, 1}, {10, 1}, {14, 1}, {16, 3}, {99, 3}};
    for (const auto &c : cases)
        EXPECT_EQ(viewer::nearestPosition(keys, c.key), c.position) << c.key;
}

// ---------------------------------------------------------------- the window

const QDateTime kStart(QDate(2024, 3, 7), QTime(14, 5, 9));

// Values that tell which sample they came from: R is 1000 + i, so sample 250 reads 1250. The casts
// are needed because an int that is not constant may not be narrowed to uint16_t inside braces.
record::Values sample(int i)
{
    const auto v = [&](int base) { return static_cast<uint16_t>(base + i); };
    return {v(1000), v(2000), v(3000), v(1200), v(1300), v(2000), static_cast<uint16_t>(i % 31), v(35)};
}

class Viewer : public ProgramTest
{
  protected:
    // Viewers are top-level windows without a parent in the fixture, so they would outlive the
    // test and be found by the next one's viewers(). Closed ones are deleted too, since visibility
    // is not asked here. The list is a copy, so deleting while looping over it does no harm to the
    // loop.
    void TearDown() override
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<RecordViewer *>(w))
                delete w;
        ProgramTest::TearDown();
    }

    // Uses EXPECT_TRUE because ASSERT_TRUE cannot be used in a function that returns a value. The
    // file is flushed and closed when f goes out of scope, before the caller opens the path.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Writes n records in the form that the name's ending selects. Without `when`, sample i is
    // stamped i seconds after kStart, so a time and a sample number convert into each other by
    // simple addition.
    QString recorded(const QString &name, int n, const std::function<QDateTime(int)> &when = {})
    {
        const record::Format form = record::formatFor(name);
        QByteArray bytes = record::header(form);
        for (int i = 0; i < n; ++i)
            bytes += record::line(sample(i), when ? when(i) : kStart.addSecs(i), form);
        return write(name, bytes);
    }
    // Counts visible windows only, so a viewer that was closed but not yet deleted does not
    // appear.
    static std::vector<RecordViewer *> viewers()
    {
        std::vector<RecordViewer *> v;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *r = qobject_cast<RecordViewer *>(w); r && r->isVisible())
                v.push_back(r);
        return v;
    }
    // The key of a time on the viewer's time axis: date and clock time as written, read as UTC.
    // The result does not depend on the time zone of the machine running the test.
    static double utc(const QDateTime &t)
    {
        return static_cast<double>(QDateTime(t.date(), t.time(), Qt::UTC).toSecsSinceEpoch());
    }

    QTemporaryDir dir;
};

TEST_F(Viewer, ShowsBothFormsAndReadsTheValuesAtTheCursor)
{
    // Runs the same checks on both forms. Below, name[4] is the first letter of the ending, 'c'
    // for rec.csv and 'd' for rec.dat, and picks the expected label and date format.
    for (const char *name : {"rec.dat", "rec.csv"}) {
        SCOPED_TRACE(name);
        RecordViewer *v = OpenRecordViewer(recorded(QLatin1String(name), 600));
        ASSERT_NE(v, nullptr);
        EXPECT_TRUE(v->isVisible());
        EXPECT_EQ(v->recording().size(), 600u);
        // The CSV's header names the columns by the calculation mode.
        EXPECT_EQ(v->signalBox(3)->text(), name[4] == 'c' ? QStringLiteral("X") : QStringLiteral("X s"));
        for (int c = 0; c < record::kColumns; ++c)
            EXPECT_GT(v->graphPoints(c), 0) << c;
        EXPECT_TRUE(v->statusText().contains(QStringLiteral("600 records"))) << v->statusText().toStdString();

        // 250 s after 14:05:09 is 14:09:19, the time expected in the cursor text, and R there is
        // 1000 + 250 = 1250. The right arrow key then moves on by one sample, to 1251.
        v->setCursorAt(utc(kStart.addSecs(250)));
        EXPECT_EQ(v->cursorSample(), 250);
        EXPECT_EQ(v->valueText(0), QString::number(sample(250).r));
        EXPECT_EQ(v->valueText(7), QString::number(sample(250).temp));
        EXPECT_TRUE(v->cursorText().contains(name[4] == 'c' ? QStringLiteral("2024-03-07 14:09:19")
                                                            : QStringLiteral("03-07-2024 14:09:19")))
            << v->cursorText().toStdString();
        QTest::keyClick(v, Qt::Key_Right);
        EXPECT_EQ(v->valueText(0), QString::number(sample(251).r));

        // A signal switched off is not drawn.
        v->signalBox(2)->setChecked(false);
        // The graph stays in the plot, so the indices of the other signals do not shift; it is
        // hidden and its points are dropped.
        EXPECT_FALSE(v->plot()->graph(2)->visible());
        EXPECT_EQ(v->graphPoints(2), 0);
        v->close();
    }
}

TEST_F(Viewer, TheSampleAxisKeepsTheCursorOnItsSample)
{
    // Recorded across a clock set back by an hour: by time the second
    // half comes first.
    RecordViewer *v = OpenRecordViewer(
        recorded(QStringLiteral("back.dat"), 200, [](int i) { return kStart.addSecs(i < 100 ? i : i - 3600); }));
    ASSERT_NE(v, nullptr);
    // Sample 150 was stamped 3450 s before kStart, which is position 50 in time order. Reading its
    // own R of 1150 shows that the position was taken back to the sample's place in the file.
    v->setCursorAt(utc(kStart.addSecs(150 - 3600)));
    EXPECT_EQ(v->valueText(0), QString::number(sample(150).r));
    // On the sample axis the same record stands at 151 instead of at a time, so the cursor's key
    // has to be converted with the axis or it would land on another record.
    v->setTimeAxis(false);
    EXPECT_EQ(v->valueText(0), QString::number(sample(150).r));
    EXPECT_EQ(v->cursorSample(), 150);
    v->setCursorAt(21); // sample numbers count from 1
    EXPECT_EQ(v->valueText(0), QString::number(sample(20).r));
    EXPECT_TRUE(v->cursorText().startsWith(QStringLiteral("sample 21 of 200"))) << v->cursorText().toStdString();
    EXPECT_EQ(v->plot()->xAxis->label(), QStringLiteral("sample no."));
}

TEST_F(Viewer, DamagedLinesAreSkippedCountedAndNamed)
{
    QByteArray bytes = record::header(record::Format::Dat);
    for (int i = 0; i < 20; ++i)
        bytes += i == 5 ? QByteArray("12-99-2024\0\0\tgarbage\r\n", 22)
                        : record::line(sample(i), kStart.addSecs(i), record::Format::Dat);
    RecordViewer *v = OpenRecordViewer(write(QStringLiteral("damaged.dat"), bytes));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->recording().size(), 19u);
    EXPECT_TRUE(v->statusText().contains(QStringLiteral("1 damaged line skipped (line 7: not a date MM-DD-YYYY)")))
        << v->statusText().toStdString();
    // Damage is reported in the status text alone; no message box is put up for it.
    EXPECT_TRUE(toolkit::script::shown().empty());

    // Not a record file at all: the window says there is nothing to show.
    RecordViewer *junk = OpenRecordViewer(write(QStringLiteral("junk.dat"), QByteArray("\x89PNG\r\n\x1a\n", 8)));
    // A file that can be read but holds no records still gets a window, with an empty recording.
    // The null result is for a file that cannot be opened, as in the next test.
    ASSERT_NE(junk, nullptr);
    EXPECT_EQ(junk->recording().size(), 0u);
    EXPECT_TRUE(junk->statusText().contains(QStringLiteral("no record line to show")));
}

TEST_F(Viewer, AFileThatCannotBeReadIsSaidSo)
{
    EXPECT_EQ(OpenRecordViewer(dir.filePath(QStringLiteral("missing.dat"))), nullptr);
    ASSERT_EQ(toolkit::script::shown().size(), 1u);
    EXPECT_EQ(toolkit::script::shown()[0].title, QStringLiteral("ATTENTION!"));
    EXPECT_TRUE(viewers().empty());
}

TEST_F(Viewer, ViewFileOnTheRecorderPanelOpensTheChosenFile)
{
    const QString path = recorded(QStringLiteral("chosen.csv"), 30);
    recUi().DispRecFile->setText(dir.filePath(QStringLiteral("record.dat")));
    // The answer must be queued before the click, because the click is handled, file dialog
    // included, before mouseClick returns.
    toolkit::script::fileAnswers().push_back({1, path});
    QTest::mouseClick(recUi().ButtonViewFile, Qt::LeftButton);
    ASSERT_EQ(toolkit::script::shown().size(), 1u);
    EXPECT_EQ(toolkit::script::shown()[0].title, QStringLiteral("VIEW FILE"));
    EXPECT_EQ(toolkit::script::shown()[0].text, QStringLiteral("record.dat")); // the recorder's file offered first
    // The panel hands back no pointer to the window it opens, so it is looked up among the visible
    // viewers.
    const auto open = viewers();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0]->fileName(), path);
    EXPECT_EQ(open[0]->recording().size(), 30u);
}

// The picture is written whole in the form its name asks for.
TEST_F(Viewer, SaveImageWritesPngOrPdf)
{
    RecordViewer *v = OpenRecordViewer(recorded(QStringLiteral("img.dat"), 100));
    ASSERT_NE(v, nullptr);
    // A name without an ending, "c", is written as c.png; the chosen and the written name are
    // therefore kept apart. The magic bytes show that the contents match the ending.
    const struct {
        const char *chosen, *written;
        QByteArray magic;
    } cases[] = {{"a.png", "a.png", "\x89PNG"}, {"b.pdf", "b.pdf", "%PDF"}, {"c", "c.png", "\x89PNG"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chosen);
        // One answer is queued per save and used up by it. After the loop none is left, which the
        // last saveImage() takes as a cancelled choice.
        toolkit::script::fileAnswers().push_back({2, dir.filePath(QLatin1String(c.chosen))});
        EXPECT_TRUE(v->saveImage());
        QFile f(dir.filePath(QLatin1String(c.written)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        EXPECT_TRUE(bytes.startsWith(c.magic));
        EXPECT_GT(bytes.size(), 1000);
    }
    // A cancelled choice writes nothing.
    EXPECT_FALSE(v->saveImage());
}

// A saved picture is read away from the window: it names its file and the
// part in view, and has a legend of the signals drawn, and only those.
TEST_F(Viewer, SavedImageHasCaptionAndLegend)
{
    RecordViewer *v = OpenRecordViewer(recorded(QStringLiteral("img.csv"), 100));
    ASSERT_NE(v, nullptr);
    // The hundredth record is 99 s after 14:05:09, at 14:06:48. The axis itself reaches a little
    // further on both sides.
    EXPECT_EQ(v->imageCaption(), QStringLiteral("img.csv   2024-03-07 14:05:09 to 2024-03-07 14:06:48"))
        << "the padding past the ends is not recording";
    v->plot()->xAxis->setRange(utc(kStart.addSecs(10)), utc(kStart.addSecs(20)));
    EXPECT_EQ(v->imageCaption(), QStringLiteral("img.csv   2024-03-07 14:05:19 to 2024-03-07 14:05:29"));
    v->setTimeAxis(false);
    EXPECT_EQ(v->imageCaption(), QStringLiteral("img.csv   sample no. 1 to 100"));
    // The caption names whole samples inside the view: from 10.5 the first is 11, up to 40.2 the
    // last is 40.
    v->plot()->xAxis->setRange(10.5, 40.2);
    EXPECT_EQ(v->imageCaption(), QStringLiteral("img.csv   sample no. 11 to 40"));

    // R and INT drawn; G, B, X and Y not (colour number and temperature are
    // black and grey, as the text is).
    const int shown[] = {0, 5}, hidden[] = {1, 2, 3, 4};
    for (int c = 0; c < record::kColumns; ++c)
        v->signalBox(c)->setChecked(c == 0 || c == 5);
    // Draws at once, so that the layout is settled before the axis rectangle is read and the
    // screen picture taken for comparison.
    v->plot()->replot();
    const QRect screenRect = v->plot()->axisRect()->rect();
    const QImage onScreen = v->plot()->toPixmap().toImage();

    const QString path = dir.filePath(QStringLiteral("legend.png"));
    toolkit::script::fileAnswers().push_back({2, path});
    ASSERT_TRUE(v->saveImage());
    QImage saved(path);
    ASSERT_FALSE(saved.isNull());
    // The picture keeps the size of the plot, so the room for caption and legend is taken from the
    // graph, whose top must move down.
    ASSERT_EQ(saved.size(), onScreen.size());

    // Where the graph's left axis begins: the first long dark run in the
    // columns about the axis rectangle's left edge.
    const auto graphTop = [&screenRect](const QImage &image) {
        int top = image.height();
        for (int x = screenRect.left() - 2; x <= screenRect.left() + 2; ++x)
            for (int y = 0, run = 0; y < image.height() && y - run < top; ++y) {
                // Counts dark pixels going down a column. At the fiftieth, y - run + 1 is where
                // the run began: a run ending at y = 69 began at 20. The inner loop stops once a
                // run could no longer begin above the best top so far; without a run the image
                // height is returned.
                run = qGray(image.pixel(x, y)) < 100 ? run + 1 : 0;
                if (run == 50) {
                    top = std::min(top, y - run + 1);
                    break;
                }
            }
        return top;
    };
    const int screenTop = graphTop(onScreen), savedTop = graphTop(saved);
    ASSERT_LT(screenTop, onScreen.height());
    EXPECT_GT(savedTop, screenTop + 20) << "room above the graph for the caption and the legend";

    // Above the graph, the picture holds the caption and the legend: each
    // drawn signal's colour is there, no other's.
    const auto pixelsNear = [](const QImage &image, int bottom, QRgb colour) {
        int n = 0;
        for (int y = 0; y < bottom; ++y)
            for (int x = 0; x < image.width(); ++x) {
                // Adds up the differences of the three channels and counts the pixel if the sum is
                // below 60, which lets the blended edges of drawn lines count. For 0xD00000, a
                // pixel 0xC81010 differs by 8 + 16 + 16 = 40 and is counted.
                const QRgb p = image.pixel(x, y);
                n += std::abs(qRed(p) - qRed(colour)) + std::abs(qGreen(p) - qGreen(colour)) +
                         std::abs(qBlue(p) - qBlue(colour)) <
                     60;
            }
        return n;
    };
    // The colours of the first six signals, by column number. The closest two, 0xD00000 and
    // 0xE07000, differ by 128, more than twice the tolerance, so no pixel can count for two
    // signals.
    const QRgb colours[] = {0xD00000, 0x009000, 0x0000E0, 0xE07000, 0x8000C0, 0x008080};
    for (int c : shown) {
        EXPECT_EQ(pixelsNear(onScreen, screenTop, colours[c]), 0) << c << ": no legend on screen";
        EXPECT_GT(pixelsNear(saved, savedTop, colours[c]), 3) << c;
    }
    for (int c : hidden)
        EXPECT_EQ(pixelsNear(saved, savedTop, colours[c]), 0) << c;
    EXPECT_GT(pixelsNear(saved, savedTop, 0x000000), pixelsNear(onScreen, screenTop, 0x000000) + 50)
        << "the caption's and legend's text";

    // The window is as it was.
    v->plot()->replot();
    // Replotting first lets a layout change left behind by the save show up here. One element in
    // the layout means that neither caption nor legend stayed in it.
    EXPECT_EQ(v->plot()->axisRect()->rect(), screenRect);
    EXPECT_FALSE(v->plot()->legend->visible());
    EXPECT_EQ(v->plot()->plotLayout()->elementCount(), 1);
}

TEST_F(Viewer, TheSignalGraphPanelSavesItsGraphToo)
{
    const QString path = dir.filePath(QStringLiteral("signal.png"));
    toolkit::script::fileAnswers().push_back({2, path});
    QTest::mouseClick(graphUi().ButtonGpSaveImage, Qt::LeftButton);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("\x89PNG"));
    // The last dialog shown is the file choice itself, so no message followed the save.
    EXPECT_EQ(toolkit::script::shown().back().title, QStringLiteral("SAVE IMAGE"));
}

} // namespace
