#include "params/paramfile.h"

#include "app/panels.h"
#include "app/shell.h"
#include "app/toolkit.h"
#include "params/binding.h"
#include "params/image.h"
#include "params/modes.h"


#include <QFile>
#include <QSaveFile>

QString file_name;

QByteArray writeNumberColumn(const uint16_t *values, int count)
{
    QByteArray out;
    out.reserve(count * 12);
    for (int i = 0; i < count; ++i)
        out += QByteArray::number(values[i]).rightJustified(10, ' ') + "\r\n";
    return out;
}

std::optional<std::vector<uint16_t>> readNumberColumn(const QByteArray &bytes, int count)
{
    std::vector<uint16_t> values;
    values.reserve(static_cast<size_t>(count));
    for (const QByteArray &line : bytes.split('\n')) {
        if (static_cast<int>(values.size()) == count)
            break;
        const QByteArray t = line.trimmed();
        if (t.isEmpty())
            continue;
        bool ok = false;
        const uint v = t.toUInt(&ok);
        if (!ok || v > 0xFFFF)
            return std::nullopt;
        values.push_back(static_cast<uint16_t>(v));
    }
    if (static_cast<int>(values.size()) != count)
        return std::nullopt;
    return values;
}

static bool choose(bool forSaving)
{
    QString chosen;
    const int r = FileSelectPopup(proj_dir, QStringLiteral("Parameter.ini"), QStringLiteral("*.ini"),
                                  QStringLiteral("Parameter"), forSaving, &chosen);
    if (r <= 0)
        return false;
    file_name = chosen;
    return true;
}

void SendParaToFile()
{
    if (!choose(true))
        return;
    GetPanelValues();
    CopyVarsToPP();
    QSaveFile f(file_name);
    if (!f.open(QIODevice::WriteOnly) || f.write(writeNumberColumn(pp, anzpara)) < 0 || !f.commit())
        MessagePopup(QStringLiteral("ATTENTION!"), QStringLiteral("The parameter file could not be written:\n") + file_name);
}

void ReadParaFromFile()
{
    if (!choose(false))
        return;
    QFile f(file_name);
    const auto values = f.open(QIODevice::ReadOnly) ? readNumberColumn(f.readAll(), anzpara) : std::nullopt;
    if (!values) {
        // Nothing is taken over from a file that is missing or incomplete.
        MessagePopup(QStringLiteral("ATTENTION!"),
                     QStringLiteral("The parameter file could not be read or is incomplete:\n") + file_name);
        return;
    }
    std::copy(values->begin(), values->end(), pp);
    CopyFileParatoVars();
    ShowReadParameters();
}
