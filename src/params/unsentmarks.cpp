/*
 * Compares the panels with what the sensor is confirmed to hold, and marks the controls and table
 * cells that differ. Transfers update the confirmed copy and edits on the panels schedule a
 * refresh; both end in RefreshUnsentMarks, which sets the marks, stores the count and passes the
 * list of differences to the link bar. WatchUnsentChanges has to run first for a set of panels,
 * because without its context object a refresh does nothing.
 */
#include "params/unsentmarks.h"

#include "core/backupfile.h"
#include "core/image.h"
#include "core/sensor.h"
#include "core/sensorconfig.h"
#include "params/binding.h"
#include "params/unsentloss.h"
#include "ui/linkbar.h"
#include "ui/panels.h"

#include "ui_group_panel.h"
#include "ui_para_panel.h"
#include "ui_teachtable_panel.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>

namespace
{

// Amber, as the count on the bar: neither the green and red of the row
// labels nor a colour an indicator cell is likely to have.
const QColor kMarkColour(0xFF, 0xD8, 0xA0);
constexpr int kMarkRole = Qt::UserRole + 41;
constexpr const char *kMarkProperty = "unsent";
constexpr const char *kSavedPalette = "paletteBeforeUnsent";
constexpr int kCalcmodeWord = frame::GeneralWord::Calcmode;

// State of one set of panels. The QPointer turns null when the context dies with its panel, which
// stops both schedule() and RefreshUnsentMarks. `count` is the result of the last refresh.
struct Watch {
    QPointer<QObject> context; // the connections of this set of panels
    bool pending = false;
    int count = 0;
};

Watch &watch()
{
    return Panels().state<Watch>();
}

// The palette role a control paints its value's background with.
QPalette::ColorRole markRole(const QWidget *w)
{
    if (qobject_cast<const QAbstractSpinBox *>(w) || qobject_cast<const QCheckBox *>(w))
        return QPalette::Base;
    if (qobject_cast<const QLabel *>(w))
        return QPalette::Window;
    return QPalette::Button; // rings and the slider's handle
}

// Acts on a change of state only. A control that is marked already gets just the new tip: saving
// its palette again would store the mark's colour as the original, and unmarking could not remove
// it. Null is accepted, for words without a control.
void markControl(QWidget *w, bool on, const QString &tip)
{
    if (!w || w->property(kMarkProperty).toBool() == on) {
        if (w && on)
            w->setToolTip(tip);
        return;
    }
    w->setProperty(kMarkProperty, on);
    if (on) {
        w->setProperty(kSavedPalette, QVariant::fromValue(w->palette()));
        w->setProperty("toolTipBeforeUnsent", w->toolTip());
        QPalette pal = w->palette();
        pal.setColor(markRole(w), kMarkColour);
        w->setPalette(pal);
        // A plain label does not fill its background by itself, so the palette colour alone would
        // not show.
        if (auto *label = qobject_cast<QLabel *>(w))
            label->setAutoFillBackground(true);
        w->setToolTip(tip);
    } else {
        w->setPalette(w->property(kSavedPalette).value<QPalette>());
        w->setToolTip(w->property("toolTipBeforeUnsent").toString());
        if (auto *label = qobject_cast<QLabel *>(w))
            label->setAutoFillBackground(false);
    }
}

// Column and row count from 1, the table's items from 0. A missing item counts as unmarked and is
// created only when there is a mark to set.
void markCell(QTableWidget *table, int column, int row, bool on, const QString &tip)
{
    QTableWidgetItem *item = table->item(row - 1, column - 1);
    if (!item) {
        if (!on)
            return;
        item = new QTableWidgetItem;
        table->setItem(row - 1, column - 1, item);
    }
    if (item->data(kMarkRole).toBool() == on && (!on || item->toolTip() == tip))
        return;
    // An empty QVariant removes the role's data, so the cell falls back to the table's own look.
    item->setData(kMarkRole, on ? QVariant(true) : QVariant());
    item->setData(Qt::BackgroundRole, on ? QVariant(QBrush(kMarkColour)) : QVariant());
    item->setData(Qt::ToolTipRole, on ? QVariant(tip) : QVariant());
}

// Gathers a burst of changes into one refresh: if a load sets 50 cells in a row, the first starts
// the timer and the other 49 return at `pending`. The refresh runs once control is back in the
// event loop.
void schedule()
{
    Watch &w = watch();
    if (w.pending || !w.context)
        return;
    w.pending = true;
    QTimer::singleShot(0, w.context, [] {
        // Cleared before the refresh, so a change during it can schedule another one.
        watch().pending = false;
        RefreshUnsentMarks();
    });
}

// Only a change of a value counts: the marks' own colours and tips change
// the cells too.
void watchTable(QTableWidget *table, QObject *context)
{
    QObject::connect(table->model(), &QAbstractItemModel::dataChanged, context,
                     [](const QModelIndex &, const QModelIndex &, const QList<int> &roles) {
                         if (roles.isEmpty() || roles.contains(Qt::EditRole) || roles.contains(Qt::DisplayRole))
                             schedule();
                     });
}

} // namespace

unsent::SensorCopy &ConfirmedSensor()
{
    return CurrentSensor().confirmed;
}

// CopyVarsToPP can only write into sensor.pp, so its content is set aside and put back: taking an
// image leaves pp as it was.
unsent::Image VariablesImage()
{
    Sensor &sensor = CurrentSensor();
    unsent::Image keptPp;
    std::copy(sensor.pp, sensor.pp + frame::kParaWords, keptPp.begin());
    CopyVarsToPP();
    unsent::Image image;
    std::copy(sensor.pp, sensor.pp + frame::kParaWords, image.begin());
    std::copy(keptPp.begin(), keptPp.end(), sensor.pp);
    return image;
}

// `kept` is declared before GetPanelValues overwrites the variables and stays in scope until the
// image has been taken.
unsent::Image PanelImage()
{
    sensorconfig::VariablesKept kept;
    GetPanelValues();
    return VariablesImage();
}

void NoteTransferConfirmed(const unsent::Image &image, const TransferStop &stop)
{
    ConfirmedSensor().confirmUntil(image, stop);
    RefreshUnsentMarks();
}

void NoteReadConfirmed(const unsent::Image &image, bool eeprom, const TransferStop &stop)
{
    if (eeprom && stop.step != TransferStop::None) {
        // A stop after the load (command 8) was echoed leaves the whole RAM
        // holding the EEPROM's configuration, of which only the frames read
        // are known; what was confirmed of the rest was the RAM's before.
        // A load that did not go out changed nothing; one whose echo went
        // missing may have happened.
        const ExchangeFailure f = CurrentLink().lastFailure();
        // Example: a load that was never sent gives false and keeps the confirmed values; a load
        // that went out without an echo gives true, as does a stop at a later step.
        const bool mayHaveLoaded =
            stop.step != TransferStop::Load ||
            !(stop.interrupted || f == ExchangeFailure::NotSent || f == ExchangeFailure::NotOpen);
        if (mayHaveLoaded)
            ConfirmedSensor().forget();
    }
    // Comes after forget(), which would otherwise discard the frames just read as well.
    NoteTransferConfirmed(image, stop);
}

int NoteSensorHolds(const unsent::Image &ram)
{
    ConfirmedSensor().confirm(ram);
    const int differing = static_cast<int>(ConfirmedSensor().differing(PanelImage()).size());
    RefreshUnsentMarks();
    return differing;
}

void WatchUnsentChanges()
{
    Watch &w = watch();
    // Deleting the old context drops its connections, so a repeated call does not connect the
    // controls twice.
    delete w.context;
    w.context = new QObject(GetPanel(parapanel));
    QObject *context = w.context;
    Ui::ParaPanel &p = paraUi();
    for (QSlider *s : {p.SlidePower})
        QObject::connect(s, &QSlider::valueChanged, context, schedule);
    for (QComboBox *c : {p.EditPmode, p.Evalmode, p.EditOutmode, p.EditTrigger, p.EditExteach, p.Calcmode})
        QObject::connect(c, &QComboBox::currentIndexChanged, context, schedule);
    for (QSpinBox *s : {p.EditAverage, p.EditHold, p.EditIntlim, p.EditMaxcolNo, p.EditDynWinLo, p.EditDynWinHi})
        QObject::connect(s, &QSpinBox::valueChanged, context, schedule);
    QObject::connect(groupUi().EditColorGroups, &QCheckBox::toggled, context, schedule);
    watchTable(ttUi().GridCtt, context);
    watchTable(groupUi().EditGridGroups, context);
    RefreshUnsentMarks();
}

void RefreshUnsentMarks()
{
    if (!watch().context)
        return; // no panels to mark yet
    const unsent::SensorCopy &sensor = ConfirmedSensor();
    const unsent::Image panel = PanelImage();
    const std::vector<int> differing = sensor.differing(panel);
    std::vector<bool> marked(frame::kParaWords, false);
    for (int i : differing)
        marked[static_cast<size_t>(i)] = true;
    const auto tip = [&](int i) { return QStringLiteral("Not sent: the sensor holds %1").arg(sensor.word(i)); };

    // The position in this array is the word number, so controls, marks and tips share the index
    // i.
    const auto controls = generalControls();
    for (int i = 0; i < frame::kGeneralWords; ++i)
        markControl(controls[static_cast<size_t>(i)], marked[static_cast<size_t>(i)], tip(i));
    // The number beside the slider shows the same value.
    markControl(paraUi().DispPower, marked[0], tip(0));
    QTableWidget *teach = ttUi().GridCtt;
    QTableWidget *groups = groupUi().EditGridGroups;
    for (int r = 0; r < frame::kRows; ++r) {
        for (int j = 0; j < frame::kRowWords; ++j) {
            const int i = frame::rowWordIndex(r, j);
            markCell(teach, j + 1, r + 1, marked[static_cast<size_t>(i)], tip(i));
        }
        const int g = frame::groupWordIndex(r);
        markCell(groups, 1, r + 1, marked[static_cast<size_t>(g)], tip(g));
    }

    watch().count = static_cast<int>(differing.size());
    // With nothing differing, an earlier save or discard is over. If it were kept, entering the
    // same values again later would pass MayLoseUnsent without a question.
    if (watch().count == 0)
        ForgetSettledUnsent();
    QStringList lines;
    for (int i : differing) {
        // Limits the text, not the count: 25 differences give 20 lines and an ellipsis, while the
        // bar still gets 25.
        if (lines.size() == 20) {
            lines << QStringLiteral("…");
            break;
        }
        lines << QStringLiteral("%1: sensor %2, panel %3")
                     .arg(backup::wordLabel(i, panel[kCalcmodeWord]))
                     .arg(sensor.word(i))
                     .arg(panel[static_cast<size_t>(i)]);
    }
    ShowUnsentChanges(watch().count, lines.join(QLatin1Char('\n')));
}

int UnsentChangeCount()
{
    return watch().count;
}

bool MarkedUnsent(const QWidget *control)
{
    return control && control->property(kMarkProperty).toBool();
}

bool CellMarkedUnsent(const QTableWidget *table, int column, int row)
{
    const QTableWidgetItem *item = table->item(row - 1, column - 1);
    return item && item->data(kMarkRole).toBool();
}

// The order must follow the general words: entry 0 is SlidePower for word 0. Entries 14 and 15 are
// null because those words have no control; callers have to expect that, as markControl does.
std::array<QWidget *, frame::kGeneralWords> generalControls()
{
    Ui::ParaPanel &p = paraUi();
    return {p.SlidePower,   p.EditPmode,
            p.EditAverage,  p.Evalmode,
            p.EditHold,     p.EditIntlim,
            p.EditMaxcolNo, p.EditOutmode,
            p.EditTrigger,  p.EditExteach,
            p.Calcmode,     p.EditDynWinLo,
            p.EditDynWinHi, groupUi().EditColorGroups,
            nullptr,        nullptr};
}
