/*
 * Draws the brand block of the main panel: a coloured band, a logo picture and up to four lines of
 * text, all taken from a fixed table of variants. ShowLogo picks a table entry, paints and sizes
 * the band, places the picture, then hands the title and the other lines to showLine, which maps
 * each style number to one of the ShowInfoText functions. Those differ only in colours, and meet
 * in newText, which makes the label. The main panel's widgets must exist before any of this runs,
 * since mainUi() is used throughout.
 */
#include "app/logo.h"

#include "app/shell.h"
#include "core/inputfile.h"
#include "ui/panels.h"
#include "ui_main_panel.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>

namespace
{

struct TextLine {
    // Picks the ShowInfoText function in showLine; with 0 nothing is drawn, so text may then be
    // null.
    int style; // 0 = no line
    const char *text;
    // left and top are pixels within BrandArea, while size is a font size in points.
    int left, top, size;
};

struct Brand {
    // Written as 0xRRGGBB: 0x1F3A5F is red 31, green 58, blue 95.
    int color;
    int logoTop, logoLeft;
    const char *bitmap; // loaded by bare file name from the program directory; null = none
    TextLine title;
    TextLine lines[3];
};

// Joined by the compiler, so VANTOR_VERSION must be a string literal.
constexpr const char *kTitle = "VANTOR-Scope V" VANTOR_VERSION;

// Variant 5 is the one shown at start; the others are the same block in
// other house colours.
const Brand brands[13] = {
    {0x004080,
     4,
     4,
     "logo.png",
     {3, kTitle, 70, 6, 16},
     {{3, "VANTOR Sensor Systems", 70, 34, 9}, {0, nullptr, 0, 0, 0}, {0, nullptr, 0, 0, 0}}},
    {0x006040,
     4,
     4,
     "logo.png",
     {3, kTitle, 70, 6, 16},
     {{3, "VANTOR Sensor Systems", 70, 34, 9}, {0, nullptr, 0, 0, 0}, {0, nullptr, 0, 0, 0}}},
    {0x803000,
     4,
     4,
     "logo.png",
     {3, kTitle, 70, 6, 16},
     {{3, "VANTOR Sensor Systems", 70, 34, 9}, {0, nullptr, 0, 0, 0}, {0, nullptr, 0, 0, 0}}},
    {0x404040,
     4,
     4,
     nullptr,
     {1, kTitle, 8, 6, 16},
     {{2, "VANTOR Sensor Systems", 8, 34, 9}, {0, nullptr, 0, 0, 0}, {0, nullptr, 0, 0, 0}}},
    {0x600060,
     4,
     4,
     "logo.png",
     {3, kTitle, 70, 6, 16},
     {{3, "VANTOR Sensor Systems", 70, 34, 9}, {0, nullptr, 0, 0, 0}, {0, nullptr, 0, 0, 0}}},
    {0x1F3A5F,
     4,
     4,
     "logo.png",
     {3, kTitle, 70, 4, 16},
     {{3, "VANTOR Sensor Systems", 70, 30, 9},
      {3, "Colour sensing for production lines", 70, 45, 8},
      {0, nullptr, 0, 0, 0}}},
    {0x005060,
     4,
     4,
     "logo.png",
     {3, kTitle, 70, 6, 16},
     {{3, "VANTOR Sensor Systems", 70, 34, 9}, {0, nullptr, 0, 0, 0}, {0, nullptr, 0, 0, 0}}},
    {0x505000,
     4,
     4,
     "logo.png",
     {3, kTitle, 70, 6, 16},
     {{3, "VANTOR Sensor Systems", 70, 34, 9}, {0, nullptr, 0, 0, 0}, {0, nullptr, 0, 0, 0}}},
    {0x700000,
     4,
     4,
     "logo.png",
     {3, kTitle, 70, 6, 16},
     {{3, "VANTOR Sensor Systems", 70, 34, 9}, {0, nullptr, 0, 0, 0}, {0, nullptr, 0, 0, 0}}},
    {0x002060,
     4,
     4,
     "logo.png",
     {3, kTitle, 70, 6, 16},
     {{3, "VANTOR Sensor Systems", 70, 34, 9}, {0, nullptr, 0, 0, 0}, {0, nullptr, 0, 0, 0}}},
    {0x303030,
     4,
     4,
     "logo.png",
     {3, kTitle, 70, 6, 16},
     {{3, "VANTOR Sensor Systems", 70, 34, 9}, {0, nullptr, 0, 0, 0}, {0, nullptr, 0, 0, 0}}},
    {0x204020,
     4,
     4,
     "logo.png",
     {3, kTitle, 70, 6, 16},
     {{3, "VANTOR Sensor Systems", 70, 34, 9}, {0, nullptr, 0, 0, 0}, {0, nullptr, 0, 0, 0}}},
    {0x402000,
     4,
     4,
     nullptr,
     {3, "TAVOLIN-Scope V6.3", 8, 6, 16},
     {{3, "TAVOLIN", 8, 34, 9}, {0, nullptr, 0, 0, 0}, {0, nullptr, 0, 0, 0}}},
};

// The style's colours go to the label's palette; a transparent background
// is a label that paints none.
void newText(const QString &text, int left, int top, int pointSize, int background, int color)
{
    QWidget *area = mainUi().BrandArea;
    // The area owns the label and deletes it along with itself.
    auto *label = new QLabel(area);
    label->setObjectName(QStringLiteral("BrandText"));
    label->setFont(QApplication::font());
    QPalette pal = label->palette();
    // Any negative value means no background; 0 would be a black one. The colours carry no alpha,
    // as QColor built from a QRgb ignores it and is opaque.
    if (background >= 0) {
        pal.setColor(QPalette::Window, QColor(QRgb(background)));
        label->setAutoFillBackground(true);
    }
    pal.setColor(QPalette::WindowText, QColor(QRgb(color)));
    label->setPalette(pal);
    QFont f = label->font();
    f.setPointSize(pointSize);
    label->setFont(f);
    label->setText(text);
    label->move(left, top);
    // Measures the label by its font and text, so both must be set before this.
    label->adjustSize();
    // A child added to a parent that is already visible stays hidden until it is shown.
    label->show();
}

} // namespace

void ShowInfoText1(const QString &text, int left, int top, int pointSize)
{
    newText(text, left, top, pointSize, 0xFFFFFF, 0x808080);
}

void ShowInfoText2(const QString &text, int left, int top, int pointSize)
{
    newText(text, left, top, pointSize, 0xFFFFFF, 0x000000);
}

// White text without a background, so it needs a dark band behind it to be readable.
void ShowInfoText3(const QString &text, int left, int top, int pointSize)
{
    newText(text, left, top, pointSize, -1, 0xFFFFFF);
}

static void showLine(const TextLine &l)
{
    const QString text = QString::fromLatin1(l.text);
    switch (l.style) {
    case 1: ShowInfoText1(text, l.left, l.top, l.size); break;
    case 2: ShowInfoText2(text, l.left, l.top, l.size); break;
    case 3: ShowInfoText3(text, l.left, l.top, l.size); break;
    default: break;
    }
}

namespace
{

// The band spans the brand area however wide the window grows for a
// larger view.
class BandFollowsArea : public QObject
{
  public:
    using QObject::QObject;
    bool eventFilter(QObject *o, QEvent *ev) override
    {
        if (ev->type() == QEvent::Resize) {
            auto *area = static_cast<QWidget *>(o);
            mainUi().LogoDecoration->resize(area->width(), area->height());
        }
        // The base class returns false, so the area still gets its own resize event.
        return QObject::eventFilter(o, ev);
    }
};

} // namespace

void ShowLogo(int variant)
{
    // The bounds match the 13 entries of the table; any other number leaves the block as it was.
    if (variant < 0 || variant > 12)
        return;
    const Brand &b = brands[variant];
    Ui::MainPanel &m = mainUi();
    QPalette pal = m.LogoDecoration->palette();
    pal.setColor(QPalette::Window, QColor(QRgb(b.color)));
    m.LogoDecoration->setPalette(pal);
    m.LogoDecoration->setAutoFillBackground(true);
    // Before the area has a width, 2000 pixels stand in; the filter below corrects the band at the
    // next resize.
    m.LogoDecoration->setGeometry(0, 0, m.BrandArea->width() > 0 ? m.BrandArea->width() : 2000, m.BrandArea->height());
    // The mark sits on the area itself, so repeated calls install one filter per area, and a newly
    // made area gets its own. The filter is the area's child and goes with it.
    if (!m.BrandArea->property("bandFollows").toBool()) {
        m.BrandArea->installEventFilter(new BandFollowsArea(m.BrandArea));
        m.BrandArea->setProperty("bandFollows", true);
    }
    m.LogoPicture->move(b.logoLeft, b.logoTop);
    // Variants 3 and 12 name no bitmap, so the picture keeps what it showed before.
    if (b.bitmap) {
        // A missing bitmap leaves the picture empty; the texts still appear.
        // Only a regular file: a named pipe there would hold the start for ever.
        const QString bitmap = JoinPath(Program().dir, QString::fromLatin1(b.bitmap));
        QPixmap pix;
        if (QFileInfo(bitmap).isFile() && notRegularFileReason(bitmap).isEmpty())
            pix.load(bitmap);
        // Also reached when the file exists but cannot be decoded; the picture built into the
        // program's resources then takes its place.
        if (pix.isNull())
            pix = QPixmap(QStringLiteral(":/logo.png"));
        m.LogoPicture->setPixmap(pix);
    }
    showLine(b.title);
    for (const TextLine &l : b.lines)
        showLine(l);
}
