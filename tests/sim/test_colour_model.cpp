// The simulator's colour model and its command line, without the wire.
#include "colour_model.h"
#include "options.h"
#include "simulator.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace sim;

namespace
{

// Fills one row of the colour table: five words whose meaning depends on the calculation mode, and
// the row's group, which has an index of its own. Maxcolno is left alone, so a row takes part in
// the evaluation only if the test also sets that word high enough.
void setRow(Image &im, int row, std::array<uint16_t, 5> words, uint16_t group = 0)
{
    for (int j = 0; j < 5; ++j)
        im[static_cast<size_t>(frame::rowWordIndex(row, j))] = words[static_cast<size_t>(j)];
    im[static_cast<size_t>(frame::groupWordIndex(row))] = group;
}

TEST(SimColourModel, EvaluationUsesTheColumnsOfTheCalculationMode)
{
    // Pair modes: X, Y, plane radius, intensity, intensity half-width.
    Image pairImage = defaultImage();
    pairImage[frame::GeneralWord::Intlim] = 100;
    pairImage[frame::GeneralWord::Maxcolno] = 3;
    setRow(pairImage, 0, {1000, 1000, 100, 800, 100});
    // Rows 0 and 1 overlap: the centres are 50 apart and both radii are 100. The point (1040,
    // 1000) lies 40 from row 0 and 10 from row 1, so the first match gives row 0 and the nearest
    // gives row 1.
    setRow(pairImage, 1, {1050, 1000, 100, 800, 100});
    setRow(pairImage, 2, {3000, 500, 50, 2000, 50});
    setRow(pairImage, 3, {2000, 2000, 500, 1000, 1000}); // beyond maxcolno
    // Triple modes: X, Y, intensity, sphere radius.
    Image tripleImage = defaultImage();
    tripleImage[frame::GeneralWord::Intlim] = 100;
    tripleImage[frame::GeneralWord::Maxcolno] = 2;
    setRow(tripleImage, 0, {1000, 1000, 800, 100, 1});
    setRow(tripleImage, 1, {3000, 500, 2000, 50, 1});

    struct Case {
        const char *what;
        int calcmode, evalmode;
        Coordinates c;
        // Compared with the intensity limit separately from the coordinates: one case lowers it to
        // 99 while its coordinates still match row 0, so the limit alone turns the result into
        // 255, no match.
        int intensity;
        uint16_t expected;
    };
    // (1000, 1400) is 400 from row 0 and about 403 from row 1, so row 0 is the nearest once the
    // radius is ignored. Intensity 1500 falls only in row 3's band of 0 to 2000, and with Maxcolno
    // 3 the active rows end at 2, hence 255. (1060, 1060, 860) is 60 off on each axis, about 104
    // in all, so it is outside a sphere of 100 although each axis alone would pass.
    const Case cases[] = {
        {"first matching row wins", 0, 0, {1040, 1000, 800}, 800, 0},
        {"nearest matching row wins", 0, 1, {1040, 1000, 800}, 800, 1},
        {"outside every circle", 0, 0, {1000, 1101, 800}, 800, 255},
        {"intensity band edge is inside", 1, 0, {1000, 1000, 900}, 900, 0},
        {"outside the intensity band", 0, 0, {1000, 1000, 901}, 901, 255},
        {"inactive row", 0, 0, {2000, 2000, 1000}, 1000, 255},
        {"below the intensity limit", 0, 0, {1000, 1000, 800}, 99, 255},
        {"mode 2 ignores the plane radius", 0, 2, {1000, 1400, 800}, 800, 0},
        {"mode 2 keeps the intensity band", 0, 2, {1000, 1400, 1500}, 1500, 255},
        {"inside the sphere", 2, 0, {1000, 1000, 880}, 880, 0},
        {"sphere edge is inside", 3, 0, {3000, 500, 2050}, 2050, 1},
        {"outside the sphere", 2, 0, {1060, 1060, 860}, 860, 255},
        {"mode 2 takes the nearest sphere", 2, 2, {1060, 1060, 860}, 860, 0},
    };
    for (const Case &c : cases) {
        // Calculation modes 0 and 1 read the pair columns, 2 and 3 the triple ones. A fresh copy
        // for each case keeps one case's mode words out of the next.
        Image im = c.calcmode < 2 ? pairImage : tripleImage;
        im[frame::GeneralWord::Calcmode] = static_cast<uint16_t>(c.calcmode);
        im[frame::GeneralWord::Evalmode] = static_cast<uint16_t>(c.evalmode);
        EXPECT_EQ(evaluate(im, c.c, c.intensity), c.expected) << c.what;
    }
}

TEST(SimColourModel, GroupIsTheRowsGroupOnlyWhenGroupsAreOn)
{
    Image im = defaultImage();
    setRow(im, 4, {1, 1, 1, 1, 1}, 12);
    EXPECT_EQ(groupOf(im, 4), 255);
    im[frame::GeneralWord::Colorgroup] = 1;
    EXPECT_EQ(groupOf(im, 4), 12);
    // No match stays 255 with groups on; it must not be taken as a row to look up.
    EXPECT_EQ(groupOf(im, 255), 255);
}

TEST(SimColourModel, PowerOnTableRecognisesTheDemoColours)
{
    Simulator simulator;
    const Scene demo = Scene::demo();
    // Counts the trigger steps met so far, which is also the table row expected for the next one,
    // as the power-on table holds the objects in scene order. Steps without a trigger must match
    // no row and do not advance it. After the loop it is the number of rows the table should have.
    uint16_t row = 0;
    for (const SceneStep &step : demo.steps) {
        simulator.setScene(Scene::fixed(step.rgb));
        const frame::Words d = simulator.measure();
        EXPECT_EQ(d[8], step.trigger ? row : 255) << std::hex << step.rgb;
        if (step.trigger)
            ++row;
    }
    EXPECT_EQ(simulator.ram()[frame::GeneralWord::Maxcolno], row);
    EXPECT_EQ(simulator.eeprom(), simulator.ram());
}

TEST(SimColourModel, DynamicPowerBringsTheSignalIntoTheWindow)
{
    Simulator simulator;
    simulator.setScene(Scene::fixed(0x806040));
    // Low enough to keep the brightest channel under 500, well below the window set further down.
    // If it started inside the window, the second reading would prove nothing about the control.
    simulator.ram()[frame::GeneralWord::Power] = 100;
    const auto brightestRaw = [&] {
        const frame::Words d = simulator.measure();
        return std::max({d[9], d[10], d[11]});
    };
    EXPECT_LT(brightestRaw(), 500);
    simulator.ram()[frame::GeneralWord::Pmode] = 1;
    simulator.ram()[frame::GeneralWord::Dynwinlo] = 1800;
    simulator.ram()[frame::GeneralWord::Dynwinhi] = 2200;
    const uint16_t tuned = brightestRaw();
    EXPECT_GE(tuned, 1800);
    EXPECT_LE(tuned, 2200);
}

TEST(SimColourModel, DemoSceneTimeline)
{
    const Scene demo = Scene::demo();
    const int period = demo.periodMs();
    // Five pairs of 1500 ms belt and 3000 ms object, 22500 ms in all. The trigger is active 250 ms
    // into an object's step, so the first one rises at 1500 + 250 = 1750.
    EXPECT_EQ(period, 5 * (1500 + 3000));

    const Scene::Sample belt = demo.at(1000);
    EXPECT_FALSE(belt.trigger);
    EXPECT_GT(demo.at(0).r, belt.r) << "the belt fades in from the last object";
    const Scene::Sample fading = demo.at(1500 + 100);
    EXPECT_FALSE(fading.trigger) << "trigger active before the object has settled";
    EXPECT_GT(fading.r, belt.r);
    const Scene::Sample red = demo.at(1500 + 250);
    EXPECT_TRUE(red.trigger);
    EXPECT_GT(red.r, fading.r);
    EXPECT_DOUBLE_EQ(demo.at(period + 1750).r, red.r);

    EXPECT_EQ(demo.nextTriggerRise(0), 1750);
    // Asked at the moment of a rise, the answer is the one after it, 6250, so stepping from rise
    // to rise makes progress.
    EXPECT_EQ(demo.nextTriggerRise(1750), 1750 + 4500);
    // No rise is left in this round, so the search runs on into the next: 22500 + 1750 = 24250.
    EXPECT_EQ(demo.nextTriggerRise(period - 1), period + 1750);

    EXPECT_EQ(Scene::fixed(0x123456).nextTriggerRise(0), -1);
    Scene touching;
    // The period is 300 and the trigger stays high from 100 to 300. From 100 the next rise is
    // therefore 300 + 100 = 400, not 200, where the colour changes but the trigger does not fall.
    touching.steps = {{0x111111, 100, false}, {0x222222, 100, true}, {0x333333, 100, true}};
    EXPECT_EQ(touching.nextTriggerRise(0), 100);
    EXPECT_EQ(touching.nextTriggerRise(100), 400) << "adjacent trigger steps are one event";
}

TEST(SimColourModel, PowerOnCubeRootMemory)
{
    const CubeTable t = defaultCubeTable();
    // The values follow 1000 times the cube root of 16 i with the fraction dropped: for i = 2 the
    // root of 32 is 3.1748, giving 3174. Entry 4 is 3999 although the root of 64 is exactly 4, so
    // a table computed with exact roots or with rounding would fail here.
    EXPECT_EQ((std::array<uint16_t, 5>{t[0], t[1], t[2], t[3], t[4]}),
              (std::array<uint16_t, 5>{0, 2519, 3174, 3634, 3999}));
    EXPECT_EQ(t[255], 15979);
}

TEST(SimOptions, CommandLine)
{
    const auto parse = [](QStringList args) {
        args.prepend(QStringLiteral("vantor-sim"));
        return parseOptions(args);
    };

    ParsedOptions p = parse({});
    EXPECT_TRUE(p.error.isEmpty());
    EXPECT_TRUE(p.options.tcp);
    EXPECT_FALSE(p.options.pty);
    EXPECT_EQ(p.options.tcpPort, 5000);
    EXPECT_EQ(p.options.tcpAddress, QHostAddress(QHostAddress::LocalHost));

    p = parse({"--tcp", "0", "--pty", "--pace", "--seed", "42"});
    EXPECT_TRUE(p.error.isEmpty()) << p.error.toStdString();
    EXPECT_EQ(p.options.tcpPort, 0);
    EXPECT_TRUE(p.options.pty);
    EXPECT_TRUE(p.options.pace);
    EXPECT_EQ(p.options.seed, 42u);

    p = parse({"--pty"});
    EXPECT_FALSE(p.options.tcp) << "a pty alone opens no TCP port";

    p = parse({"--tcp", "0.0.0.0:5001", "--scene", "fixed:FF8000", "--version-text", "X"});
    EXPECT_EQ(p.options.tcpAddress, QHostAddress(QHostAddress::AnyIPv4));
    EXPECT_EQ(p.options.tcpPort, 5001);
    // Asserted because the lines below dereference the scene and index its first step.
    ASSERT_TRUE(p.options.scene);
    ASSERT_EQ(p.options.scene->steps.size(), 1);
    EXPECT_EQ(p.options.scene->steps[0].rgb, 0xFF8000u);
    EXPECT_EQ(p.options.versionText, QByteArray("X"));

    // The brackets keep the colons of an IPv6 address apart from the one before the port.
    p = parse({"--tcp",
               "[::1]:7",
               "--silence-after",
               "3",
               "--delay",
               "20",
               "--corrupt-echo",
               "5",
               "--corrupt-command",
               "2",
               "--start-word",
               "426",
               "--split",
               "4",
               "--extra-bytes",
               "2",
               "--disconnect-after",
               "9",
               "--garbage-ms",
               "100"});
    EXPECT_TRUE(p.error.isEmpty()) << p.error.toStdString();
    EXPECT_EQ(p.options.tcpAddress, QHostAddress(QHostAddress::LocalHostIPv6));
    const Faults &f = p.options.faults;
    EXPECT_EQ(f.silenceAfter, 3);
    EXPECT_EQ(f.delayMs, 20);
    EXPECT_EQ(f.corruptWord, 5);
    EXPECT_EQ(f.corruptCommand, 2);
    EXPECT_EQ(f.startWord, 0x01AA);
    EXPECT_EQ(f.splitPieces, 4);
    EXPECT_EQ(f.extraBytes, 2);
    EXPECT_EQ(f.disconnectAfter, 9);
    EXPECT_EQ(f.garbageMs, 100);
    // Not given above, so it keeps -1. Zero could not stand for unset, since it is accepted as a
    // value below.
    EXPECT_EQ(f.truncateAfter, -1);

    p = parse({"--auto-rate", "2500.5"});
    EXPECT_TRUE(p.error.isEmpty()) << p.error.toStdString();
    EXPECT_DOUBLE_EQ(p.options.autoRate, 2500.5);
    for (const char *bad : {"0", "-3", "fast"})
        EXPECT_FALSE(parse({"--auto-rate", bad}).error.isEmpty()) << bad;

    p = parse({"--truncate-after", "0", "--truncate-bytes", "35"});
    EXPECT_TRUE(p.error.isEmpty()) << p.error.toStdString();
    EXPECT_EQ(p.options.faults.truncateAfter, 0);
    EXPECT_EQ(p.options.faults.truncateBytes, 35);
    EXPECT_EQ(parse({"--truncate-after", "4"}).options.faults.truncateBytes, 18);
    EXPECT_TRUE(parse({"--help"}).usage.contains("--truncate-after"));

    EXPECT_TRUE(parse({"--help"}).help);
    for (const QStringList &bad : {QStringList{"--tcp", "host:port"},
                                   {"--tcp", "70000"},
                                   {"--scene", "fixed:12345"},
                                   {"--scene", "sunset"},
                                   {"--split", "0"},
                                   {"--corrupt-echo", "18"},
                                   {"--delay", "-1"},
                                   {"--seed", "x"},
                                   {"--truncate-bytes", "0"},
                                   {"--truncate-bytes", "36"},
                                   {"--truncate-after", "-1"},
                                   {"--bogus"},
                                   {"stray"}})
        EXPECT_FALSE(parse(bad).error.isEmpty()) << bad.join(' ').toStdString();

    // Numbers are decimal and finite: C's prefixes would make "010" eight
    // and "0x1F" thirty-one, and NaN noise zeroes every frame.
    EXPECT_EQ(parse({"--delay", "010"}).options.faults.delayMs, 10);
    // Stricter than the loop above: the message must also name the option. 4294967296 is 2 to the
    // power 32, one more than 32 unsigned bits can hold.
    for (const QStringList &bad : {QStringList{"--delay", "0x1F"},
                                   {"--start-word", "0x01AA"},
                                   {"--seed", "0b11"},
                                   {"--split", "+4"},
                                   {"--split", " 4"},
                                   {"--extra-bytes", "2 "},
                                   {"--silence-after", "1e3"},
                                   {"--seed", "4294967296"},
                                   {"--disconnect-after", "99999999999999999999"},
                                   {"--noise", "nan"},
                                   {"--noise", "-nan"},
                                   {"--noise", "inf"},
                                   {"--noise", "-0.5"},
                                   {"--noise", "1000.5"},
                                   {"--auto-rate", "nan"},
                                   {"--auto-rate", "inf"},
                                   {"--tcp", "+5000"},
                                   {"--tcp", "0x1388"}}) {
        const ParsedOptions r = parse(bad);
        EXPECT_TRUE(r.error.contains(bad[0])) << bad.join(' ').toStdString() << ": " << r.error.toStdString();
    }
    EXPECT_TRUE(parse({"--delay", "0x1F"}).error.contains("decimal"));
    // The noise option alone must still yield a scene to carry the value. Zero is accepted, while
    // -0.5 is refused above.
    ASSERT_TRUE(parse({"--noise", "0"}).options.scene);
    EXPECT_EQ(parse({"--noise", "0"}).options.scene->noise, 0.0);
}

} // namespace
