/*
 * Keeps backups as named files in one folder, with the name as the key. nameProblem() decides
 * which names are allowed and fileOf() turns one into a path; list(), load() and save() apply the
 * same check, so they agree on what a recipe may be called. load() and save() put the reason for a
 * failure in *error, which must point to a string.
 */
#include "core/recipes.h"

#include "core/checkedsave.h"
#include "core/inputfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>

namespace recipes
{

namespace
{
const QString kSuffix = QStringLiteral(".backup");
constexpr int kMaxName = 64;
} // namespace

QString defaultFolder()
{
    // GenericDataLocation holds no application name, so the folder does not depend on what the
    // running program calls itself.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/VANTOR-Scope/recipes");
}

QString nameProblem(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("a recipe needs a name");
    if (name.size() > kMaxName)
        return QStringLiteral("a recipe's name has at most %1 characters").arg(kMaxName);
    // This also refuses ".."; path separators fall to the character check below.
    if (name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char(' ')))
        return QStringLiteral("a recipe's name does not start with '%1'").arg(name.at(0));
    for (const QChar c : name) {
        // isLetterOrNumber() alone would take letters of other scripts, hence the limit to ASCII:
        // "Box 4.b" passes, "a/b" is refused for its '/'.
        const bool ok = (c.unicode() < 128 && c.isLetterOrNumber()) || c == QLatin1Char(' ') || c == QLatin1Char('-') ||
                        c == QLatin1Char('_') || c == QLatin1Char('.');
        if (!ok)
            return QStringLiteral("a recipe's name holds letters, digits, space, '-', '_' and '.', not '%1'").arg(c);
    }
    return {};
}

// Joins without checking; load() and save() refuse a bad name before they come here.
QString fileOf(const QString &folder, const QString &name)
{
    return QDir(folder).filePath(name + kSuffix);
}

QStringList list(const QString &folder)
{
    QStringList names;
    const QDir dir(folder);
    for (const QFileInfo &info : dir.entryInfoList({QStringLiteral("*") + kSuffix}, QDir::Files | QDir::Readable)) {
        const QString name = info.fileName().chopped(kSuffix.size());
        // A file such as "a+b.backup" is left out, since load() would refuse its name.
        if (nameProblem(name).isEmpty())
            names << name;
    }
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    return names;
}

std::optional<backup::Backup> load(const QString &folder, const QString &name, QString *error)
{
    if (const QString problem = nameProblem(name); !problem.isEmpty()) {
        *error = problem;
        return std::nullopt;
    }
    const QString file = fileOf(folder, name);
    if (!QFileInfo::exists(file)) {
        *error = QStringLiteral("no recipe \"%1\" in %2").arg(name, folder);
        return std::nullopt;
    }
    QFile in;
    QString readError;
    if (!openInputFile(in, file, &readError)) {
        *error = readError;
        return std::nullopt;
    }
    const QByteArray bytes = in.readAll();
    // readAll() returns the bytes it got even when reading failed partway, so the error is asked
    // for before a cut-off text can reach the parser.
    if (in.error() != QFileDevice::NoError) {
        *error = QStringLiteral("%1: %2").arg(file, in.errorString());
        return std::nullopt;
    }
    LineFault fault;
    std::optional<backup::Backup> b = backup::parse(bytes, &fault);
    if (!b)
        *error = QStringLiteral("%1, line %2: %3").arg(file).arg(fault.line).arg(fault.reason);
    return b;
}

bool save(const QString &folder, const QString &name, const backup::Backup &b, QString *error)
{
    // Checked before mkpath(), so a refused name leaves no new folder behind.
    if (const QString problem = nameProblem(name); !problem.isEmpty()) {
        *error = problem;
        return false;
    }
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot make the recipe folder %1").arg(folder);
        return false;
    }
    QString saveError;
    if (!saveFileChecked(fileOf(folder, name), backup::write(b), &saveError)) {
        *error = QStringLiteral("%1: %2").arg(fileOf(folder, name), saveError);
        return false;
    }
    return true;
}

} // namespace recipes
