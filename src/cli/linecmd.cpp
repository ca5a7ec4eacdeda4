/*
 * Turns a command line for several sensors into one LineJob and runs it. RunLineCommand maps the
 * command or the recipe verb onto a LineCommand, refuses combinations that make no sense, loads
 * the file or recipe, checks its values and picks the function that keeps what is read; then it
 * hands the job to RunLineJob. The order matters: the item choice is parsed before the value check
 * that uses it, and the refusals, the file and the output folder come before RunLineJob, the call
 * that opens the sensors.
 */
#include "cli/linecmd.h"

#include "cli/linejobs.h"
#include "core/checkedsave.h"
#include "core/onlyitems.h"
#include "core/paramformat.h"
#include "core/recipes.h"
#include "core/sensorconfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace cli
{

namespace
{

Outcome usage(const QString &reason)
{
    return {2, reason + QStringLiteral(" (see vantor-cli --help)"), {}};
}

Outcome refused(int status, const QString &reason)
{
    return {status, reason, {}};
}

void warn(const QString &text)
{
    std::fprintf(stderr, "vantor-cli: warning: %s\n", qPrintable(text));
}

bool isSensorSide(const QString &s)
{
    return s == QLatin1String("ram") || s == QLatin1String("eeprom");
}

// A backup's values that their controls cannot show: refused unless
// --force, and only those that are written count.
std::optional<Outcome> outOfRange(const LineConfiguration &c, const LineArgs &a, const LineJob &job)
{
    if (!c.backup)
        return std::nullopt;
    for (const LineFault &bad : c.backup->outOfRange) {
        // Without --eeprom the file's EEPROM section is not sent, so a fault in it does not count.
        if (!a.eeprom && bad.reason.startsWith(QLatin1String("[eeprom]")))
            continue;
        // The second word of the reason names the parameter. With --only a fault in a word that
        // was not chosen is passed over; when no index comes of the name (below 0) the fault still
        // counts.
        if (job.only) {
            const int word = backup::wordIndex(bad.reason.section(QLatin1Char(' '), 1, 1));
            if (word >= 0 && !job.items.test(static_cast<size_t>(word)))
                continue;
        }
        // Without --force the first fault that counts ends the check. With it the loop goes on, so
        // each further one gets its own warning.
        if (!a.force)
            return refused(1, QStringLiteral("%1:%2: %3; nothing was sent (--force writes it as it stands)")
                                  .arg(c.shown)
                                  .arg(bad.line)
                                  .arg(bad.reason));
        warn(QStringLiteral("%1:%2: %3; written as it stands (--force)").arg(c.shown).arg(bad.line).arg(bad.reason));
    }
    return std::nullopt;
}

QString recipesFolder(const LineArgs &a)
{
    return a.recipesFolder.isEmpty() ? recipes::defaultFolder() : a.recipesFolder;
}

bool loadRecipe(const LineArgs &a, LineConfiguration &c, QString *error)
{
    const QString folder = recipesFolder(a);
    const auto b = recipes::load(folder, a.recipeName, error);
    if (!b)
        return false;
    c.backup = *b;
    c.shown = recipes::fileOf(folder, a.recipeName);
    // The bytes are kept beside the parsed backup because a refusal over the mode looks up its
    // line number in them. The recipe has parsed by now, so a failed open here leaves them empty
    // and does not refuse it.
    QFile f(c.shown);
    if (f.open(QIODevice::ReadOnly))
        c.bytes = f.read(1 << 20);
    return true;
}

// One file per sensor in the folder, named after the sensor.
std::function<LineJob::Kept(const SensorPlace &, const backup::Backup &)> intoFolder(const QString &folder,
                                                                                     bool parameterFile)
{
    // Folder and format are captured by value, since the function is called from the event loop
    // after intoFolder has returned.
    return [folder, parameterFile](const SensorPlace &p, const backup::Backup &b) {
        const QString file =
            QDir(folder).filePath(p.name + (parameterFile ? QStringLiteral(".txt") : QStringLiteral(".backup")));
        // A parameter file holds one image, taken from b.ram. `get --eeprom` puts the EEPROM's
        // values there, so one writer serves both.
        const QByteArray bytes =
            parameterFile ? writeNumberColumn(b.ram.data(), static_cast<int>(b.ram.size())) : backup::write(b);
        QString error;
        if (!saveFileChecked(file, bytes, &error))
            return LineJob::Kept{false, QStringLiteral("cannot write %1: %2").arg(file, error)};
        return LineJob::Kept{true,
                             (parameterFile ? QStringLiteral("read into ") : QStringLiteral("backed up to ")) + file};
    };
}

} // namespace

// The last '=' splits off the name, so a device path may hold one itself: "/dev/a=b=left" is the
// device "/dev/a=b" named "left". Text without '=' keeps the name parseSerialPlace gave it; a
// trailing '=' gives an empty name for sensorNameProblem to judge.
PlaceParse parseNamedSerialPlace(const QString &text)
{
    const qsizetype equals = text.lastIndexOf(QLatin1Char('='));
    PlaceParse r = parseSerialPlace(equals >= 0 ? text.left(equals) : text);
    if (!r.ok() || equals < 0)
        return r;
    r.place.name = text.mid(equals + 1);
    r.reason = sensorNameProblem(r.place.name);
    return r;
}

Outcome RunLineCommand(const LineArgs &a)
{
    LineJob job;
    job.stopSignal = a.stopSignal;
    job.changeLog = a.changeLog;
    const bool recipe = a.command == QLatin1String("recipe");
    const QString verb = recipe ? QStringLiteral("recipe ") + a.recipeVerb : a.command;

    // Listing needs no sensor, so it answers before places and options are looked at.
    if (recipe && a.recipeVerb == QLatin1String("list")) {
        Outcome o;
        for (const QString &name : recipes::list(recipesFolder(a)))
            o.out += name.toUtf8() + '\n';
        return o;
    }
    if (recipe) {
        // The name becomes part of a file path, so it is checked before load, save or fileOf sees
        // it.
        const QString problem = recipes::nameProblem(a.recipeName);
        if (!problem.isEmpty())
            return usage(problem);
    }

    // `recipe save` runs as a backup and `recipe apply` as a restore, which is also what remains
    // for a word not matched here.
    if (a.command == QLatin1String("get"))
        job.command = LineCommand::Get;
    else if (a.command == QLatin1String("backup") || (recipe && a.recipeVerb == QLatin1String("save")))
        job.command = LineCommand::Backup;
    else if (a.command == QLatin1String("send"))
        job.command = LineCommand::Send;
    else if (a.command == QLatin1String("diff") || (recipe && a.recipeVerb == QLatin1String("diff")))
        job.command = LineCommand::Diff;
    else
        job.command = LineCommand::Restore;
    const bool writes = job.command == LineCommand::Send || job.command == LineCommand::Restore;

    // Two jobs on one sensor would put their frames between each other's.
    for (int i = 0; i < a.places.size(); ++i)
        for (int j = 0; j < i; ++j)
            if (a.places[i].kind == a.places[j].kind && a.places[i].where() == a.places[j].where())
                return usage(QStringLiteral("the sensor at %1 is given twice").arg(a.places[i].where()));
    if (a.factors)
        return usage(QStringLiteral("--factors puts one sensor back as it was, with a plain restore of one sensor"));
    if (a.dryRun && job.command != LineCommand::Restore)
        return usage(QStringLiteral("--dry-run does not go with %1").arg(verb));
    if (a.dryRun && a.eeprom)
        return usage(QStringLiteral("--dry-run compares with the RAM; the EEPROM is read only by loading it into the "
                                    "RAM, so --eeprom does not go with it"));
    if (a.only) {
        if (!writes && job.command != LineCommand::Diff)
            return usage(QStringLiteral("--only does not go with %1").arg(verb));
        if (a.eeprom)
            return usage(QStringLiteral("--only writes the chosen items into the RAM; an EEPROM store would store "
                                        "the whole RAM, so --eeprom does not go with it"));
        const onlyitems::Parse p = onlyitems::parse(*a.only);
        if (!p.ok())
            return usage(p.reason);
        job.items = p.words;
        job.only = true;
    }
    // Several sensors would save to the same recipe file, each replacing the one before.
    if (recipe && a.recipeVerb == QLatin1String("save") && a.places.size() != 1)
        return usage(QStringLiteral("recipe save takes the recipe from one sensor: give one --tcp or --serial"));
    if ((job.command == LineCommand::Get || (job.command == LineCommand::Backup && !recipe)) && a.output.isEmpty())
        return usage(QStringLiteral("%1 of several sensors wants -o DIR, where each sensor's file is named after it")
                         .arg(a.command));

    job.eeprom = a.eeprom;
    job.dryRun = a.dryRun;
    job.commandName = verb;

    // Whatever is wrong with the file is said before any sensor is opened.
    const int fileStatus = job.command == LineCommand::Diff ? 2 : 1;
    const QString notSent = writes ? QStringLiteral("; nothing was sent") : QString();
    QString error;
    if (recipe && a.recipeVerb != QLatin1String("save")) {
        // A recipe that cannot be loaded is status 2 for diff, where 1 already means that there
        // are differences, and 1 for apply.
        if (!loadRecipe(a, job.config, &error))
            return refused(fileStatus, error + notSent);
        job.source = QStringLiteral("recipe ") + a.recipeName;
        job.sourceIsFile = false;
        job.sensorFirst = true;
    } else if (job.command == LineCommand::Diff) {
        // Exactly one side must be the sensor: `diff ram eeprom` and `diff a.txt b.txt` are both
        // refused here.
        if (isSensorSide(a.file) == isSensorSide(a.other))
            return usage(QStringLiteral("diff of several sensors compares each with a file: diff FILE ram, diff "
                                        "eeprom FILE, ..."));
        // The side named first is kept for the direction of the differences. `diff eeprom a.txt`
        // gives sensorFirst and diffEeprom true and loads a.txt; `diff a.txt ram` gives both false
        // and loads the same file.
        job.sensorFirst = isSensorSide(a.file);
        job.diffEeprom = (job.sensorFirst ? a.file : a.other) == QLatin1String("eeprom");
        if (!loadLineConfiguration(job.sensorFirst ? a.other : a.file, job.config, &error))
            return refused(2, error);
    } else if (writes) {
        if (!loadLineConfiguration(a.file, job.config, &error))
            return refused(1, error + notSent);
        job.source = a.file;
    }
    if (writes)
        if (const auto bad = outOfRange(job.config, a, job))
            return *bad;
    job.record = writes && !a.dryRun;

    if (job.command == LineCommand::Backup)
        job.attributes = StartupAttributes();
    if (recipe && a.recipeVerb == QLatin1String("save")) {
        const QString folder = recipesFolder(a), name = a.recipeName;
        job.keep = [folder, name](const SensorPlace &, const backup::Backup &b) {
            QString why;
            if (!recipes::save(folder, name, b, &why))
                return LineJob::Kept{false, QStringLiteral("recipe %1 not saved: %2").arg(name, why)};
            return LineJob::Kept{true,
                                 QStringLiteral("saved as recipe %1 (%2)").arg(name, recipes::fileOf(folder, name))};
        };
    } else if (job.command == LineCommand::Get || job.command == LineCommand::Backup) {
        // Made now, so that a bad -o is refused before a sensor is disturbed. mkpath also succeeds
        // when the folder is there already.
        if (!QDir().mkpath(a.output) || !QFileInfo(a.output).isDir())
            return refused(1, QStringLiteral("cannot make the folder %1").arg(a.output));
        job.keep = intoFolder(a.output, job.command == LineCommand::Get);
    }

    // Reading the EEPROM loads it over the RAM, which is written back afterwards. A restore with
    // --eeprom belongs here because of its read-back. The warning is given once, not per sensor.
    const bool readsEeprom = job.command == LineCommand::Backup || (job.command == LineCommand::Get && a.eeprom) ||
                             job.diffEeprom || (job.command == LineCommand::Restore && a.eeprom && !a.dryRun);
    if (readsEeprom)
        warn(QLatin1String(sensorconfig::kEepromReadWarning));
    // Returns once the last sensor has ended. The sensors' jobs refer to `job` without copying it,
    // so it has to live until then.
    const LineRun run = RunLineJob(a.places, job);
    return run.outcome;
}

} // namespace cli
