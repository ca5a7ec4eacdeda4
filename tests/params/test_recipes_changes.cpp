// RECIPES on the parameter panel and the change log of the program's
// writes, on the real window and a simulated sensor: a recipe saved under
// a name asked for in a real dialog, loaded onto the panels as values not
// sent, and written by Send with a record of what it changed; the CHANGES
// view of the event log shows the records as the command-line log does.
#include "program_fixture.h"
#include "real_popups.h"
#include "sensor_images.h"

#include "core/changelog.h"
#include "core/changerecord.h"
#include "core/recipes.h"
#include "core/sensor.h"
#include "params/recipepanel.h"
#include "params/unsentmarks.h"
#include "ui/changejournal.h"
#include "ui/changesview.h"
#include "ui/linkbar.h"
#include "ui_main_panel.h"
#include "ui_para_panel.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

namespace
{

// Works the recipe buttons, Get and Send of the parameter panel against a simulated sensor on a
// local TCP port. The tests compare the values on the panel, the simulator's RAM and the records
// in a change log kept in a temporary directory. SetUp loads the simulator with image(0) and
// fetches it, so each test starts with panel and sensor in agreement and nothing unsent. Dialogs
// are answered from the toolkit::script queues, except where RealPopups and NameDialogAnswer are
// in scope and dialogs are worked by keyboard. Answers have to be prepared before the button is
// pressed.
class RecipesAndChanges : public ProgramTest
{
  protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // Log and recipe folder both lie in this directory, so there is no point in going on
        // without it.
        ASSERT_TRUE(dir.isValid());
        changejournal::setFile(logFile());
        SetRecipeFolder(folder());
        ASSERT_TRUE(sensor.listenTcp());
        connectTcp(sensor);
        ShowLinkState(eventlog::LinkState::Connected, QStringLiteral("VANTOR-SIM"));
        // Has to precede the Get below: these words become the panel's values and the old values
        // that later records are checked against.
        sensor.ram() = image(0);
        QTest::mouseClick(mainUi().SelectRAM, Qt::LeftButton);
        press(mainUi().ButtonGet);
        ASSERT_EQ(CurrentLink().comecho, 1);
        ASSERT_EQ(UnsentChangeCount(), 0);
        ShowChildPanel(NAV_PARA);
    }
    void TearDown() override
    {
        // Both paths are let go here because TearDown runs before the fixture's members are
        // destroyed, and with them the directory the paths point into.
        changejournal::setFile({});
        SetRecipeFolder({});
        ProgramTest::TearDown();
    }
    // Several rounds of event handling let work that the click queued, and work queued by that in
    // turn, finish before the caller checks results.
    static void press(QWidget *button)
    {
        QTest::mouseClick(button, Qt::LeftButton);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    QString folder() const { return dir.filePath(QStringLiteral("recipes")); }
    QString logFile() const { return dir.filePath(QStringLiteral("changes.sqlite")); }
    // Opens the log file anew on each call, so it sees what was stored and not what the program
    // holds in memory. A failed read fails the test and yields an empty list.
    QList<changelog::Record> records() const
    {
        changelog::ChangeLog log(logFile());
        QString warning;
        const auto r = log.records({}, &warning);
        EXPECT_TRUE(r) << warning.toStdString();
        return r.value_or(QList<changelog::Record>{});
    }
    static void chooseRecipe(const QString &name)
    {
        // Tests put recipe files into the folder behind the panel's back, so the list is refreshed
        // before it is searched.
        RefreshRecipeList();
        const auto found = paraUi().ListRecipes->findItems(name, Qt::MatchExactly);
        // In a helper ASSERT leaves only the helper; the test that called it goes on with the
        // failure recorded.
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        paraUi().ListRecipes->setCurrentItem(found.first());
    }
    static backup::Backup recipeOf(const sim::Image &ram)
    {
        backup::Backup b;
        std::copy(ram.begin(), ram.end(), b.ram.begin());
        // RAM and EEPROM are given the same words, so a recipe made here has just one set of
        // values.
        b.eeprom = b.ram;
        b.factors = {1024, 1024, 1024};
        return b;
    }

    QTemporaryDir dir;
    sim::Simulator sensor{23};
};

// Answers the name dialog as the operator would: what is in its field when
// it comes up is noted, then `type` replaces it and Return accepts.
class NameDialogAnswer
{
  public:
    explicit NameDialogAnswer(QString type) : type_(std::move(type))
    {
        // The dialog blocks press() in its own event loop, so the answer has to come from a timer
        // that this loop keeps running. The object must therefore exist before the button is
        // pressed.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            if (!box || box->property("answeredByTest").toBool())
                return;
            // The timer goes on ticking every 20 ms while the same box may still be up; the mark
            // keeps it from being answered twice.
            box->setProperty("answeredByTest", true);
            auto *field = box->findChild<QLineEdit *>();
            ASSERT_NE(field, nullptr);
            title = box->windowTitle();
            label = box->labelText();
            startedWith = field->text();
            accessibleName = QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name);
            // Noted while the dialog is open, to show that the link is not held while the operator
            // types.
            linkBusy = CurrentLink().busy();
            // With the proposed text selected, the first key typed replaces it instead of adding
            // to it.
            field->selectAll();
            QTest::keyClicks(field, type_);
            QTest::keyClick(field, Qt::Key_Return);
            ++answered;
        });
        timer_.start(20);
    }
    QString title, label, startedWith, accessibleName;
    bool linkBusy = false;
    int answered = 0;

  private:
    QString type_;
    // Destroyed with the object, so the lambda, which captures this, cannot run later and
    // answering ends with the scope.
    QTimer timer_;
};

TEST_F(RecipesAndChanges, SaveAsRecipeAsksForTheNameInARealDialogAndAsksBeforeReplacing)
{
    const QString name = QStringLiteral("line 3 blue");
    // Taken before the save, so that the file is compared with what the panel showed at the time.
    const unsent::Image panel = PanelImage();
    {
        RealPopups popups;
        NameDialogAnswer answer(name);
        press(paraUi().ButtonSaveRecipe);
        EXPECT_EQ(answer.answered, 1);
        EXPECT_EQ(answer.title, QStringLiteral("SAVE AS RECIPE"));
        EXPECT_EQ(answer.startedWith, QString()) << "no recipe chosen to start from";
        EXPECT_FALSE(answer.accessibleName.isEmpty());
        EXPECT_FALSE(answer.linkBusy);
        EXPECT_TRUE(popups.seen().isEmpty()) << "a new name is saved without a question";
    }
    EXPECT_EQ(RecipesListed(), QStringList{name});
    EXPECT_EQ(paraUi().ListRecipes->currentItem()->text(), name);
    QString error;
    auto saved = recipes::load(folder(), name, &error);
    ASSERT_TRUE(saved) << error.toStdString();
    EXPECT_EQ(saved->ram, panel);
    EXPECT_EQ(NoteShown(), QStringLiteral("Recipe saved: %1").arg(name));

    // The same name again: asked, and "No" keeps the recipe as it was.
    paraUi().SlidePower->setValue(paraUi().SlidePower->value() + 30);
    // The lambda closes the file again on return, before the next save touches it.
    const QByteArray before = [&] {
        QFile f(recipes::fileOf(folder(), name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }();
    {
        RealPopups popups({QStringLiteral("&No")});
        NameDialogAnswer answer(name);
        press(paraUi().ButtonSaveRecipe);
        // The first save left the new recipe selected, so its name is now proposed.
        EXPECT_EQ(answer.startedWith, name) << "the recipe chosen in the list";
        ASSERT_EQ(popups.seen().size(), 1);
        EXPECT_EQ(popups.seen()[0].title, QStringLiteral("CONFIRM!"));
        EXPECT_TRUE(popups.seen()[0].text.contains(QStringLiteral("\"line 3 blue\" exists already")));
    }
    QFile kept(recipes::fileOf(folder(), name));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), before);

    // "Yes" replaces it with the panel's values.
    {
        RealPopups popups({QStringLiteral("&Yes")});
        NameDialogAnswer answer(name);
        press(paraUi().ButtonSaveRecipe);
        EXPECT_EQ(popups.seen().size(), 1);
    }
    saved = recipes::load(folder(), name, &error);
    ASSERT_TRUE(saved);
    // Word 0 of the image is power, the value changed above.
    EXPECT_EQ(saved->ram[0], paraUi().SlidePower->value());
}

TEST_F(RecipesAndChanges, ABadNameOrAFailedSaveIsToldAndSavesNothing)
{
    // A path leading out of the folder, a name beginning with a dot and one of 65 characters.
    const QStringList bads = {QStringLiteral("../outside"), QStringLiteral(".hidden"), QString(65, QLatin1Char('x'))};
    for (const QString &bad : bads) {
        SCOPED_TRACE(bad.toStdString());
        toolkit::script::reset();
        toolkit::script::textAnswers().push_back(bad);
        press(paraUi().ButtonSaveRecipe);
        // The name dialog itself is entry 0, the refusal entry 1.
        ASSERT_EQ(toolkit::script::shown().size(), 2u);
        EXPECT_EQ(toolkit::script::shown()[1].title, QStringLiteral("ATTENTION!"));
        EXPECT_TRUE(toolkit::script::shown()[1].text.startsWith(QStringLiteral("The recipe was not saved:\n")));
        EXPECT_TRUE(recipes::list(folder()).isEmpty());
        // This is where "../outside" would have landed, one level above the recipe folder.
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("outside.backup"))));
    }

    // A folder that cannot be made: a plain file stands where it would go.
    QFile blocker(folder());
    // Opening creates an empty file where the folder should be. It would fail on a directory, so
    // it also shows that the refused names above did not create the folder.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    toolkit::script::reset();
    toolkit::script::textAnswers().push_back(QStringLiteral("night shift"));
    press(paraUi().ButtonSaveRecipe);
    ASSERT_EQ(toolkit::script::shown().size(), 2u);
    EXPECT_TRUE(
        toolkit::script::shown()[1].text.startsWith(QStringLiteral("The recipe \"night shift\" could not be saved")))
        << toolkit::script::shown()[1].text.toStdString();
    EXPECT_TRUE(NoteShown().startsWith(QStringLiteral("Recipe not saved: night shift: ")));

    // Cancelled: nothing at all.
    toolkit::script::reset();
    // An empty optional stands for Cancel, and the single entry expected below is the dialog
    // itself.
    toolkit::script::textAnswers().push_back(std::nullopt);
    press(paraUi().ButtonSaveRecipe);
    EXPECT_EQ(toolkit::script::shown().size(), 1u);
}

TEST_F(RecipesAndChanges, LoadMarksWhatDiffersAsNotSentAndSendWritesItWithARecord)
{
    const sim::Image recipe = image(1);
    QString error;
    // Saved straight to the folder, so the test depends on LOAD alone and not on the panel's own
    // save.
    ASSERT_TRUE(recipes::save(folder(), QStringLiteral("blue caps"), recipeOf(recipe), &error)) << error.toStdString();
    chooseRecipe(QStringLiteral("blue caps"));
    press(paraUi().ButtonLoadRecipe);
    EXPECT_EQ(paraUi().SlidePower->value(), recipe[0]);
    EXPECT_TRUE(MarkedUnsent(paraUi().SlidePower));
    EXPECT_TRUE(MarkedUnsent(paraUi().EditIntlim));
    EXPECT_GT(UnsentChangeCount(), 0);
    // The panel already shows image(1) while the simulator still holds image(0); only Send may
    // close that gap.
    EXPECT_EQ(sensor.ram(), image(0)) << "LOAD does not write the sensor";
    EXPECT_TRUE(records().isEmpty());
    EXPECT_TRUE(NoteShown().endsWith(QStringLiteral("Send writes it to the sensor")));

    press(mainUi().ButtonSend);
    EXPECT_EQ(sensor.ram(), recipe);
    EXPECT_EQ(UnsentChangeCount(), 0);

    const QList<changelog::Record> written = records();
    ASSERT_EQ(written.size(), 1);
    const changelog::Record &r = written[0];
    EXPECT_EQ(r.program, QStringLiteral("vantor-scope"));
    EXPECT_EQ(r.command, QStringLiteral("send"));
    EXPECT_EQ(r.memory, QStringLiteral("RAM"));
    // After a LOAD the record names the recipe's file as the source of the values.
    EXPECT_EQ(r.source, recipes::fileOf(folder(), QStringLiteral("blue caps")));
    EXPECT_EQ(r.sensorPlace, QStringLiteral("tcp:127.0.0.1:%1").arg(sensor.tcpPort()));
    EXPECT_EQ(r.outcome, QLatin1String(changelog::kWrittenEchoChecked));
    EXPECT_TRUE(r.time.isValid());
    EXPECT_FALSE(r.user.isEmpty());
    // Old values are what the Get confirmed: every word the recipe changes,
    // and no other.
    EXPECT_EQ(r.changes.size(), 3 + frame::kRows * (frame::kRowWords + 1))
        << "power, intlim, maxcolno, every row cell and every group";
    ASSERT_FALSE(r.changes.isEmpty());
    EXPECT_EQ(r.changes[0],
              (changelog::Change{QStringLiteral("power"), QString::number(image(0)[0]), QString::number(recipe[0])}));

    // Values the operator sets afterwards come from the panel; after a Get
    // as well.
    paraUi().EditHold->setValue(paraUi().EditHold->value() + 1);
    toolkit::script::confirmAnswers().push_back(1); // the edit not sent may go
    press(mainUi().ButtonGet);
    paraUi().EditHold->setValue(paraUi().EditHold->value() + 1);
    press(mainUi().ButtonSend);
    ASSERT_EQ(records().size(), 2);
    // The Get ended the tie to the recipe file, so the same panel now counts as the source.
    EXPECT_EQ(records()[1].source, QStringLiteral("panel"));
    EXPECT_EQ(records()[1].changes, (QList<changelog::Change>{{QStringLiteral("hold"), QString::number(recipe[4]),
                                                               QString::number(recipe[4] + 1)}}));
}

TEST_F(RecipesAndChanges, ARecipeThatCannotBeReadOrNoneChosenChangesNothing)
{
    QDir().mkpath(folder());
    QFile broken(recipes::fileOf(folder(), QStringLiteral("broken")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // A word where a number belongs, so reading the recipe fails.
    broken.write("[ram]\npower = lots\n");
    broken.close();
    const unsent::Image panel = PanelImage();

    paraUi().ListRecipes->clearSelection();
    press(paraUi().ButtonLoadRecipe);
    ASSERT_EQ(toolkit::script::shown().size(), 1u);
    EXPECT_EQ(toolkit::script::shown()[0].text, QStringLiteral("Choose a recipe in the list, then press LOAD."));

    // Clears the popup of the first half, so the count below covers only the broken recipe.
    toolkit::script::reset();
    chooseRecipe(QStringLiteral("broken"));
    press(paraUi().ButtonLoadRecipe);
    ASSERT_EQ(toolkit::script::shown().size(), 1u);
    EXPECT_TRUE(toolkit::script::shown()[0].text.contains(QStringLiteral("The parameters are unchanged.")));
    EXPECT_EQ(PanelImage(), panel);
}

TEST_F(RecipesAndChanges, AStoppedSendIsRecordedWhereItStopped)
{
    // One edit gives Send something to write.
    paraUi().EditHold->setValue(paraUi().EditHold->value() + 1);
    sim::Faults f;
    f.silenceAfter = 3; // the general parameters and rows 0 and 1
    sensor.setFaults(f);
    press(mainUi().ButtonSend);
    const QList<changelog::Record> written = records();
    // A Send that fails part way still leaves exactly one record.
    ASSERT_EQ(written.size(), 1);
    // Three answers cover the general parameters, row 0 and row 1, so row 2 is the first to get
    // none.
    EXPECT_EQ(written[0].outcome, QStringLiteral("stopped at row 2: TIMEOUT")) << written[0].outcome.toStdString();
}

TEST_F(RecipesAndChanges, AChangeLogThatCannotBeUsedIsAWarningAndTheSensorIsWrittenAllTheSame)
{
    // A directory where the database would be.
    QDir().mkpath(dir.filePath(QStringLiteral("in-the-way.sqlite")));
    changejournal::setFile(dir.filePath(QStringLiteral("in-the-way.sqlite")));
    // Drops what SetUp logged, so the count below covers only the two sends.
    EventLog().clear();
    for (int i = 1; i <= 2; ++i) {
        paraUi().EditHold->setValue(paraUi().EditHold->value() + 1);
        press(mainUi().ButtonSend);
        EXPECT_EQ(sensor.ram()[4], paraUi().EditHold->value());
    }
    const QString events = QString::fromUtf8(EventLog().text());
    // Two sends but one warning: the log's failure is not repeated for every write, while the
    // check inside the loop shows that both reached the sensor.
    EXPECT_EQ(events.count(QStringLiteral("Warning: change log")), 1) << events.toStdString();
    EXPECT_TRUE(events.contains(QStringLiteral("the sensor is written all the same")));
    EXPECT_TRUE(toolkit::script::shown().empty()) << "a warning, not a popup";
}

TEST_F(RecipesAndChanges, TheChangesViewShowsTheRecordsAsTheLogPrintsThemNewestLast)
{
    // Two records are needed for their order in the view to be tested.
    for (int i = 1; i <= 2; ++i) {
        paraUi().EditHold->setValue(paraUi().EditHold->value() + 1);
        press(mainUi().ButtonSend);
    }
    QTest::mouseClick(GetPanel(mainpanel)->findChild<QPushButton *>(QStringLiteral("ButtonEventLog")), Qt::LeftButton);
    auto *window = GetPanel(mainpanel)->findChild<QWidget *>(QStringLiteral("EventLogWindow"));
    ASSERT_NE(window, nullptr);
    auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("EventLogTabs"));
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("CHANGES"));
    tabs->setCurrentIndex(1);
    QCoreApplication::processEvents();

    QString expected;
    // The expected text is joined in the order the log returns its records, with the same toText,
    // so the view has to match in order and wording.
    for (const changelog::Record &r : records())
        expected += changelog::toText(r);
    EXPECT_EQ(ChangesShown(), expected);
    // The newest record comes last: its new value is what the panel shows now and its old value is
    // one less.
    EXPECT_TRUE(ChangesShown().endsWith(
        QStringLiteral("  hold: %1 -> %2\n").arg(paraUi().EditHold->value() - 1).arg(paraUi().EditHold->value())));
    auto *text = window->findChild<QPlainTextEdit *>(QStringLiteral("ChangesText"));
    ASSERT_NE(text, nullptr);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(text);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("CHANGES"));
    ASSERT_NE(iface->textInterface(), nullptr);
    // Reads the whole text as assistive technology would get it, not just the widget's own copy.
    EXPECT_EQ(iface->textInterface()->text(0, iface->textInterface()->characterCount()), expected);

    // A write while the view is up shows at once, at the end.
    paraUi().EditHold->setValue(paraUi().EditHold->value() + 1);
    press(mainUi().ButtonSend);
    // The tab is neither reopened nor refreshed by hand, so the write itself must have updated it.
    EXPECT_TRUE(ChangesShown().endsWith(changelog::toText(records().last())));
    window->close();
}

} // namespace
