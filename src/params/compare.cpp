/*
 * Compares three images of the same layout word by word: the panel's values, the sensor's RAM and,
 * if the operator agrees, its EEPROM. CompareWithSensor holds the link throughout, asks, takes the
 * panel's image, reads the sensor and hands the images to the window. There the table row is the
 * image word, and each cell keeps its mark under Qt::UserRole, from which the filter, the row
 * count and the queries work. The window is kept with the set of panels and used again for the
 * next comparison.
 */
#include "params/compare.h"

#include "core/base.h"
#include "core/image.h"
#include "core/link.h"
#include "core/pendingrestore.h"
#include "core/sensor.h"
#include "core/sensorconfig.h"
#include "params/binding.h"
#include "params/unsentmarks.h"
#include "ui/accessibility.h"
#include "ui/navigation.h"
#include "ui/panels.h"
#include "ui/toolkit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ui_group_panel.h"
#include "ui_para_panel.h"

#include <algorithm>

const char *const kCompareEepromQuestion =
    " To read its EEPROM, the sensor loads it into its RAM: for some 2.4 s \n"
    " it evaluates with the EEPROM's configuration and its outputs may switch. \n"
    " Then its RAM is written back as it was. \n\n"
    " Read the EEPROM too? \n"
    " (No: the panel is compared with the RAM only.) ";
const char *const kCompareRamHoldsEeprom = " The sensor's RAM now holds the configuration of its EEPROM, \n"
                                           " not the one it ran with: the RAM could not be written back. \n"
                                           " Check the connection, then send the parameters to RAM. ";
const char *const kCompareRamMayHoldEeprom = " The sensor's RAM may now hold the configuration of its EEPROM \n"
                                             " (the sensor did not confirm the load), not the one it ran with: \n"
                                             " the RAM could not be written back. \n"
                                             " Check the connection, then send the parameters to RAM. ";

namespace
{

// Colours as 0xRRGGBB: full red with green and blue at 200 gives a pale red. QColor ignores the
// alpha byte of a QRgb, so leaving it out does not make the cell transparent.
constexpr int kDiffers = 0xFFC8C8;
constexpr int kAgrees = 0xFFFFFF;
// Every other teach-table row a shade darker, so that a row's six cells
// read as one.
constexpr int kAgreesShaded = 0xF2F2F2;

// The compare window of this set of panels.
struct CompareWindowSlot {
    // Becomes null by itself when the window is destroyed, for example with its parent, and the
    // next comparison then makes a new one.
    QPointer<CompareWindow> w;
};

QPointer<CompareWindow> &theWindow()
{
    return Panels().state<CompareWindowSlot>().w;
}

// What Send would write: the panel's values in the image, the variables
// left as they were.
backup::Image panelImage()
{
    Sensor &sensor = CurrentSensor();
    // Has to stand before GetPanelValues, which overwrites the variables, and must live until the
    // image has been copied out of `pp`.
    sensorconfig::VariablesKept kept;
    GetPanelValues();
    CopyVarsToPP();
    backup::Image image;
    std::copy(sensor.pp, sensor.pp + frame::kParaWords, image.begin());
    return image;
}

// The item has no owner until setItem hands it to the table. Leaving out the editable flag keeps
// the cell read-only.
QTableWidgetItem *item(const QString &text, bool number)
{
    auto *i = new QTableWidgetItem(text);
    i->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    if (number)
        i->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return i;
}

// The control of a general parameter; the spare words have none.
QWidget *parameterControl(int word)
{
    // The range is checked before the index is used, so a teach-table word gives null instead of
    // reaching past the general controls.
    return word >= 0 && word < frame::kGeneralWords ? generalControls()[static_cast<size_t>(word)] : nullptr;
}

// What the panel calls the control: its caption label, else its own text.
QString panelCaption(const QWidget *control)
{
    if (!control)
        return {};
    // Searches the control's whole window, because a caption need not share the control's parent;
    // the first label with this buddy wins.
    for (const QLabel *label : control->window()->findChildren<QLabel *>())
        if (label->buddy() == control)
            return CaptionName(label->text());
    if (auto *button = qobject_cast<const QAbstractButton *>(control))
        return CaptionName(button->text());
    // May be empty; CompareLabel then shows the variable's name alone.
    return control->accessibleName();
}

} // namespace

QString CompareLabel(int word, int calcmode)
{
    const QString name = backup::wordLabel(word, calcmode);
    if (word < frame::kGeneralWords) {
        const QString caption = panelCaption(parameterControl(word));
        return caption.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(caption, name);
    }
    const QString position = backup::wordName(word);
    // For a cell whose name depends on the mode, the position is added. section(' ', 2) drops the
    // first two words, so a position \"row 3 w2\" leaves \"w2\" and the label reads \"row 3 Y
    // [w2]\".
    if (name != position)
        return name + QStringLiteral("  [") + position.section(QLatin1Char(' '), 2) + QLatin1Char(']');
    return name;
}

// Qt::Window makes this a window of its own although it has a parent, which still owns and deletes
// it.
CompareWindow::CompareWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("COMPARE"));
    summary_ = new QLabel(this);
    summary_->setWordWrap(true);
    summary_->setAccessibleName(QStringLiteral("COMPARE SUMMARY"));
    QFont bold = summary_->font();
    bold.setBold(true);
    summary_->setFont(bold);

    // The columns stand in the order of the Column enum. No cell has an item before the first
    // show, which is why the queries below test for null.
    table_ = new QTableWidget(frame::kParaWords, 4, this);
    table_->setAccessibleName(QStringLiteral("COMPARE TABLE"));
    table_->setHorizontalHeaderLabels(
        {QStringLiteral("PARAMETER"), QStringLiteral("PANEL"), QStringLiteral("RAM"), QStringLiteral("EEPROM")});
    table_->verticalHeader()->setVisible(false);
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    table_->horizontalHeader()->setSectionResizeMode(kName, QHeaderView::Stretch);
    for (int c : {kPanel, kRam, kEeprom}) {
        table_->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Fixed);
        table_->setColumnWidth(c, 90);
    }
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The shading is done in show, by teach-table row: one such row takes six table rows, which
    // Qt's alternating colours would stripe.
    table_->setAlternatingRowColors(false);

    only_ = new QCheckBox(QStringLiteral("ONLY DIFFERENCES"), this);
    only_->setAccessibleName(QStringLiteral("ONLY DIFFERENCES"));
    again_ = new QPushButton(QStringLiteral("COMPARE AGAIN"), this);
    again_->setAccessibleName(QStringLiteral("COMPARE AGAIN"));
    close_ = new QPushButton(QStringLiteral("CLOSE"), this);
    close_->setAccessibleName(QStringLiteral("CLOSE"));
    for (QPushButton *b : {again_, close_})
        b->setMinimumSize(110, 30);
    auto *legend = new QLabel(QStringLiteral("Marked: the sensor holds another value than the panel."), this);
    legend->setEnabled(false);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(only_);
    buttons->addStretch(1);
    buttons->addWidget(again_);
    buttons->addWidget(close_);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(summary_);
    layout->addWidget(table_, 1);
    layout->addWidget(legend);
    layout->addLayout(buttons);

    connect(only_, &QCheckBox::toggled, this, &CompareWindow::setOnlyDifferences);
    // Runs the whole operation again, question included, and so also picks up what was changed on
    // the panel in the meantime.
    connect(again_, &QPushButton::clicked, this, [] { CompareWithSensor(); });
    // Closing only hides the window, as delete-on-close is not set; the filter box keeps its state
    // for the next comparison.
    connect(close_, &QPushButton::clicked, this, &QWidget::close);
    resize(560, 720);
}

// Hides QWidget::show() by its name, so the plain one has to be called with its class name below.
void CompareWindow::show(const backup::Image &panel, const backup::Image &ram,
                         const std::optional<backup::Image> &eeprom)
{
    // The panel's values as a read would return them, so that a maxcolno
    // above the table is not taken for a difference.
    const backup::Image shown = backup::asReadBack(panel);
    // Word 10 is the calculation mode. It is the panel's, so the teach-table labels follow the
    // panel even where the sensor holds another mode.
    const int mode = shown[10];
    int ramChanges = 0, eepromChanges = 0;
    for (int w = 0; w < frame::kParaWords; ++w) {
        const auto i = static_cast<size_t>(w);
        const QString name = CompareLabel(w, mode);
        const bool ramDiffers = ram[i] != shown[i];
        // Stays false for an EEPROM that was not read, so its column gets no marks and adds
        // nothing to the count.
        const bool eepromDiffers = eeprom && (*eeprom)[i] != shown[i];
        ramChanges += ramDiffers;
        eepromChanges += eepromDiffers;

        QTableWidgetItem *cells[4] = {
            item(name, false),
            item(QString::number(shown[i]), true),
            item(QString::number(ram[i]), true),
            item(eeprom ? QString::number((*eeprom)[i]) : QStringLiteral("not read"), true),
        };
        // Indexed by Column. The name's entry stands for the whole row and is the one the filter
        // and differingRows read; the panel's is always false because the others are measured
        // against it.
        const bool differs[4] = {ramDiffers || eepromDiffers, false, ramDiffers, eepromDiffers};
        for (int c = 0; c < 4; ++c) {
            QFont f = cells[c]->font();
            f.setBold(differs[c]);
            cells[c]->setFont(f);
            // Six words make one teach-table row: offsets 0 to 5 give 0 and are shaded, 6 to 11
            // give 1 and are not, 12 to 17 give 2 and are shaded again. General parameters stay
            // white.
            const bool shaded = w >= frame::kGeneralWords && (w - frame::kGeneralWords) / 6 % 2 == 0;
            // The name of a differing row is only set in bold; the red is left to the cells that
            // hold the other value.
            cells[c]->setBackground(QColor(QRgb(c != kName && differs[c] ? kDiffers
                                                : shaded                 ? kAgreesShaded
                                                                         : kAgrees)));
            cells[c]->setData(Qt::UserRole, differs[c]);
            if (!eeprom && c == kEeprom)
                cells[c]->setForeground(QColor(Qt::gray));
            // The table takes ownership and deletes the item that was there, so repeated
            // comparisons do not pile up items.
            table_->setItem(w, c, cells[c]);
        }
    }
    // Gives \"1 value\" for 1 and the plural otherwise, \"0 values\" included, which appears when
    // only one of the two memories differs.
    const auto values = [](int n) { return n == 1 ? QStringLiteral("1 value") : QStringLiteral("%1 values").arg(n); };
    if (!eeprom)
        summary_->setText(ramChanges == 0 ? QStringLiteral("The panel and the RAM agree. The EEPROM was not read.")
                                          : QStringLiteral("Send to RAM would change %1 in the RAM. The EEPROM was "
                                                           "not read.")
                                                .arg(values(ramChanges)));
    else if (ramChanges == 0 && eepromChanges == 0)
        summary_->setText(
            QStringLiteral("The panel, the RAM and the EEPROM agree: Send to EEPROM would change nothing."));
    else
        summary_->setText(QStringLiteral("Send to EEPROM would change %1 in the EEPROM and %2 in the RAM.")
                              .arg(values(eepromChanges), values(ramChanges)));
    // The marks are new but the box has not been toggled, so the filter must be applied by hand;
    // otherwise a row hidden last time would stay hidden even if it differs now.
    setOnlyDifferences(only_->isChecked());
    table_->setCurrentItem(nullptr);
    QWidget::show();
    raise();
    activateWindow();
}

void CompareWindow::setOnlyDifferences(bool on)
{
    for (int w = 0; w < table_->rowCount(); ++w) {
        const QTableWidgetItem *name = table_->item(w, kName);
        // With `on` false each row is shown again; with it true only a row whose name item exists
        // and is unmarked disappears.
        table_->setRowHidden(w, on && name && !name->data(Qt::UserRole).toBool());
    }
}

QString CompareWindow::summary() const
{
    return summary_->text();
}

int CompareWindow::differingRows() const
{
    int n = 0;
    // Counts rows, hidden ones included: a word that differs in both RAM and EEPROM counts once
    // here but in both numbers of the summary.
    for (int w = 0; w < table_->rowCount(); ++w)
        n += table_->item(w, kName) && table_->item(w, kName)->data(Qt::UserRole).toBool();
    return n;
}

bool CompareWindow::marked(int word, Column column) const
{
    // The item is null before the first show and for a word outside the table; both count as
    // unmarked.
    const QTableWidgetItem *i = table_->item(word, column);
    return i && i->data(Qt::UserRole).toBool();
}

QString CompareWindow::cell(int word, Column column) const
{
    const QTableWidgetItem *i = table_->item(word, column);
    return i ? i->text() : QString();
}

void CompareWithSensor()
{
    // The link is taken before the question: whatever the question's own
    // event loop delivers finds it busy.
    LinkUse use;
    if (!use)
        return;
    // Any answer but 1 still compares, with the RAM only; the question offers no way to cancel.
    const bool eeprom = ConfirmPopup(QStringLiteral("ATTENTION!"), QLatin1String(kCompareEepromQuestion)) == 1;
    // Taken after the answer and before the sensor is read, so it is the panel as it stands when
    // the reading starts.
    const backup::Image panel = panelImage();
    backup::Image ram{}, stored{};
    sensorconfig::Outcome outcome;
    if (eeprom)
        outcome = sensorconfig::ReadRamAndEeprom(ram, stored);
    else
        outcome.ok = sensorconfig::ReadRam(ram);
    // A close stopped it: the window is going, and the close says itself
    // what it could not put back.
    if (restore::Closing())
        return;
    // A failed read opens no window and leaves one that is already open with its earlier values.
    // The second message comes only if the RAM was left with, or may hold, the EEPROM's
    // configuration; `loaded` tells which of the two texts fits.
    if (!outcome.ok) {
        SetPopupTimeout();
        if (outcome.ramHoldsEeprom)
            MessagePopup(QStringLiteral("ATTENTION!"),
                         QLatin1String(outcome.loaded ? kCompareRamHoldsEeprom : kCompareRamMayHoldEeprom));
        return;
    }
    if (!theWindow())
        theWindow() = new CompareWindow(GetPanel(mainpanel));
    // `stored` is all zeros when the EEPROM was not read; passing nullopt keeps those zeros from
    // being shown and marked as its contents.
    theWindow()->show(panel, ram, eeprom ? std::optional<backup::Image>(stored) : std::nullopt);
}

CompareWindow *compareWindow()
{
    return theWindow();
}
