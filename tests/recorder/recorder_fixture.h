// The recorder panel against the simulated sensor, with its record files
// in a temporary directory and popups scripted.
#pragma once

#include "program_fixture.h"

#include "core/image.h"
#include "core/recordfile.h"
#include "display/signalgraph.h"
#include "recorder/recorder.h"
#include "recorder/recorder_logic.h"

#include "ui_recorder_panel.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

class RecorderTest : public ProgramTest
{
  protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        timers = std::make_unique<QObject>();
        ASSERT_TRUE(dir.isValid());
        SetRecordClock({});
        ForgetReceivedFrames();
        Ui::RecPanel &u = recUi();
        u.DispRecFile->clear();
        u.EditInterval->setValue(1);
        u.EditRecVal->setValue(10);
        setMode(recorder::kIntervalCount);
    }
    void TearDown() override
    {
        timers.reset(); // what a test scheduled and did not need dies with it
        SetRecordClock({});
        ProgramTest::TearDown();
    }

    static void setMode(int mode)
    {
        recUi().EditSelectDataRec->setCurrentIndex(mode);
        InitRecordPanel();
    }

    // SELECT FILE answered with `path`; `confirm` answers the question
    // about an existing file.
    void choose(const QString &path, int confirm = 1)
    {
        toolkit::script::fileAnswers().push_back({QFileInfo::exists(path) ? 1 : 2, path});
        toolkit::script::confirmAnswers().push_back(confirm);
        QTest::mouseClick(recUi().ButtonSelRecFile, Qt::LeftButton);
        toolkit::script::confirmAnswers().clear();
    }

    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // The record lines of a file, after its header.
    static QList<QByteArray> lines(const QString &path)
    {
        QByteArray all = read(path);
        const QByteArray header = record::header(record::formatFor(path), CurrentSensor().calcmode);
        EXPECT_TRUE(all.startsWith(header));
        all.remove(0, header.size());
        QList<QByteArray> out = all.split('\n');
        EXPECT_TRUE(out.last().isEmpty()) << "file ends in the middle of a line";
        out.removeLast();
        return out;
    }

    static QStringList messages()
    {
        QStringList m;
        for (const auto &p : toolkit::script::shown())
            if (p.kind == QLatin1String("message"))
                m << p.title + QStringLiteral(" / ") + p.text;
        return m;
    }
    static bool saidSaved() { return messages().contains(QStringLiteral("INFO! / File has been saved!")); }

    // Runs `f` once the program is waiting inside a loop, `ms` from now,
    // unless the test has ended by then.
    void later(int ms, std::function<void()> f) { QTimer::singleShot(ms, timers.get(), std::move(f)); }

    // GO as MANUAL RECORD meets it: a loop holds the link and measures.
    struct GoRunning {
        LinkToken token = CurrentLink().take();
        GoRunning() { CurrentLink().poll = 1; }
        ~GoRunning() { CurrentLink().poll = 0; }
    };

    std::unique_ptr<QObject> timers;
    QTemporaryDir dir;
    sim::Simulator sensor{11};
};
