// Recipes: backup files with a name, kept in one folder, so that a product
// changeover is "apply this name" and a plant can keep the folder under
// version control. A recipe's file is NAME.backup; its content is a backup
// (core/backupfile.h). Qt Core only.
#pragma once

#include "core/backupfile.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace recipes
{

// The per-user recipe folder: $XDG_DATA_HOME/VANTOR-Scope/recipes.
QString defaultFolder();

// Why `name` cannot be a recipe's name; empty when it can. A name is what a
// person types and picks from a list, and it becomes a file name in the
// folder: letters, digits, space, '-', '_' and '.', not starting with '.'
// or a space, at most 64 characters. So no name reaches outside the
// folder or hides as a dot file.
QString nameProblem(const QString &name);

// The file of recipe `name` in `folder`.
QString fileOf(const QString &folder, const QString &name);

// The recipes in `folder`, sorted by name; empty when the folder is not
// there. Files whose name could not be a recipe's are left out.
QStringList list(const QString &folder);

// Recipe `name`, whole or refused: *error says why (no such recipe, a
// file that cannot be read, or the backup's line and reason).
std::optional<backup::Backup> load(const QString &folder, const QString &name, QString *error);

// Writes recipe `name` whole or not at all, making the folder when it is
// not there; false with *error when the name is refused or the write
// failed (the old recipe, if any, is then as it was).
bool save(const QString &folder, const QString &name, const backup::Backup &b, QString *error);

} // namespace recipes
