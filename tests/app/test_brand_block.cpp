// The brand block in the top strip of the main panel: the lines of a
// variant in their styles, the decoration, and the picture with or without
// its bitmap beside the program.
#include "program_fixture.h"

#include "app/logo.h"

#include "ui_main_panel.h"

#include <QImage>
#include <QLabel>
#include <QTemporaryDir>

namespace
{

// Draws the brand block through ShowLogo and the ShowInfoText functions and reads the result back
// from the labels' text, position, font and palette. SetUp points Program().dir at a fresh
// temporary directory, so which picture appears depends on what the test itself puts there, and
// TearDown puts the old directory back. Labels from earlier draws stay in BrandArea, so draw()
// hands back just those its own call added, and a test may draw several times in a row.
class BrandBlock : public ProgramTest
{
  protected:
    void SetUp() override
    {
        // The base set-up goes first, so the directory saved below is the one in force after it
        // and nothing in it can undo the swap.
        ProgramTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        savedDir = Program().dir;
        Program().dir = dir.path();
    }
    void TearDown() override
    {
        // Restored before the base tears down, which therefore runs with the original directory;
        // the temporary one is deleted later, when the fixture's members are destroyed.
        Program().dir = savedDir;
        ProgramTest::TearDown();
    }
    static QList<QLabel *> texts()
    {
        // Qt lists children in the order they were added, so the newest label is last; draw() and
        // the style test below depend on that.
        return mainUi().BrandArea->findChildren<QLabel *>(QStringLiteral("BrandText"), Qt::FindDirectChildrenOnly);
    }
    // The text controls ShowLogo(variant) creates.
    static QList<QLabel *> draw(int variant)
    {
        // With 3 labels before and 6 after, mid(3) gives the three new ones; if nothing was added
        // the list is empty.
        const qsizetype before = texts().size();
        ShowLogo(variant);
        return texts().mid(before);
    }
    // QColor::rgb() carries the alpha in its top byte, so opaque white is 0xFFFFFFFF; the mask
    // reduces it to 0xFFFFFF for comparison with plain colour numbers.
    static int rgb(const QColor &c) { return static_cast<int>(c.rgb() & 0xFFFFFF); }

    QTemporaryDir dir;
    QString savedDir;
};

TEST_F(BrandBlock, VariantFiveDrawsTheTitleAndItsLinesInStyleThree)
{
    const QList<QLabel *> lines = draw(5);
    // Fatal, because the checks below index lines[0] to lines[2].
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0]->text(), "VANTOR-Scope V6.3");
    EXPECT_EQ(lines[1]->text(), "VANTOR Sensor Systems");
    EXPECT_FALSE(lines[2]->text().isEmpty());
    for (QLabel *l : lines) {
        SCOPED_TRACE(l->text().toStdString());
        EXPECT_EQ(rgb(l->palette().color(QPalette::WindowText)), 0xFFFFFF);
        EXPECT_FALSE(l->autoFillBackground()) << "style 3 has a transparent background";
        EXPECT_EQ(l->font().family(), QApplication::font().family());
        EXPECT_TRUE(l->isVisible());
        // bottom() is the last pixel row inside the label: in an area 60 high, 60 still passes and
        // 61 fails.
        EXPECT_LT(l->geometry().bottom(), mainUi().BrandArea->height() + 1);
    }
    EXPECT_EQ(lines[0]->font().pointSize(), 16);
    EXPECT_EQ(lines[0]->pos(), QPoint(70, 4));
    EXPECT_EQ(rgb(mainUi().LogoDecoration->palette().color(QPalette::Window)), 0x1F3A5F);
    EXPECT_EQ(mainUi().LogoPicture->pos(), QPoint(4, 4));
}

TEST_F(BrandBlock, TheThreeTextStylesHaveTheirColours)
{
    struct Style {
        // The three numbers are left, top and point size, as the checks of pos() and pointSize()
        // below bear out.
        void (*show)(const QString &, int, int, int);
        int background; // -1 transparent
        int text;
    };
    const Style styles[] = {
        {ShowInfoText1, 0xFFFFFF, 0x808080}, {ShowInfoText2, 0xFFFFFF, 0x000000}, {ShowInfoText3, -1, 0xFFFFFF}};
    for (const Style &s : styles) {
        const qsizetype before = texts().size();
        s.show(QStringLiteral("line"), 12, 20, 9);
        ASSERT_EQ(texts().size(), before + 1);
        QLabel *l = texts().back();
        EXPECT_EQ(l->text(), "line");
        EXPECT_EQ(l->pos(), QPoint(12, 20));
        EXPECT_EQ(l->font().pointSize(), 9);
        EXPECT_EQ(rgb(l->palette().color(QPalette::WindowText)), s.text);
        EXPECT_EQ(l->autoFillBackground(), s.background >= 0);
        // Without a fill the Window colour is not painted, so it is compared for the filled styles
        // alone.
        if (s.background >= 0) {
            EXPECT_EQ(rgb(l->palette().color(QPalette::Window)), s.background);
        }
    }
}

TEST_F(BrandBlock, TitlesByVariantAndNothingOutsideTheTable)
{
    EXPECT_EQ(draw(12).value(0)->text(), "TAVOLIN-Scope V6.3");
    for (int v : {0, 3, 11})
        EXPECT_EQ(draw(v).value(0)->text(), "VANTOR-Scope V6.3") << v;
    // Taken after the last valid draw, so the comparison at the end shows that the two refused
    // variants left the decoration alone too.
    const int decoration = rgb(mainUi().LogoDecoration->palette().color(QPalette::Window));
    EXPECT_TRUE(draw(13).isEmpty());
    EXPECT_TRUE(draw(-1).isEmpty());
    EXPECT_EQ(rgb(mainUi().LogoDecoration->palette().color(QPalette::Window)), decoration);
}

TEST_F(BrandBlock, TheBitmapBesideTheProgramIsShownAndItsAbsenceIsHarmless)
{
    // Absent: the texts all appear and the picture is the built-in one.
    ASSERT_FALSE(QFile::exists(dir.filePath(QStringLiteral("logo.png"))));
    EXPECT_EQ(draw(5).size(), 3);
    const QPixmap builtIn = mainUi().LogoPicture->pixmap();
    EXPECT_FALSE(builtIn.isNull());

    // Present: that file is the picture.
    QImage red(7, 5, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(dir.filePath(QStringLiteral("logo.png"))));
    EXPECT_EQ(draw(5).size(), 3);
    // The unusual size of 7 by 5 tells the file's picture from the built-in one and shows that it
    // is not scaled.
    EXPECT_EQ(mainUi().LogoPicture->pixmap().size(), QSize(7, 5));

    // Damaged: as if absent.
    QFile broken(dir.filePath(QStringLiteral("logo.png")));
    // The file still exists but no longer decodes, so finding it is not enough to show it; the
    // picture must fall back to the built-in size.
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("not a picture");
    broken.close();
    EXPECT_EQ(draw(5).size(), 3);
    EXPECT_EQ(mainUi().LogoPicture->pixmap().size(), builtIn.size());
}

} // namespace
