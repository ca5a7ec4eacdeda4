// The main window on screens and at scales where its content does not fit:
// every field shows its widest value whole, the window stays inside the
// screen's free area, GO, STOP and the bar stay in sight, and the views
// that need more room do not push the window off the screen. ctest runs
// this program at scale 1 and 2 on a 1600 x 1000 screen as well as on the
// default one.
#include "program_fixture.h"

#include "display/modedisplays.h"
#include "display/signalgraph.h"
#include "params/binding.h"
#include "params/modes.h"
#include "ui/linkbar.h"
#include "ui/widgets.h"
#include "ui/windowfit.h"
#include "ui_data_panel.h"
#include "ui_main_panel.h"
#include "ui_para_panel.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScreen>
#include <QSpinBox>
#include <QStyleOptionComboBox>

namespace
{

using WindowLayout = ProgramTest;

QWidget *mainWindow()
{
    return GetPanel(mainpanel);
}

void settleLayouts()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// The widest text the field can be asked to show, and the width it has
// for text.
struct Room {
    QString widest;
    int width;
};

QString widerOf(const QFontMetrics &fm, const QStringList &texts)
{
    QString w;
    for (const QString &t : texts)
        if (fm.horizontalAdvance(t) > fm.horizontalAdvance(w))
            w = t;
    return w;
}

// A line edit draws its text 2 pixels in from its contents rectangle.
int lineEditRoom(const QLineEdit *e)
{
    const QMargins m = e->textMargins();
    return e->contentsRect().width() - m.left() - m.right() - 4;
}

bool roomOf(QWidget *w, Room *room)
{
    if (auto *spin = qobject_cast<QSpinBox *>(w)) {
        const QFontMetrics fm(spin->font());
        QStringList texts{spin->prefix() + QString::number(spin->minimum()) + spin->suffix(),
                          spin->prefix() + QString::number(spin->maximum()) + spin->suffix()};
        if (!spin->specialValueText().isEmpty())
            texts << spin->specialValueText();
        *room = {widerOf(fm, texts), lineEditRoom(spin->findChild<QLineEdit *>())};
        return true;
    }
    if (auto *display = qobject_cast<NumberDisplay *>(w)) {
        // Sensor values are unsigned 16-bit; a display may be asked for a
        // signed one.
        const QFontMetrics fm(display->font());
        *room = {widerOf(fm, {QStringLiteral("65535"), QStringLiteral("-32768")}), display->textRect().width()};
        return true;
    }
    if (auto *combo = qobject_cast<QComboBox *>(w)) {
        const QFontMetrics fm(combo->font());
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        QStyleOptionComboBox o;
        o.initFrom(combo);
        o.editable = combo->isEditable();
        const QRect field =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxEditField, combo);
        *room = {widerOf(fm, items), field.width() - 2};
        return !combo->isEditable() && combo->count() > 0;
    }
    return false;
}

// The line edits that hold numbers, with the widest number each holds.
const std::map<QString, QString> &numberEdits()
{
    static const std::map<QString, QString> edits = {
        {QStringLiteral("DispPort"), QStringLiteral("65535")},
        {QStringLiteral("DispAddress"), QStringLiteral("255.255.255.255")},
        {QStringLiteral("StringPortNumber"), QStringLiteral("65535")},
    };
    return edits;
}

// The fields of the window now shown that cannot show their widest value;
// `checked` counts the fields looked at.
QStringList cutFields(int *checked)
{
    QStringList cut;
    *checked = 0;
    for (QWidget *w : mainWindow()->findChildren<QWidget *>()) {
        if (!w->isVisible())
            continue;
        Room room;
        if (auto *edit = qobject_cast<QLineEdit *>(w); edit && numberEdits().count(w->objectName()))
            room = {numberEdits().at(w->objectName()), lineEditRoom(edit)};
        else if (!roomOf(w, &room))
            continue;
        ++*checked;
        const int needed = QFontMetrics(w->font()).horizontalAdvance(room.widest);
        if (needed > room.width)
            cut << QStringLiteral("%1 \"%2\": %3 > %4").arg(w->objectName(), room.widest).arg(needed).arg(room.width);
    }
    return cut;
}

QRect available()
{
    return mainWindow()->screen()->availableGeometry();
}

QMargins frameMargins()
{
    const QRect outer = mainWindow()->frameGeometry(), inner = mainWindow()->geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

// Whether `w` is drawn whole inside the window and not scrolled away.
bool inSight(QWidget *w)
{
    if (!w || !w->isVisible())
        return false;
    const QRect r(w->mapTo(mainWindow(), QPoint(0, 0)), w->size());
    if (!mainWindow()->rect().contains(r))
        return false;
    for (QWidget *p = w->parentWidget(); p && p != mainWindow(); p = p->parentWidget())
        if (!QRect(p->mapTo(mainWindow(), QPoint(0, 0)), p->size()).contains(r))
            return false;
    return true;
}

void expectWindowInScreenWithControlsInSight(const char *what)
{
    SCOPED_TRACE(what);
    settleLayouts();
    const QRect frame = mainWindow()->frameGeometry();
    EXPECT_TRUE(available().contains(frame))
        << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height() << " on "
        << available().width() << "x" << available().height();
    EXPECT_TRUE(inSight(mainUi().ButtonGo));
    EXPECT_TRUE(inSight(mainUi().ButtonStop));
    EXPECT_TRUE(inSight(LinkBar()));
}

class WindowSize : public WindowLayout
{
  protected:
    void SetUp() override
    {
        WindowLayout::SetUp();
        before_ = mainWindow()->size();
        ShowChildPanel(NAV_PARA);
        // The longest texts the bar shows at a start must not widen the
        // window either.
        ShowLinkState(eventlog::LinkState::NoLink,
                      QStringLiteral("UnableToEstablishConnection: Cannot open port: /dev/ttyS0 is in use by another "
                                     "program"));
        ShowNote(QStringLiteral("GO not started: no sensor answered, parameter file saved: /home/operator/line 4/"
                                "colour sensor.par"));
    }
    void TearDown() override
    {
        ShowChildPanel(NAV_PARA);
        mainWindow()->resize(before_);
        WindowLayout::TearDown();
    }
    QSize before_;
};

TEST_F(WindowSize, FieldsShowTheirWidestValueWholeAndTheWindowStaysOnTheScreen)
{
    const QSize sizes[] = {{900, 600}, {800, 500}, {1600, 1000}, {2400, 1600}};
    for (const QSize &size : sizes) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        FitWindowToScreen(mainWindow(), size);
        settleLayouts();
        // As large as asked, as far as the screen has room.
        EXPECT_EQ(mainWindow()->size(), size.boundedTo(available().size().shrunkBy(frameMargins())));
        for (int nav = NAV_INTERFACE; nav <= NAV_TABLEATTR; ++nav) {
            ShowChildPanel(nav);
            settleLayouts();
            SCOPED_TRACE(nav);
            int checked = 0;
            EXPECT_EQ(cutFields(&checked), QStringList());
            EXPECT_GT(checked, 5); // the data panel's displays at least
            expectWindowInScreenWithControlsInSight("panel");
        }
    }
}

// The graph panel in place of the data panel and the three-sides view's
// displays need more room than the window had: it grows for them as far
// as the screen has room, no further, and gets its size back after.
TEST_F(WindowSize, LargerViewsGrowTheWindowOnlyAsFarAsTheScreen)
{
    const QSize sizes[] = {{900, 600}, {800, 500}, {1600, 1000}};
    for (const QSize &size : sizes) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        FitWindowToScreen(mainWindow(), size);
        settleLayouts();
        const QSize opened = mainWindow()->size();

        ShowSignalGraphPanel();
        expectWindowInScreenWithControlsInSight("GRAPH");
        EXPECT_TRUE(PanelVisible(graphpanel));
        CloseSignalGraphPanel();
        settleLayouts();
        EXPECT_EQ(mainWindow()->size(), opened);

        setRingValue(paraUi().Calcmode, 3);
        InitCalcMode();
        setRingValue(dataUi().SelectSource, 3);
        DispVis();
        expectWindowInScreenWithControlsInSight("three-sides view");
        int checked = 0;
        EXPECT_EQ(cutFields(&checked), QStringList());
        setRingValue(dataUi().SelectSource, 0);
        DispVis();
        setRingValue(paraUi().Calcmode, 0);
        InitCalcMode();
        settleLayouts();
        EXPECT_EQ(mainWindow()->size(), opened);
        expectWindowInScreenWithControlsInSight("back to X/Y");
    }
}

} // namespace
