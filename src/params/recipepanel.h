// RECIPES on the parameter panel: the recipes of the per-user folder
// (core/recipes.h) in a list, the panel's values saved as one under a
// name, and one loaded onto the panels, where what differs from the sensor
// is marked as not sent until Send writes it. Nothing here talks to the
// sensor.
#pragma once

#include <QString>
#include <QStringList>

// The folder the list shows and SAVE AS RECIPE writes into: the per-user
// one unless set (empty: the per-user one again).
void SetRecipeFolder(const QString &folder);
QString RecipeFolder();

// The callbacks of the list and its two buttons.
void RegisterRecipeCallbacks();
// Fills the list now and whenever the panel comes into view (recipes may
// come from elsewhere: a copy, a checkout of the folder).
void InitRecipes();
void RefreshRecipeList();
QStringList RecipesListed();

// SAVE AS RECIPE: asks for a name (the one chosen in the list to start
// with), asks before replacing a recipe of that name, writes the panel's
// values, the factors and the sensor's version text.
void SaveAsRecipe();
// LOAD: the recipe chosen in the list onto the panels (its RAM section),
// after asking when values not sent would be lost. A recipe that cannot be
// read, or whose values the panel cannot show, changes nothing.
void LoadRecipe();
