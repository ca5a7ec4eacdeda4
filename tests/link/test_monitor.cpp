// The link monitor against the simulated sensor: the lines of one Send,
// where a failed Send stopped, pausing, closing, saving.
#include "program_fixture.h"

#include "core/frame.h"
#include "full_disk.h"
#include "link/monitor.h"
#include "ui_interface_panel.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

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
Line parse(const QString &l)
{
    return {l.mid(14, 2), l.mid(18, 19).trimmed(), l.mid(39, 89), l.mid(130)};
}

class Monitor : public EitherLinkTest {
protected:
    void SetUp() override
    {
        EitherLinkTest::SetUp();
        // Opened as the operator does: the button on the connection panel.
        interfaceUi().ButtonLinkMonitor->click();
        m = linkMonitor();
        ASSERT_NE(m, nullptr);
        ASSERT_TRUE(m->isVisible());
        m->setPaused(false);
        m->clear();
        sensor.clearReceived();
        target = RAM;
    }
    void TearDown() override
    {
        if (m)
            m->close();
        EitherLinkTest::TearDown();
    }
    QStringList shown()
    {
        m->flush();
        return m->lines()->toPlainText().split(QChar('\n'), Qt::SkipEmptyParts);
    }
    LinkMonitor *m = nullptr;
};

TEST_P(Monitor, OneSendToRamShowsEveryFrameWithItsEcho)
{
    SendPara();
    ASSERT_EQ(comecho, 1);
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
        EXPECT_EQ(rx.words.left(5 * echoWords - 1), QStringLiteral("00AA ") + hexWords(w, 1, echoWords));
        EXPECT_EQ(rx.verdict, QStringLiteral("echo matched"));
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d  ")).match(lines[2 * i]).hasMatch());
    }
}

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
        EXPECT_EQ(comecho, 0);
        const QStringList lines = shown();
        ASSERT_EQ(lines.size(), c.lines) << lines.join(QChar('\n')).toStdString();
        EXPECT_EQ(parse(lines[1]).verdict, QStringLiteral("echo matched"));
        const Line last = parse(lines[3]);
        EXPECT_EQ(last.dir, QStringLiteral("RX"));
        EXPECT_EQ(last.command, QStringLiteral("2 write row"));
        EXPECT_EQ(last.verdict, c.last);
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
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(parse(lines[1]).verdict, QStringLiteral("data frame"));

    m->closeButton()->click();
    EXPECT_FALSE(m->isVisible());
    ASSERT_TRUE(GetDataFrame());
    interfaceUi().ButtonLinkMonitor->click();
    EXPECT_TRUE(m->isVisible());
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
    toolkit::script::fileAnswers().push_back({2, path});
    m->saveButton()->click();
    EXPECT_TRUE(toolkit::script::shown().size() == 1 && toolkit::script::shown()[0].kind == QStringLiteral("file"));
    const QByteArray saved = FullDisk::read(path);
    EXPECT_EQ(saved, (m->text() + QChar('\n')).toUtf8());
    const QStringList savedLines = QString::fromUtf8(saved).split(QChar('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(savedLines.size(), 3);
    EXPECT_EQ(savedLines[0], monitor::headerLine());
    EXPECT_EQ(parse(savedLines[1]).command, QStringLiteral("5 data request"));

    ASSERT_TRUE(GetDataFrame());
    toolkit::script::reset();
    toolkit::script::fileAnswers().push_back({1, path});
    {
        FailingSaves full(20);
        EXPECT_FALSE(m->save());
    }
    ASSERT_EQ(toolkit::script::shown().size(), 2u);
    EXPECT_EQ(toolkit::script::shown()[1].title, QStringLiteral("ATTENTION!"));
    EXPECT_TRUE(toolkit::script::shown()[1].text.contains(QStringLiteral("The file is unchanged.")));
    EXPECT_EQ(FullDisk::read(path), saved);
}

INSTANTIATE_TEST_SUITE_P(Link, Monitor, ::testing::Values(true, false), LinkName);

} // namespace
