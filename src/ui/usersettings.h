// The per-user settings the panels keep between runs (VANTOR-Scope.conf in
// the configuration directory): the reconnect switch, the recorder's new
// file setting. Only a regular file is read or replaced.
#pragma once

#include <QString>
#include <QVariant>

#include <utility>
#include <vector>

QString UserSettingsFile();

// The value of `key`, or `fallback` when the file or the key is not there.
QVariant UserSetting(const char *key, const QVariant &fallback);

// Writes the values; when they cannot be kept, the operator is told that
// they hold until the program ends.
void SaveUserSettings(const std::vector<std::pair<const char *, QVariant>> &values);
