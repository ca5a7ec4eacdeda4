/*
 * Carries the panels' values to a parameter file and back, with one dialog helper for both ways.
 * Saving runs from the panels through the variables into sensor.pp and then to disk. Loading runs
 * the other way, with its checks ahead of the first copy, and records the file as the source of
 * the variables.
 */
#include "params/paramfile.h"
#include "params/unsentloss.h"

#include "core/base.h"
#include "core/checkedsave.h"
#include "core/frame.h"
#include "core/image.h"
#include "core/inputfile.h"
#include "core/sensor.h"
#include "params/binding.h"
#include "params/modes.h"
#include "ui/linkbar.h"
#include "ui/navigation.h"
#include "ui/panels.h"
#include "ui/toolkit.h"

#include <QFile>
#include <QFileInfo>

#include <iterator>

static bool choose(bool forSaving)
{
    QString chosen;
    const int r = FileSelectPopup(Program().dir, QStringLiteral("Parameter.ini"), QStringLiteral("*.ini"),
                                  QStringLiteral("Parameter"), forSaving, &chosen);
    // On cancel or error the earlier path stays in paramFile.file_name, since it is assigned below
    // this check.
    if (r <= 0)
        return false;
    Panels().paramFile.file_name = chosen;
    return true;
}

void SendParaToFile()
{
    Sensor &sensor = CurrentSensor();
    if (!choose(true))
        return;
    const QString &file_name = Panels().paramFile.file_name;
    // The order matters: the panels go into the variables first, and CopyVarsToPP then fills
    // sensor.pp from those.
    GetPanelValues();
    CopyVarsToPP();
    QString why;
    if (!saveFileChecked(file_name, writeNumberColumn(sensor.pp, anzpara), &why)) {
        ShowNote(QStringLiteral("Parameter file not saved: %1: %2").arg(file_name, why));
        MessagePopup(QStringLiteral("ATTENTION!"), QStringLiteral("The parameter file could not be written:\n%1\n\n"
                                                                  "%2\nThe file keeps its earlier content.")
                                                       .arg(file_name, why));
        return;
    }
    ShowNote(QStringLiteral("Parameter file saved: %1").arg(file_name));
    // Reached after a successful write alone, so after a failed save MayLoseUnsent still asks
    // about these values.
    NoteUnsentSavedToFile();
}

void ReadParaFromFile()
{
    Sensor &sensor = CurrentSensor();
    if (!choose(false))
        return;
    const QString &file_name = Panels().paramFile.file_name;
    // A file is taken whole or not at all, so that the variables and the
    // panel never disagree: nothing is copied before every check passed.
    const auto refuse = [&file_name](const QString &reason) {
        ShowNote(QStringLiteral("Parameter file refused: %1: %2").arg(file_name, reason));
        MessagePopup(QStringLiteral("ATTENTION!"),
                     QStringLiteral("The parameter file was not loaded:\n%1\n\n%2\n\nThe parameters are unchanged.")
                         .arg(file_name, reason));
    };
    QFile f;
    QString why;
    if (!openInputFile(f, file_name, &why))
        return refuse(why);
    LineFault fault;
    std::vector<int> lineOf;
    const auto values = readNumberColumn(f.readAll(), anzpara, &fault, &lineOf);
    if (!values)
        return refuse(QStringLiteral("line %1: %2").arg(fault.line).arg(fault.reason));
    // bad->line counts values from 1 while lineOf is indexed from 0: a fault in value 5 is looked
    // up in lineOf[4], which gives the line of the file to report.
    if (const auto bad = checkParameterImage(values->data()))
        return refuse(QStringLiteral("line %1: %2").arg(lineOf[static_cast<size_t>(bad->line - 1)]).arg(bad->reason));
    std::copy(values->begin(), values->end(), sensor.pp);
    CopyFileParatoVars();
    sensor.variablesSource = QFileInfo(file_name).absoluteFilePath();
    ShowReadParameters();
    ShowNote(QStringLiteral("Parameter file loaded: %1").arg(file_name));
}
