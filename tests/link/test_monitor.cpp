// The link monitor against the simulated sensor: the lines of one Send,
// where a failed Send stopped, pausing, closing, saving.
#include "program_fixture.h"

#include "core/frame.h"
#include "core/link.h"
#include "full_disk.h"
#include "link/monitor.h"
#include "ui_interface_panel.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

namespace
{

// Checks the link monitor's list of frames in two ways. The Monitor tests exchange real frames
// with the simulated sensor over either link and compare the lines with what the sensor received,
// while the MonitorList tests hand numbered frames straight to ReportReceivedFrame. Frames reach
// the visible list in batches, so a test calls flush before it reads the lines, unless the lag
// itself is being tested. Lines are taken apart by fixed columns, so a change to the line layout
// has to be followed in parse and numberOf.
QString hexWords(const frame::Words &w, int from = 0, int to = frame::kWords)
{
    QStringList words;
    for (int i = from; i < to; ++i)
        words << QString::number(w[static_cast<size_t>(i)], 16).rightJustified(4, QChar('0')).toUpper();
    return words.join(QChar(' '));
}

// Columns of a line: direction at 14, command at 18, words at 39, the
// verdict at 130.
struct Line {
    QString dir, command, words, verdict;
};
// The words column is 89 characters wide, which holds 18 words of four digits with single spaces:
// 18 * 5 - 1. A line that ends before column 130 gives an empty verdict, as a request does.
Line parse(const QString &l)
{
    return {l.mid(14, 2), l.mid(18, 19).trimmed(), l.mid(39, 89), l.mid(130)};
}

class Monitor : public EitherLinkTest
{
  protected:
    void SetUp() override
    {
        EitherLinkTest::SetUp();
        // Opened as the operator does: the button on the connection panel.
        interfaceUi().ButtonLinkMonitor->click();
        // Fetched after the click that opens the monitor, and checked before use because the
        // following lines call into it.
        m = linkMonitor();
        ASSERT_NE(m, nullptr);
        ASSERT_TRUE(m->isVisible());
        m->setPaused(false);
        // The monitor's lines and the sensor's log are emptied together, so that frames exchanged
        // while connecting are in neither and the two can be matched by index.
        m->clear();
        sensor.clearReceived();
        Panels().target = RAM;
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp stopped at a failed assertion, and the pointer may then
        // still be null.
        if (m)
            m->close();
        EitherLinkTest::TearDown();
    }
    QStringList shown()
    {
        m->flush();
        return m->shownLines();
    }
    LinkMonitor *m = nullptr;
};

TEST_P(Monitor, OneSendToRamShowsEveryFrameWithItsEcho)
{
    SendPara();
    ASSERT_EQ(CurrentLink().comecho, 1);
    const QStringList lines = shown();
    const auto &sent = sensor.received();
    ASSERT_EQ(sent.size(), 32);
    ASSERT_EQ(lines.size(), 64);
    for (int i = 0; i < 32; ++i) {
        SCOPED_TRACE(i);
        const frame::Words &w = sent[i];
        const Line tx = parse(lines[2 * i]), rx = parse(lines[2 * i + 1]);
        const QString command = i == 0 ? QStringLiteral("1 write general") : QStringLiteral("2 write row");
        EXPECT_EQ(tx.dir, QStringLiteral("TX"));
        EXPECT_EQ(tx.command, command);
        EXPECT_EQ(tx.words, hexWords(w));
        EXPECT_EQ(tx.verdict, QString());
        EXPECT_EQ(rx.dir, QStringLiteral("RX"));
        EXPECT_EQ(rx.command, command);
        // The echo repeats the request behind the reply's start word.
        const int echoWords = i == 0 ? frame::kWords : 9;
        // For a row only the first nine words of the reply are compared: the start word's "00AA "
        // and words 1 to 8 make 5 * 9 - 1 = 44 characters. The general frame is compared whole.
        EXPECT_EQ(rx.words.left(5 * echoWords - 1), QStringLiteral("00AA ") + hexWords(w, 1, echoWords));
        EXPECT_EQ(rx.verdict, QStringLiteral("echo matched"));
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d  ")).match(lines[2 * i]).hasMatch());
    }
}

// Both cases stop at the second request, which gives four lines: the general write, its matching
// echo, the first row write and the line telling why it failed.
TEST_P(Monitor, AFailedSendEndsWithTheLineThatStoppedIt)
{
    struct Case {
        const char *what;
        sim::Faults faults;
        int lines;
        QString last;
    };
    sim::Faults changedEcho;
    changedEcho.corruptWord = 4;
    // Limits the changed word to row echoes; otherwise the general write would already fail and
    // the list would end two lines earlier.
    changedEcho.corruptCommand = frame::kWriteRow;
    sim::Faults silent;
    silent.silenceAfter = 1;
    const Case cases[] = {
        {"row echo changed", changedEcho, 4, QStringLiteral("echo mismatch in word 4")},
        {"sensor falls silent", silent, 4, QStringLiteral("TIME-OUT: no reply within 3.0 s")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        m->clear();
        sensor.setFaults(c.faults);
        SendPara();
        EXPECT_EQ(CurrentLink().comecho, 0);
        const QStringList lines = shown();
        ASSERT_EQ(lines.size(), c.lines) << lines.join(QChar('\n')).toStdString();
        EXPECT_EQ(parse(lines[1]).verdict, QStringLiteral("echo matched"));
        const Line last = parse(lines[3]);
        EXPECT_EQ(last.dir, QStringLiteral("RX"));
        // Even when nothing came back, the time-out line counts as received and names the command
        // that was waiting for its reply.
        EXPECT_EQ(last.command, QStringLiteral("2 write row"));
        EXPECT_EQ(last.verdict, c.last);
        // The sensor is made well again so that the next case starts from its own fault alone.
        sensor.setFaults({});
    }
}

TEST_P(Monitor, PausedOrClosedItTakesNoLines)
{
    m->pauseButton()->click();
    EXPECT_EQ(m->pauseButton()->text(), QStringLiteral("RESUME"));
    EXPECT_EQ(m->pauseButton()->accessibleName(), QStringLiteral("RESUME"));
    ASSERT_TRUE(GetDataFrame());
    EXPECT_TRUE(shown().isEmpty());
    m->pauseButton()->click();
    EXPECT_EQ(m->pauseButton()->text(), QStringLiteral("PAUSE"));
    ASSERT_TRUE(GetDataFrame());
    QStringList lines = shown();
    // One measurement gives two lines, the request and the data frame; the one made during the
    // pause is not added afterwards.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(parse(lines[1]).verdict, QStringLiteral("data frame"));

    m->closeButton()->click();
    EXPECT_FALSE(m->isVisible());
    ASSERT_TRUE(GetDataFrame());
    interfaceUi().ButtonLinkMonitor->click();
    EXPECT_TRUE(m->isVisible());
    // Closing keeps the lines already shown. Whole lines are compared, time stamps included, so a
    // frame added or replaced meanwhile would be noticed.
    EXPECT_EQ(shown(), lines) << "a frame exchanged while it was closed";
    ASSERT_TRUE(GetDataFrame());
    EXPECT_EQ(shown().size(), 4);

    m->clearButton()->click();
    EXPECT_TRUE(shown().isEmpty());
}

TEST_P(Monitor, SaveWritesWhatItShowsAndKeepsTheOldFileWhenTheDiskIsFull)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("frames.txt"));
    ASSERT_TRUE(GetDataFrame());
    // The file dialog takes its answer from this queue, so the answer must be there before the
    // click.
    toolkit::script::fileAnswers().push_back({2, path});
    m->saveButton()->click();
    EXPECT_TRUE(toolkit::script::shown().size() == 1 && toolkit::script::shown()[0].kind == QStringLiteral("file"));
    const QByteArray saved = FullDisk::read(path);
    EXPECT_EQ(saved, (m->text() + QChar('\n')).toUtf8());
    const QStringList savedLines = QString::fromUtf8(saved).split(QChar('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(savedLines.size(), 3);
    EXPECT_EQ(savedLines[0], monitor::headerLine());
    EXPECT_EQ(parse(savedLines[1]).command, QStringLiteral("5 data request"));

    // One more exchange makes the shown text differ from the saved file, so a save that did
    // overwrite it could not pass unnoticed.
    ASSERT_TRUE(GetDataFrame());
    toolkit::script::reset();
    toolkit::script::fileAnswers().push_back({1, path});
    {
        // Saving fails only while this object lives; the inner block ends it before the file is
        // read back.
        FailingSaves full(20);
        EXPECT_FALSE(m->save());
    }
    // After the reset these two are the file dialog and then the message about the failed save.
    ASSERT_EQ(toolkit::script::shown().size(), 2u);
    EXPECT_EQ(toolkit::script::shown()[1].title, QStringLiteral("ATTENTION!"));
    EXPECT_TRUE(toolkit::script::shown()[1].text.contains(QStringLiteral("The file is unchanged.")));
    EXPECT_EQ(FullDisk::read(path), saved);
}

// Runs each Monitor test twice, once for each kind of link.
INSTANTIATE_TEST_SUITE_P(Link, Monitor, ::testing::Values(true, false), LinkName);

// The list itself, fed as the triggered recording feeds it: frames
// numbered in word 2, with no link needed.
class MonitorList : public ProgramTest
{
  protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        OpenLinkMonitor();
        m = linkMonitor();
        ASSERT_NE(m, nullptr);
        m->setPaused(false);
        m->clear();
    }
    void TearDown() override
    {
        m->close();
        ProgramTest::TearDown();
    }
    // Reports n frames numbered upwards from `from`. No request goes with them, so each adds one
    // line. The number is kept in 16 bits, so a test must stay below 65536 for its numbers to run
    // on.
    static void feed(int from, int n)
    {
        uint8_t bytes[frame::kBytes];
        for (int i = from; i < from + n; ++i) {
            frame::Words w{};
            w[0] = frame::kReplyStart;
            w[1] = frame::kDataRequest;
            w[2] = static_cast<uint16_t>(i);
            frame::encode(w, bytes);
            ReportReceivedFrame(bytes);
        }
    }
    // Words start at column 39 and take five characters each, so word 2 is at 39 + 2 * 5 = 49, in
    // hexadecimal.
    static int numberOf(const QString &line) { return line.mid(49, 4).toInt(nullptr, 16); }
    // The numbers of the lines shown must run on without a gap from `first`.
    void expectRun(const QStringList &lines, int first)
    {
        for (int i = 0; i < lines.size(); ++i)
            if (numberOf(lines[i]) != first + i) {
                // Stops at the first gap, since one missing frame would otherwise report each line
                // after it.
                ADD_FAILURE() << "line " << i << " shows frame " << numberOf(lines[i]) << " for " << first + i;
                return;
            }
    }
    LinkMonitor *m = nullptr;
};

TEST_F(MonitorList, KeepsTheLatestLinesWhateverRunsAheadOfTheBatches)
{
    feed(0, 10);
    m->flush();
    // Far more frames than are kept, with no batch drawn between them: the
    // rows the list shows meanwhile must still be the frames they were.
    feed(10, 4500);
    // Read without a flush on purpose: the list may lag behind the frames fed, but it must not mix
    // old rows with new contents.
    const QStringList between = m->shownLines();
    ASSERT_FALSE(between.isEmpty());
    // The latest lines as they stood at some batch: a run that ends with
    // the frame the batch came to.
    expectRun(between, numberOf(between[0]));
    // The last frame's number tells how many had come by that batch: last number 9 means 10 lines,
    // while 3999 means the limit of 2000.
    EXPECT_EQ(between.size(), std::min(numberOf(between.last()) + 1, monitor::kLines));
    m->flush();
    const QStringList lines = m->shownLines();
    ASSERT_EQ(lines.size(), monitor::kLines);
    // Frames 0 to 4509 were fed, so with 2000 kept the first one shown is 2510.
    expectRun(lines, 4510 - monitor::kLines);
    EXPECT_EQ(m->findChild<QLabel *>(QStringLiteral("MonitorCount"))->text(),
              QStringLiteral("2000 lines (the latest 2000 are kept)"));
    const QStringList text = m->text().split(QChar('\n'));
    EXPECT_EQ(text[0], monitor::headerLine());
    EXPECT_EQ(text.mid(1), lines);
}

TEST_F(MonitorList, FollowsTheLatestLineUnlessScrolledBack)
{
    MonitorLinesView *view = m->lines();
    // The end is in view when the top row plus the rows that fit reach the row count: with 300
    // rows and 30 fitting, from top row 270 on.
    auto latestInView = [view] { return view->topRow() + view->rowsInView() >= view->rows(); };
    feed(0, 300);
    m->flush();
    // Lets the window settle its layout first, because the number of rows in view depends on its
    // size.
    QApplication::processEvents();
    ASSERT_LT(view->rowsInView(), 300);
    EXPECT_TRUE(latestInView());
    feed(300, 5);
    m->flush();
    EXPECT_TRUE(latestInView()) << "the latest line is not in view";

    // Fills the list to its limit, so the 100 frames fed later push 100 old lines out and the line
    // being read moves up by as many rows.
    feed(305, monitor::kLines);
    m->flush();
    view->verticalScrollBar()->setValue(500);
    // The text is remembered, not the row number, because the same line has another row after the
    // push.
    const QString top = view->line(view->topRow());
    feed(305 + monitor::kLines, 100);
    m->flush();
    EXPECT_EQ(view->line(view->topRow()), top) << "the line read moved away";
    EXPECT_FALSE(latestInView());

    // What an assistive tool reads: the lines in view.
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("FRAMES"));
    const QStringList read = a->text(QAccessible::Value).split(QChar('\n'));
    ASSERT_EQ(read.size(), view->rowsInView());
    EXPECT_EQ(read[0], top);
}

TEST_F(MonitorList, ChosenLinesAreCopiedInOrder)
{
    MonitorLinesView *view = m->lines();
    feed(0, 50);
    m->flush();
    QApplication::processEvents();
    // Row height is worked out from the view, and clicks aim at the middle of a row: row top + 4
    // is clicked at 4 * h + h / 2.
    const int h = view->viewport()->height() / view->rowsInView();
    const int top = view->topRow();
    auto click = [&](int row, Qt::KeyboardModifiers mods) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, mods, QPoint(20, (row - top) * h + h / 2));
    };
    auto copied = [&] {
        // Cleared before each copy, so a copy that delivers nothing reads as empty instead of
        // repeating the previous text.
        QApplication::clipboard()->clear();
        QTest::keySequence(view, QKeySequence::Copy);
        return QApplication::clipboard()->text();
    };
    // Chosen from below upwards, copied top first.
    click(top + 4, Qt::NoModifier);
    // Shift extends the choice from row top + 4 up to top + 2, which makes three lines.
    click(top + 2, Qt::ShiftModifier);
    const QStringList lines = m->shownLines();
    EXPECT_EQ(copied(), lines.mid(top + 2, 3).join(QChar('\n')) + QChar('\n'));
    // Still the same frames when newer ones push the list on.
    feed(50, 7);
    m->flush();
    // Compared with the lines read before the seven new frames came, so the choice has to stay
    // with its frames and not with places on the screen.
    EXPECT_EQ(copied(), lines.mid(top + 2, 3).join(QChar('\n')) + QChar('\n'));

    QTest::keySequence(view, QKeySequence::SelectAll);
    EXPECT_EQ(copied(), m->shownLines().join(QChar('\n')) + QChar('\n'));
    // Escape drops the choice, and copying then leaves the cleared clipboard empty.
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(copied(), QString());
}

} // namespace
