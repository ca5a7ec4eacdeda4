#include "ui/usersettings.h"

#include "core/inputfile.h"
#include "ui/toolkit.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

QString UserSettingsFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("VANTOR-Scope.conf"));
}

QVariant UserSetting(const char *key, const QVariant &fallback)
{
    // QSettings opens the file itself; a named pipe in its place would hold
    // the start for ever, so only a regular file is read.
    if (!notRegularFileReason(UserSettingsFile()).isEmpty())
        return fallback;
    return QSettings(UserSettingsFile(), QSettings::IniFormat).value(QLatin1String(key), fallback);
}

void SaveUserSettings(const std::vector<std::pair<const char *, QVariant>> &values)
{
    // QSettings would rename its file over whatever stands in its place.
    bool saved = notRegularFileReason(UserSettingsFile()).isEmpty();
    if (saved) {
        QSettings settings(UserSettingsFile(), QSettings::IniFormat);
        for (const auto &[key, value] : values)
            settings.setValue(QLatin1String(key), value);
        settings.sync();
        saved = settings.status() == QSettings::NoError;
    }
    if (!saved)
        MessagePopup(QStringLiteral("ATTENTION!"),
                     QStringLiteral("The setting could not be saved to\n%1\n\nIt holds until the program ends.")
                         .arg(UserSettingsFile()));
}
