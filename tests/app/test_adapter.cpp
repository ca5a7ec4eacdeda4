// The callback adapter as the operator meets it on every panel: when an edit
// is a commit, when the wheel may turn a ring, what a table cell accepts,
// and a close that comes before the main loop runs.
#include "program_fixture.h"

#include "core/link.h"
#include "ui_interface_panel.h"
#include "ui_para_panel.h"
#include "ui_teachtable_panel.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

namespace
{

using Adapter = ProgramTest;

const std::vector<int> &allPanels()
{
    static const std::vector<int> handles = {mainpanel,      parapanel,   ttpanel,     datapanel,  tapanel,
                                             interfacepanel, grouppanel,  recpanel,    calibpanel, graphpanel,
                                             teachpanel,     colbigpanel, grpbigpanel, p3sidesview};
    return handles;
}

// The controls of all panels that the adapter bound to a callback or help.
template <class W> std::vector<W *> boundControls()
{
    std::vector<W *> found;
    for (int h : allPanels())
        for (W *w : GetPanel(h)->findChildren<W *>())
            if (IsBoundControl(w))
                found.push_back(w);
    return found;
}

// Counts the commits the adapter delivers, by callback name.
class CommitCounter
{
  public:
    CommitCounter()
    {
        toolkit::setEventObserver([this](const QString &name, int event) {
            if (event == EVENT_COMMIT)
                ++commits[name];
        });
    }
    ~CommitCounter() { toolkit::setEventObserver({}); }
    std::map<QString, int> commits;
};

// The callback a control reports to: its own name unless its form names one.
QString callbackOf(const QWidget *w)
{
    const QVariant named = w->property("callback");
    return named.isValid() ? named.toString() : w->objectName();
}

void focusIn(QWidget *w)
{
    QFocusEvent e(QEvent::FocusIn, Qt::MouseFocusReason);
    QWidget *target = w->focusProxy() ? w->focusProxy() : w;
    QApplication::sendEvent(target, &e);
}

void focusOut(QWidget *w)
{
    QFocusEvent e(QEvent::FocusOut, Qt::MouseFocusReason);
    QWidget *target = w->focusProxy() ? w->focusProxy() : w;
    QApplication::sendEvent(target, &e);
}

// Every editable number or text field, including the edit line of the
// server-address box: leaving it unchanged is no commit, a change confirmed
// with Return is exactly one, and the focus loss that follows (a popup
// taking the focus) adds none.
TEST_F(Adapter, AnEditCommitsOncePerChangeNeverOnFocusAlone)
{
    struct Field {
        QWidget *control;
        QString name;
        std::function<void()> change;
        QWidget *keys;
    };
    std::vector<Field> fields;
    for (QAbstractSpinBox *s : boundControls<QAbstractSpinBox>())
        if (!s->isReadOnly() && s->isEnabled())
            fields.push_back({s, callbackOf(s),
                              [s] {
                                  const QString was = s->text();
                                  s->stepBy(1);
                                  if (s->text() == was)
                                      s->stepBy(-1);
                              },
                              s});
    for (QLineEdit *l : boundControls<QLineEdit>())
        if (!l->isReadOnly())
            fields.push_back({l, callbackOf(l), [l] { l->setText(l->text() + QLatin1Char('7')); }, l});
    QComboBox *address = interfaceUi().StringIpAdress;
    fields.push_back({address, callbackOf(address),
                      [address] { address->setEditText(address->currentText() + QLatin1Char('7')); },
                      address->lineEdit()});
    ASSERT_GE(fields.size(), 10u);

    for (const Field &f : fields) {
        SCOPED_TRACE(f.name.toStdString());
        CommitCounter counter;
        focusIn(f.control);
        focusOut(f.control);
        EXPECT_EQ(counter.commits[f.name], 0) << "focus alone committed";

        focusIn(f.control);
        f.change();
        QTest::keyClick(f.keys, Qt::Key_Return);
        focusOut(f.control);
        EXPECT_EQ(counter.commits[f.name], 1) << "a confirmed change";
    }
}

// A ring whose commit sends to the sensor (the calculation mode) or stops a
// transfer: the wheel over it does nothing until it has the focus.
TEST_F(Adapter, TheWheelTurnsOnlyARingThatHasTheFocus)
{
    ShowChildPanel(NAV_PARA);
    QComboBox *ring = paraUi().Calcmode;
    ring->clearFocus();
    const int before = ring->currentIndex();
    CommitCounter counter;
    for (int notch : {-120, 120, -120}) {
        QWheelEvent wheel(QPointF(5, 5), ring->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, notch), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(ring, &wheel);
    }
    EXPECT_EQ(ring->currentIndex(), before);
    EXPECT_EQ(counter.commits["Calcmode"], 0);
    EXPECT_EQ(ring->focusPolicy(), Qt::StrongFocus);
}

// Every word cell of every table takes 0..65535 only, whether it held a
// value before or not; a colour-only cell has no editor at all.
TEST_F(Adapter, TableCellsTakeWordsOnlyAndColourCellsNoEdit)
{
    std::vector<QTableWidget *> tables;
    for (int h : allPanels())
        for (QTableWidget *t : GetPanel(h)->findChildren<QTableWidget *>())
            tables.push_back(t);
    ASSERT_GE(tables.size(), 3u);
    int wordColumns = 0, colourColumns = 0;
    for (QTableWidget *t : tables) {
        for (int column = 1; column <= t->columnCount(); ++column) {
            SCOPED_TRACE(t->objectName().toStdString() + " column " + std::to_string(column));
            delete t->takeItem(0, column - 1); // an empty cell
            const QModelIndex index = t->model()->index(0, column - 1);
            QWidget *editor = t->itemDelegate()->createEditor(t->viewport(), QStyleOptionViewItem(), index);
            const CellKind kind = TableColumnKind(t, column);
            if (kind == CellKind::Colour) {
                ++colourColumns;
                EXPECT_EQ(editor, nullptr);
                continue;
            }
            if (kind == CellKind::Text) {
                delete editor;
                continue;
            }
            ++wordColumns;
            auto *spin = qobject_cast<QSpinBox *>(editor);
            ASSERT_NE(spin, nullptr);
            EXPECT_EQ(spin->maximum(), 65535);
            EXPECT_EQ(spin->minimum(), 0);
            const std::pair<const char *, uint16_t> typedCases[] = {{"70000", 7000}, {"x12", 12}, {"-5", 5}};
            for (const auto &[typed, stored] : typedCases) {
                spin->clear();
                QTest::keyClicks(spin, QString::fromLatin1(typed));
                t->itemDelegate()->setModelData(spin, t->model(), index);
                EXPECT_EQ(GetTableCellVal(t, column, 1), stored) << typed;
            }
            delete editor;
        }
    }
    EXPECT_GT(wordColumns, 0);
    EXPECT_GE(colourColumns, 3); // teach table, groups, attributes
}

TEST_F(Adapter, ColourCellEditDoesNotStopATransfer)
{
    ShowChildPanel(NAV_TEACHTABLE);
    QTableWidget *table = ttUi().GridCtt;
    SetTableCellBgColor(table, 6, 1, 0xFF0000);
    CurrentLink().poll = 1;
    table->setCurrentCell(0, 5);
    table->editItem(table->item(0, 5));
    for (QWidget *editor : table->viewport()->findChildren<QWidget *>()) {
        if (!editor->isVisible())
            continue;
        ADD_FAILURE() << "an editor opened on the colour cell";
        QTest::keyClicks(editor, QStringLiteral("5"));
        QTest::keyClick(editor, Qt::Key_Return);
    }
    EXPECT_EQ(CurrentLink().poll, 1);
    EXPECT_EQ(GetTableCellBgColor(table, 6, 1), 0xFF0000);
    CurrentLink().poll = 0;
}

// The close arrives while the start-up connection attempt waits, before
// the main loop ever runs: the main loop must not start at all.
TEST_F(Adapter, AClosingDuringStartUpEndsTheProgram)
{
    QTimer::singleShot(20, [] { GetPanel(mainpanel)->close(); });
    PauseProcessingEvents(0.1); // what the connection attempt does
    ASSERT_TRUE(QuitRequested());
    bool guardFired = false;
    QTimer::singleShot(2000, [&guardFired] {
        guardFired = true;
        QuitUserInterface();
    });
    RunUserInterface();
    EXPECT_FALSE(guardFired) << "the main loop ran after the close";
}

} // namespace
