// COMPARE on the parameter panel: every parameter and teach-table cell as
// the panel has it (what Send would write), as the sensor's RAM holds it
// and as its EEPROM holds it, side by side with the differences marked, so
// that the operator sees what Send to EEPROM would change. The sensor is
// read and left as it was; the EEPROM only after the operator agreed,
// since reading it puts it into the RAM for a moment.
#pragma once

#include "core/backupfile.h"

#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

// The question asked before the EEPROM is read, and what is said when the
// RAM could not be put back: after a load the sensor echoed, and after one
// whose echo never came.
extern const char *const kCompareEepromQuestion;
extern const char *const kCompareRamHoldsEeprom;
extern const char *const kCompareRamMayHoldEeprom;

// A word's name in the table: a general parameter by the panel's caption
// and its variable name ("OUTMODE (outmode)"), a teach-table cell by its
// column in `calcmode` and its position ("row 3 Y  [w2]").
QString CompareLabel(int word, int calcmode);

class CompareWindow : public QWidget
{
    Q_OBJECT
  public:
    enum Column { kName, kPanel, kRam, kEeprom };

    explicit CompareWindow(QWidget *parent = nullptr);

    // The three configurations; the EEPROM's may be missing (not read).
    void show(const backup::Image &panel, const backup::Image &ram, const std::optional<backup::Image> &eeprom);
    // Shows only the rows where the sensor differs from the panel.
    void setOnlyDifferences(bool on);

    QTableWidget *table() const { return table_; }
    QString summary() const;
    // Rows with a cell marked as differing from the panel.
    int differingRows() const;
    // Whether the cell of `column` in the row of image word `word` is marked.
    bool marked(int word, Column column) const;
    QString cell(int word, Column column) const;
    QPushButton *againButton() const { return again_; }
    QCheckBox *onlyDifferencesBox() const { return only_; }

  private:
    QLabel *summary_;
    QTableWidget *table_;
    QCheckBox *only_;
    QPushButton *again_, *close_;
};

// The operation behind COMPARE: asks whether to read the EEPROM, reads the
// sensor with the transfer controls dimmed and shows the window. Does
// nothing while a transfer or another exchange owns the link.
void CompareWithSensor();
// The window; null until COMPARE first showed it.
CompareWindow *compareWindow();
