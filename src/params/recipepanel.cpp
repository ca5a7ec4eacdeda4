/*
 * Keeps the recipe list of the parameter panel in step with a folder, and moves whole
 * configurations between the panels and the recipe files in it. Saving takes an image of the
 * panels, wraps it as a backup and writes it under a checked name. Loading checks the file, asks
 * about values not sent, and then goes through sensor.pp and the variables onto the panels. Both
 * start from the selected list entry, so the list has to tell real recipes from its placeholder
 * line.
 */
#include "params/recipepanel.h"

#include "core/image.h"
#include "core/paramformat.h"
#include "core/recipes.h"
#include "core/scan.h"
#include "core/sensor.h"
#include "params/binding.h"
#include "params/modes.h"
#include "params/unsentloss.h"
#include "params/unsentmarks.h"
#include "ui/linkbar.h"
#include "ui/panels.h"
#include "ui/toolkit.h"
#include "ui/widgets.h"

#include "ui_para_panel.h"

#include <QDateTime>
#include <QListWidget>
#include <QPointer>

#include <algorithm>

namespace
{

const QString kAttention = QStringLiteral("ATTENTION!");

struct Folder {
    QString folder; // empty: the per-user one
};

// One setting for the whole program, created on first use, so it can be set before any panel
// exists.
Folder &folderSetting()
{
    static Folder f;
    return f;
}

// The line an empty list shows instead of recipes; it cannot be chosen.
constexpr int kPlaceholderRole = Qt::UserRole + 1;

// A null item is no recipe. An ordinary entry has no data under kPlaceholderRole, and an invalid
// QVariant reads as false.
bool isRecipe(const QListWidgetItem *item)
{
    return item && !item->data(kPlaceholderRole).toBool();
}

QString chosenRecipe()
{
    const QListWidgetItem *item = paraUi().ListRecipes->currentItem();
    // The current item alone is not enough: a list can have a current item that is not selected,
    // and LOAD must not act on that one.
    return isRecipe(item) && item->isSelected() ? item->text() : QString();
}

// A name that is not in the list leaves the selection as it is.
void choose(const QString &name)
{
    QListWidget *list = paraUi().ListRecipes;
    const auto found = list->findItems(name, Qt::MatchExactly);
    if (!found.isEmpty())
        list->setCurrentItem(found.first());
}

// Takes the values from the panels as they stand, edits not sent included. The factors come from
// the sensor's variables instead.
backup::Backup panelBackup(const QString &name)
{
    Sensor &sensor = CurrentSensor();
    backup::Backup b;
    b.notes << QStringLiteral("recipe %1, saved by vantor-scope from the parameter panel %2")
                   .arg(name, QDateTime::currentDateTime().toString(Qt::ISODate));
    const SensorLink &link = sensor.link();
    // The version line goes in only if the sensor's reply passes the check; otherwise b.version
    // keeps its default.
    if (versionReplyProblem(link.version, frame::kBytes).isEmpty())
        b.version = versionLine(link.version, frame::kBytes);
    // What Send would write, into the RAM and kept in the EEPROM alike: a
    // recipe is one configuration.
    b.ram = PanelImage();
    b.eeprom = b.ram;
    b.factors = {sensor.cfrot, sensor.cfgruen, sensor.cfblau};
    return b;
}

int CBF_ButtonSaveRecipe(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        SaveAsRecipe();
    return 0;
}

int CBF_ButtonLoadRecipe(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        LoadRecipe();
    return 0;
}

int CBF_ListRecipes(int, int, int event, void *, int, int)
{
    if (event == EVENT_LEFT_DOUBLE_CLICK)
        LoadRecipe();
    return 0;
}

} // namespace

void RegisterRecipeCallbacks()
{
    static const CallbackEntry entries[] = {
        {"ButtonSaveRecipe", CBF_ButtonSaveRecipe},
        {"ButtonLoadRecipe", CBF_ButtonLoadRecipe},
        {"ListRecipes", CBF_ListRecipes},
    };
    RegisterCallbacks(entries);
}

void SetRecipeFolder(const QString &folder)
{
    folderSetting().folder = folder;
    RefreshRecipeList();
}

QString RecipeFolder()
{
    return folderSetting().folder.isEmpty() ? recipes::defaultFolder() : folderSetting().folder;
}

void InitRecipes()
{
    QListWidget *list = paraUi().ListRecipes;
    onEveryShow(list, [] { RefreshRecipeList(); });
    RefreshRecipeList();
}

void RefreshRecipeList()
{
    // Without a panel there is no list to fill. SetRecipeFolder may therefore run early:
    // InitRecipes fills the list later from the folder set by then.
    if (!GetPanel(Panels().parapanel))
        return;
    QListWidget *list = paraUi().ListRecipes;
    // Read before clear(), which drops the selection; it is put back below if the recipe is still
    // listed.
    const QString kept = chosenRecipe();
    const QStringList names = recipes::list(RecipeFolder());
    // Rebuilds only on a difference, so an unchanged list is left alone when the panel is shown
    // again. RecipesListed skips the placeholder, so an empty folder compares equal at once; the
    // count of 0 catches the first fill, when the placeholder is still to be added.
    if (RecipesListed() != names || (names.isEmpty() && list->count() == 0)) {
        list->clear();
        list->addItems(names);
        if (names.isEmpty()) {
            auto *none = new QListWidgetItem(QStringLiteral("No recipes yet"), list);
            none->setData(kPlaceholderRole, true);
            none->setFlags(Qt::NoItemFlags);
            QFont italic = list->font();
            italic.setItalic(true);
            none->setFont(italic);
        }
    }
    if (!kept.isEmpty())
        choose(kept);
    list->setAccessibleDescription(names.isEmpty() ? QStringLiteral("no recipes in %1").arg(RecipeFolder())
                                                   : QStringLiteral("%1 recipes").arg(names.size()));
    list->setToolTip(RecipeFolder());
}

QStringList RecipesListed()
{
    QStringList names;
    QListWidget *list = paraUi().ListRecipes;
    for (int i = 0; i < list->count(); ++i)
        if (isRecipe(list->item(i)))
            names << list->item(i)->text();
    return names;
}

void SaveAsRecipe()
{
    const QString folder = RecipeFolder();
    QString name = chosenRecipe();
    if (!PromptPopup(QStringLiteral("SAVE AS RECIPE"),
                     QStringLiteral("Name of the recipe for the values of the panels\n(letters, digits, spaces, "
                                    "'-', '_' and '.'):"),
                     &name))
        return;
    // Trimmed before the checks, so " A " is checked, compared with the existing recipes and saved
    // as "A".
    name = name.trimmed();
    if (const QString problem = recipes::nameProblem(name); !problem.isEmpty()) {
        ShowNote(QStringLiteral("Recipe not saved: %1").arg(problem));
        MessagePopup(kAttention,
                     QStringLiteral("The recipe was not saved:\n%1.\n\nA name has letters, digits, spaces, '-', '_' "
                                    "and '.', does not start with '.' or a space and has at most 64 characters.")
                         .arg(problem));
        return;
    }
    if (recipes::list(folder).contains(name) &&
        !ConfirmPopup(QStringLiteral("CONFIRM!"),
                      QStringLiteral("A recipe named \"%1\" exists already.\n\nReplace it with the values of the "
                                     "panel?")
                          .arg(name)))
        return;
    QString error;
    if (!recipes::save(folder, name, panelBackup(name), &error)) {
        ShowNote(QStringLiteral("Recipe not saved: %1: %2").arg(name, error));
        MessagePopup(kAttention, QStringLiteral("The recipe \"%1\" could not be saved:\n%2\n\n%3\n\nA recipe of that "
                                                "name keeps its earlier content.")
                                     .arg(name, recipes::fileOf(folder, name), error));
        return;
    }
    // Saved, the values are not lost when the panel is read over.
    NoteUnsentSavedToFile();
    // The list has to be refreshed first, because choose() finds only names that are already in
    // it.
    RefreshRecipeList();
    choose(name);
    ShowNote(QStringLiteral("Recipe saved: %1").arg(name));
}

void LoadRecipe()
{
    const QString folder = RecipeFolder();
    const QString name = chosenRecipe();
    if (name.isEmpty()) {
        MessagePopup(QStringLiteral("INFO!"), QStringLiteral("Choose a recipe in the list, then press LOAD."));
        return;
    }
    const auto refuse = [&](const QString &reason) {
        ShowNote(QStringLiteral("Recipe not loaded: %1: %2").arg(name, reason));
        MessagePopup(kAttention,
                     QStringLiteral("The recipe \"%1\" was not loaded:\n%2\n\n%3\n\nThe parameters are unchanged.")
                         .arg(name, recipes::fileOf(folder, name), reason));
    };
    QString error;
    const auto b = recipes::load(folder, name, &error);
    if (!b)
        return refuse(error);
    // Checks the RAM section, the one that is put onto the panels; nothing has been copied up to
    // here.
    if (const auto bad = checkParameterImage(b->ram.data()))
        return refuse(QStringLiteral("[ram] %1").arg(bad->reason));
    // Asked after the file has passed, so the operator is not made to give up values for a recipe
    // that cannot be loaded.
    if (!MayLoseUnsent(QStringLiteral("LOAD puts the recipe \"%1\" onto the panels.").arg(name)))
        return;
    Sensor &sensor = CurrentSensor();
    std::copy(b->ram.begin(), b->ram.end(), sensor.pp);
    CopyFileParatoVars();
    ShowReadParameters();
    sensor.variablesSource = recipes::fileOf(folder, name);
    // The sensor was not written: what differs from it is marked as not
    // sent, and Send writes it.
    RefreshUnsentMarks();
    // UnsentChangeCount returns the number stored by the last refresh, hence the direct call above
    // instead of waiting for the scheduled one. A count of 0 means equality only if something of
    // the sensor's content is known, which anyKnown checks.
    const bool same = ConfirmedSensor().anyKnown() && UnsentChangeCount() == 0;
    ShowNote(QStringLiteral("Recipe loaded: %1; %2")
                 .arg(name, same ? QStringLiteral("the sensor holds these values already")
                                 : QStringLiteral("Send writes it to the sensor")));
}
