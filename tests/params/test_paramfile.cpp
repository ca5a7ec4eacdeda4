// The parameter file's one-column format.
#include "params/paramfile.h"

#include "core/sensor.h"

#include <gtest/gtest.h>

namespace
{

// Exercises the text format of a parameter image, one number per line, first on bare bytes and
// then through the panel. The plain tests pass small columns to writeNumberColumn and
// readNumberColumn. The fixture tests queue an answer for the scripted file dialog, click
// ButtonSend or ButtonGet and compare files, controls and sensor fields. validImage supplies the
// accepted baseline, withWord changes one word of it and fileOf turns it into bytes, so a refusal
// can be put down to a single word. SelectFILE has to be clicked before Get or Send work on a
// file, and these tests click SelectRAM when they are done.
TEST(ParameterFile, NumbersAreRightAlignedInTenCharactersWithCrLf)
{
    const uint16_t values[] = {0, 65535, 42};
    EXPECT_EQ(writeNumberColumn(values, 3), QByteArray("         0\r\n     65535\r\n        42\r\n"));
}

TEST(ParameterFile, ReadsBackWhatWasWrittenWhateverTheLineEndsAndPadding)
{
    uint16_t image[202];
    // The largest value is 201 * 321 = 64521, which still fits 16 bits, so the cast loses nothing
    // and all 202 values differ; a swapped or dropped line would show.
    for (int i = 0; i < 202; ++i)
        image[i] = static_cast<uint16_t>(i * 321);
    const auto back = readNumberColumn(writeNumberColumn(image, 202), 202);
    // The optional is dereferenced below, so an empty one has to end the test here.
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(std::equal(back->begin(), back->end(), image));

    // Padding after the number, padding before it, a bare LF and a last line without any line end
    // are all accepted.
    const auto loose = readNumberColumn("7   \n  8\n9", 3);
    ASSERT_TRUE(loose.has_value());
    EXPECT_EQ(*loose, (std::vector<uint16_t>{7, 8, 9}));
}

TEST(ParameterFile, IncompleteOrForeignFilesAreRefusedWhole)
{
    // Two numbers where three are asked for: the caller gets nothing rather than a partial column.
    EXPECT_FALSE(readNumberColumn("1\r\n2\r\n", 3).has_value());
    EXPECT_FALSE(readNumberColumn("1\r\nabc\r\n3\r\n", 3).has_value());
    // Narrowing to uint16_t would turn 65536 into 0 and the -2 below into 65534, both plausible
    // values, so the range must be judged before the conversion.
    EXPECT_FALSE(readNumberColumn("1\r\n65536\r\n3\r\n", 3).has_value());
    EXPECT_FALSE(readNumberColumn("1\r\n-2\r\n3\r\n", 3).has_value());
}

TEST(ParameterFile, RefusalsNameTheLineOfTheFileAndWhy)
{
    struct Case {
        const char *what;
        QByteArray bytes;
        int line;
        QString reason;
    };
    const Case cases[] = {
        {"short", "1\r\n2\r\n", 3, "the file ends after 2 numbers; a parameter file holds 3"},
        {"empty", "", 1, "the file ends after 0 numbers; a parameter file holds 3"},
        {"word", "1\r\nabc\r\n3\r\n", 2, "\"abc\" is not a number in 0..65535"},
        {"too large", "1\r\n2\r\n65536\r\n", 3, "\"65536\" is not a number in 0..65535"},
        {"blank lines count", "\r\n1\r\n\r\n-2\r\n3\r\n", 4, "\"-2\" is not a number in 0..65535"},
        {"CR only", "1\r2\rx\r", 3, "\"x\" is not a number in 0..65535"},
        {"binary", QByteArray("1\r\n\x01\x02\xFF", 6), 2, "\"???\" is not a number in 0..65535"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new fault for each case, so a reader that failed to fill it in could not pass on the
        // values of the case before.
        LineFault fault;
        EXPECT_FALSE(readNumberColumn(c.bytes, 3, &fault).has_value());
        EXPECT_EQ(fault.line, c.line);
        // Compared as std::string because GoogleTest prints that as readable text when the two
        // differ.
        EXPECT_EQ(fault.reason.toStdString(), c.reason.toStdString());
    }
    // Files from other platforms are read, and each number keeps its line.
    std::vector<int> lineOf;
    const auto cr = readNumberColumn("\xEF\xBB\xBF"
                                     "7\r\r8\r9",
                                     3, nullptr, &lineOf);
    ASSERT_TRUE(cr.has_value());
    EXPECT_EQ(*cr, (std::vector<uint16_t>{7, 8, 9}));
    EXPECT_EQ(lineOf, (std::vector<int>{1, 3, 4}));
}

} // namespace

#include "core/image.h"
#include "full_disk.h"
#include "params/modes.h"
#include "program_fixture.h"

#include "core/frame.h"
#include "core/table.h"
#include "ui_group_panel.h"
#include "ui_main_panel.h"
#include "ui_para_panel.h"

#include <QCheckBox>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace
{

using ParameterFileTransfer = ProgramTest;

TEST_F(ParameterFileTransfer, SendAndGetWithFileSelectedSaveAndLoadThePanel)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Parameter.ini"));
    QTest::mouseClick(mainUi().SelectFILE, Qt::LeftButton);
    // Without the file target the clicks below would not exercise the file path at all, hence
    // ASSERT.
    ASSERT_EQ(Panels().target, DATFILE);

    paraUi().SlidePower->setValue(812);
    paraUi().EditHold->setValue(4242);
    // Queued before the click, because the dialog asks for its answer while the click is being
    // handled.
    toolkit::script::fileAnswers().push_back({2, path});
    QTest::mouseClick(mainUi().ButtonSend, Qt::LeftButton);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // One LF for each of the 202 words.
    EXPECT_EQ(f.readAll().count('\n'), 202);

    // Both controls are moved away from the saved values, so only the file can bring 812 and 4242
    // back.
    paraUi().SlidePower->setValue(1);
    paraUi().EditHold->setValue(1);
    toolkit::script::fileAnswers().push_back({1, path});
    QTest::mouseClick(mainUi().ButtonGet, Qt::LeftButton);
    EXPECT_EQ(paraUi().SlidePower->value(), 812);
    EXPECT_EQ(paraUi().EditHold->value(), 4242);

    // A cancelled dialog and a broken file change nothing.
    QTest::mouseClick(mainUi().ButtonGet, Qt::LeftButton);
    // Two numbers instead of 202. The Get just above had no answer queued, which stands for the
    // cancelled dialog.
    QFile broken(dir.filePath(QStringLiteral("broken.ini")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("1\r\n2\r\n");
    // Closing flushes the bytes to disk before Get opens the same path.
    broken.close();
    toolkit::script::fileAnswers().push_back({1, broken.fileName()});
    QTest::mouseClick(mainUi().ButtonGet, Qt::LeftButton);
    EXPECT_EQ(paraUi().SlidePower->value(), 812);
    EXPECT_EQ(toolkit::script::shown().back().title, "ATTENTION!");
    QTest::mouseClick(mainUi().SelectRAM, Qt::LeftButton);
}

// A parameter image the panel can show, with every teach-table word used.
std::vector<uint16_t> validImage()
{
    // The sixteen general parameters in word order: 812 is power, 4242 is hold (word 4) and 12 is
    // maxcolno (word 6). The last two words have no limit below 65535.
    std::vector<uint16_t> image = {812, 0, 4, 1, 4242, 100, 12, 1, 0, 0, 1, 200, 3000, 1, 65535, 7};
    for (int i = 16; i < 202; ++i)
        image.push_back(static_cast<uint16_t>(i * 331));
    // Groups the BINARY output in this image can show, so that loading it
    // warns of nothing.
    for (int r = 0; r < 31; ++r)
        image[static_cast<size_t>(frame::groupWordIndex(r))] = static_cast<uint16_t>(r);
    return image;
}

// Reads 202 words whatever the vector's size, so the image must hold at least that many; the
// shortened image below therefore calls writeNumberColumn itself with 201.
QByteArray fileOf(const std::vector<uint16_t> &image)
{
    return writeNumberColumn(image.data(), 202);
}

QByteArray withWord(int word, uint16_t value)
{
    std::vector<uint16_t> image = validImage();
    image[static_cast<size_t>(word)] = value;
    return fileOf(image);
}

// The message popups shown, without the scripted file dialogs.
std::vector<toolkit::script::Shown> messages()
{
    std::vector<toolkit::script::Shown> out;
    for (const auto &p : toolkit::script::shown())
        if (p.kind == QLatin1String("message"))
            out.push_back(p);
    return out;
}

class ParameterFileRefusal : public ProgramTest
{
  protected:
    // Everything a refused file must leave alone.
    struct State {
        std::vector<uint16_t> image, general, table;
        std::vector<int> controls;
        // Compares all four vectors, in size as well as content.
        bool operator==(const State &) const = default;
    };
    // Takes the same parameters at three levels: the raw words, the decoded sensor fields and the
    // controls. A refusal that had already changed one of them would show even if the others were
    // untouched.
    static State state()
    {
        Sensor &cs = CurrentSensor();
        State s;
        s.image.assign(cs.pp, cs.pp + 202);
        s.general = {cs.power,    cs.pmode,      cs.average, cs.evalmode, cs.hold,     cs.intlim,
                     cs.maxcolno, cs.outmode,    cs.trigger, cs.exteach,  cs.calcmode, cs.dynwinlo,
                     cs.dynwinhi, cs.colorgroup, cs.frei15,  cs.frei16};
        for (int r = 0; r < 31; ++r) {
            // Five cells and one group word per row: 31 * 6 = 186 entries, which with the 16
            // general ones matches the 202 words of an image.
            s.table.insert(s.table.end(), cs.ctt[r], cs.ctt[r] + 5);
            s.table.push_back(cs.groupbuf[r]);
        }
        Ui::ParaPanel &p = paraUi();
        s.controls = {p.SlidePower->value(),    ringValue(p.EditPmode),
                      p.EditAverage->value(),   ringValue(p.Evalmode),
                      p.EditHold->value(),      p.EditIntlim->value(),
                      p.EditMaxcolNo->value(),  ringValue(p.EditOutmode),
                      ringValue(p.EditTrigger), ringValue(p.EditExteach),
                      ringValue(p.Calcmode),    p.EditDynWinLo->value(),
                      p.EditDynWinHi->value(),  groupUi().EditColorGroups->isChecked() ? 1 : 0};
        return s;
    }
    // The reset comes first so that messages() afterwards holds only what this load showed.
    void load(const QString &path)
    {
        toolkit::script::reset();
        toolkit::script::fileAnswers().push_back({1, path});
        QTest::mouseClick(mainUi().ButtonGet, Qt::LeftButton);
    }
    void SetUp() override
    {
        ProgramTest::SetUp();
        QTest::mouseClick(mainUi().SelectFILE, Qt::LeftButton);
    }
    void TearDown() override
    {
        QTest::mouseClick(mainUi().SelectRAM, Qt::LeftButton);
        ProgramTest::TearDown();
    }
    // The counter gives each file its own name, p1.ini, p2.ini and so on, so a path found in a
    // popup belongs to exactly one case.
    QString put(const QByteArray &bytes)
    {
        const QString path = dir.filePath(QStringLiteral("p%1.ini").arg(++files));
        FullDisk::write(path, bytes);
        return path;
    }
    QTemporaryDir dir;
    int files = 0;
};

TEST_F(ParameterFileRefusal, AFileOutsideWhatThePanelShowsIsRefusedWholeNamingLineAndReason)
{
    Sensor &cs = CurrentSensor();
    // A good file first, so that a refusal has something to leave alone.
    std::vector<uint16_t> good = validImage();
    good[6] = 50; // maxcolno beyond the last row loads as 31, as it always did
    // The good file also carries a byte order mark and CR-only line ends, so the panel's own path
    // is shown to accept them.
    load(put("\xEF\xBB\xBF" + fileOf(good).replace("\r\n", "\r")));
    ASSERT_TRUE(messages().empty()) << messages().front().text.toStdString();
    EXPECT_EQ(cs.maxcolno, 31);
    EXPECT_EQ(cs.power, 812);
    EXPECT_EQ(paraUi().EditHold->value(), 4242);
    // Taken once and compared after every case, so the effects of a refused file would also show
    // in the cases after it.
    const State before = state();

    std::vector<uint16_t> shortImage = validImage();
    shortImage.pop_back();
    QByteArray notANumber = fileOf(validImage());
    notANumber.replace(5 * 12, 10, "       abc");
    QByteArray tooLarge = fileOf(validImage());
    tooLarge.replace(99 * 12, 10, "     70000");
    const struct {
        QByteArray bytes;
        QString says;
    } cases[] = {
        {writeNumberColumn(shortImage.data(), 201),
         "line 202: the file ends after 201 numbers; a parameter file holds 202"},
        {notANumber, "line 6: \"abc\" is not a number in 0..65535"},
        {tooLarge, "line 100: \"70000\" is not a number in 0..65535"},
        {withWord(0, 65535), "line 1: power 65535 is outside 0..1000"},
        {withWord(0, 1001), "line 1: power 1001 is outside 0..1000"},
        {withWord(1, 7), "line 2: pmode 7 is not one of 0..1"},
        {withWord(2, 0), "line 3: average 0 is outside 1..255"},
        {withWord(2, 256), "line 3: average 256 is outside 1..255"},
        {withWord(3, 4), "line 4: evalmode 4 is not one of 0..3"},
        {withWord(5, 4096), "line 6: intlim 4096 is outside 0..4095"},
        {withWord(7, 3), "line 8: outmode 3 is not one of 0..2"},
        {withWord(8, 6), "line 9: trigger 6 is not one of 0..5"},
        {withWord(9, 4), "line 10: exteach 4 is not one of 0..3"},
        {withWord(10, 9), "line 11: calcmode 9 is not one of 0..3"},
        {withWord(11, 4096), "line 12: dynwinlo 4096 is outside 0..4095"},
        {withWord(12, 65535), "line 13: dynwinhi 65535 is outside 0..4095"},
        {withWord(13, 2), "line 14: colorgroup 2 is not one of 0..1"},
        {"\r\n" + withWord(1, 7), "line 3: pmode 7 is not one of 0..1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.says.toStdString());
        const QString path = put(c.bytes);
        load(path);
        const auto shown = messages();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, "ATTENTION!");
        EXPECT_TRUE(shown[0].text.contains(path)) << shown[0].text.toStdString();
        EXPECT_TRUE(shown[0].text.contains(c.says)) << shown[0].text.toStdString();
        EXPECT_TRUE(state() == before);
    }

    const QString missing = dir.filePath(QStringLiteral("missing.ini"));
    load(missing);
    const auto shown = messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].text.contains(missing));
    EXPECT_TRUE(shown[0].text.contains("No such file or directory")) << shown[0].text.toStdString();
    EXPECT_TRUE(state() == before);
}

using ParameterRanges = ProgramTest;

TEST_F(ParameterRanges, EachGeneralParameterIsCheckedAgainstWhatItsControlHolds)
{
    Ui::ParaPanel &p = paraUi();
    // The trigger ring lists EXT1..EXT4 only while external teach is off.
    setRingValue(p.EditExteach, 0);
    // Must run before the trigger ring is read into the table below.
    InitExteach();
    const auto ring = [](const QComboBox *r) {
        // The bounds start inverted so that the first item sets both. They come from the items'
        // data, not their positions, and an empty ring would give the impossible range 65535..0.
        int lo = 65535, hi = 0;
        for (int i = 0; i < r->count(); ++i) {
            lo = std::min(lo, r->itemData(i).toInt());
            hi = std::max(hi, r->itemData(i).toInt());
        }
        return std::pair{lo, hi};
    };
    // Indexed by word number, so the order has to match the image's.
    const std::pair<int, int> controls[16] = {
        {p.SlidePower->minimum(), p.SlidePower->maximum()},
        ring(p.EditPmode),
        {p.EditAverage->minimum(), p.EditAverage->maximum()},
        ring(p.Evalmode),
        {p.EditHold->minimum(), p.EditHold->maximum()},
        {p.EditIntlim->minimum(), p.EditIntlim->maximum()},
        {p.EditMaxcolNo->minimum(), 65535}, // loaded as 31 when larger
        ring(p.EditOutmode),
        ring(p.EditTrigger),
        ring(p.EditExteach),
        ring(p.Calcmode),
        {p.EditDynWinLo->minimum(), p.EditDynWinLo->maximum()},
        {p.EditDynWinHi->minimum(), p.EditDynWinHi->maximum()},
        {0, 1}, // the colour-group switch
        {0, 65535},
        {0, 65535},
    };
    for (int word = 0; word < 16; ++word) {
        const ParameterRange &r = generalParameterRange(word);
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.lo, controls[word].first);
        EXPECT_EQ(r.hi, controls[word].second);
        // The check itself: both ends pass, one beyond either end is refused.
        std::vector<uint16_t> image = validImage();
        for (const int v : {controls[word].first, controls[word].second}) {
            image[static_cast<size_t>(word)] = static_cast<uint16_t>(v);
            EXPECT_FALSE(checkParameterImage(image.data()).has_value()) << v;
        }
        for (const int v : {controls[word].first - 1, controls[word].second + 1}) {
            // Such a value cannot be stored in a word: for power, -1 would wrap to 65535, so only
            // 1001 is tried. For average both 0 and 256 are.
            if (v < 0 || v > 65535)
                continue;
            image[static_cast<size_t>(word)] = static_cast<uint16_t>(v);
            const auto fault = checkParameterImage(image.data());
            ASSERT_TRUE(fault.has_value()) << v;
            EXPECT_EQ(fault->line, word + 1);
            // The blank after the value makes the match cover the whole number, so 100 would not
            // pass for 1001.
            EXPECT_TRUE(fault->reason.startsWith(QStringLiteral("%1 %2 ").arg(QLatin1String(r.name)).arg(v)));
        }
    }
}

class ParameterFileOnFullDisk : public ProgramTest, public ::testing::WithParamInterface<DiskFault>
{
};

TEST_P(ParameterFileOnFullDisk, SavingKeepsTheOldFileAndSaysWhy)
{
    FullDisk disk(GetParam());
    // GTEST_SKIP returns from the test, so nothing below runs without the prepared disk.
    if (!disk.ready())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const QString path = disk.filePath(QStringLiteral("Parameter.ini"));
    const QByteArray old = fileOf(validImage());
    // Written before fill(), while there is still room for it.
    FullDisk::write(path, old);
    disk.fill();
    QTest::mouseClick(mainUi().SelectFILE, Qt::LeftButton);
    toolkit::script::fileAnswers().push_back({1, path});
    QTest::mouseClick(mainUi().ButtonSend, Qt::LeftButton);
    // Switched back before the checks, so a failing ASSERT cannot leave the file target selected.
    QTest::mouseClick(mainUi().SelectRAM, Qt::LeftButton);

    // A save that truncated the target before finding the disk full would have lost these bytes.
    EXPECT_EQ(FullDisk::read(path), old);
    const auto shown = messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "ATTENTION!");
    EXPECT_TRUE(shown[0].text.startsWith("The parameter file could not be written:\n" + path))
        << shown[0].text.toStdString();
    // The expected text is asked of Qt here too, so the check does not depend on the system's
    // wording.
    EXPECT_TRUE(shown[0].text.contains(qt_error_string(ENOSPC))) << shown[0].text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Disk, ParameterFileOnFullDisk,
                         ::testing::Values(DiskFault::FullTmpfs, DiskFault::FailingDevice), DiskFaultName);

} // namespace
