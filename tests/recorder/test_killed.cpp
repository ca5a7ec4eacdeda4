// A recording in a program that is killed outright: every line the system
// had before the kill is still in the file, unchanged, and the file ends
// with a whole line. The recording runs in a child process (this test
// program again, running the disabled child test) that is sent SIGKILL.
#include "recorder_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <cstdio>

namespace
{

const char *const kFileVariable = "VANTOR_KILLED_RECORDING_FILE";

class KilledRecording : public RecorderTest
{
};

// Run only as the child: records triggered frames into the file named by
// the environment until it is killed, telling on its output how many lines
// the recorder has counted as written.
TEST_F(KilledRecording, DISABLED_ChildRecordsUntilKilled)
{
    const QString path = qEnvironmentVariable(kFileVariable);
    ASSERT_FALSE(path.isEmpty());
    sim::Simulator sensor{3};
    ASSERT_TRUE(sensor.listenTcp());
    connectTcp(sensor);
    sensor.setScene(sim::Scene::fixed(0x808080));
    choose(path);
    setMode(recorder::kTriggered);
    sensor.setAutoRate(300);
    QTimer tell;
    QObject::connect(&tell, &QTimer::timeout, [] {
        std::printf("LINES %d\n", recUi().DispFrameCounter->value());
        std::fflush(stdout);
    });
    tell.start(5);
    toolkit::script::confirmAnswers().push_back(1);
    QTest::mouseClick(recUi().ButtonStartTrigRec, Qt::LeftButton);
    WaitUntilLinkFree(120000);
    FAIL() << "the recording ended before the kill";
}

// The last count the child told.
int lastToldCount(const QByteArray &output)
{
    int count = -1;
    for (const QByteArray &l : output.split('\n'))
        if (l.startsWith("LINES "))
            count = l.mid(6).toInt();
    return count;
}

TEST_F(KilledRecording, EveryLineBeforeTheKillSurvivesAndTheLastIsWhole)
{
    const QString path = dir.filePath("killed.dat");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kFileVariable), path);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=KilledRecording.DISABLED_ChildRecordsUntilKilled")});
    ASSERT_TRUE(child.waitForStarted());

    // Wait until the recording is well under way, then take what the
    // system holds of the file, and the count the recorder had told by
    // then, and kill the child at once.
    QByteArray told;
    QElapsedTimer waited;
    waited.start();
    while (lastToldCount(told) < 50 && waited.elapsed() < 20000 && child.state() == QProcess::Running) {
        child.waitForReadyRead(20);
        told += child.readAllStandardOutput();
    }
    ASSERT_EQ(child.state(), QProcess::Running) << "the child ended by itself";
    const QByteArray beforeKill = read(path);
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(5000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    told += child.readAllStandardOutput();
    const int counted = lastToldCount(told);
    ASSERT_GE(counted, 50);

    // What the system had before the kill is there, byte for byte, and
    // every line the recorder counted before it died.
    const QByteArray after = read(path);
    EXPECT_TRUE(after.startsWith(beforeKill));
    EXPECT_GE(lines(path).size(), counted);
    // Every line is a whole record line: date, time and eight numbers, CR LF.
    const QList<QByteArray> recorded = lines(path);
    ASSERT_FALSE(recorded.isEmpty());
    for (const QByteArray &l : recorded) {
        const QList<QByteArray> fields = l.chopped(l.endsWith('\r') ? 1 : 0).split('\t');
        EXPECT_TRUE(l.endsWith('\r'));
        ASSERT_EQ(fields.size(), 10) << l.toHex().toStdString();
        for (int i = 2; i < 10; ++i) {
            bool number = false;
            fields[i].toUShort(&number);
            EXPECT_TRUE(number) << l.toHex().toStdString();
        }
    }
}

} // namespace
