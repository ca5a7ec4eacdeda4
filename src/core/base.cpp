/*
 * Settles which directory holds the configuration files, keeps it with the file paths in one
 * shared ProgramFiles, and provides the clock and the pauses. The paths are empty until
 * SetProgramFiles() has run, and a directory given to UseProgramDirectory() reaches them only
 * through a SetProgramFiles() after it.
 */
#include "core/base.h"

#include "core/deadline.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>

ProgramFiles &Program()
{
    static ProgramFiles files;
    return files;
}

static QString &directoryOverride()
{
    static QString dir;
    return dir;
}

void UseProgramDirectory(const QString &dir)
{
    directoryOverride() = dir;
}

QString JoinPath(const QString &dir, const QString &file)
{
    return QDir::toNativeSeparators(dir + QLatin1Char('/') + file);
}

QString ProgramDirectory()
{
    // The override wins without a check that it exists or can be written.
    if (!directoryOverride().isEmpty())
        return QDir::toNativeSeparators(directoryOverride());
    const QString dir = QCoreApplication::applicationDirPath();
    if (QFileInfo(dir).isWritable())
        return QDir::toNativeSeparators(dir);
    // An installed program cannot write beside itself; keep the operator's
    // settings where they survive.
    const QString user = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir().mkpath(user);
    return QDir::toNativeSeparators(user);
}

void SetProgramFiles()
{
    ProgramFiles &p = Program();
    p.dir = ProgramDirectory();
    p.ipComboBox = JoinPath(p.dir, QStringLiteral("IPComboBox.cfg"));
    p.conSettings = JoinPath(p.dir, QStringLiteral("ComSettings.cfg"));
    p.colorArrayStartup = JoinPath(p.dir, QString::fromLatin1(kStartupFileName));
}

// The lambda starts the timer as part of the one initialisation, so the count begins at the first
// call of Timer().
static QElapsedTimer &programClock()
{
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t;
}

double Timer()
{
    return static_cast<double>(programClock().nsecsElapsed()) * 1e-9;
}

void Delay(double seconds)
{
    SleepPrecisely(seconds);
}

void ProcessSystemEvents()
{
    QCoreApplication::processEvents();
}
