#include "params/transfer.h"

#include "core/changerecord.h"
#include "core/image.h"
#include "core/link.h"
#include "core/sensor.h"
#include "core/transactions.h"
#include "params/binding.h"
#include "params/modes.h"
#include "params/unsentmarks.h"
#include "ui/changejournal.h"
#include "ui/linkbar.h"
#include "ui/navigation.h"
#include "ui/panels.h"

void SendPara()
{
    GetPanelValues();
    CopyVarsToPP();
    const unsent::Image sent = VariablesImage();
    const bool eeprom = Panels().target == EEPROM;
    Sensor &sensor = CurrentSensor();
    // What the EEPROM holds is not known from the transfers: they confirm
    // what the RAM holds.
    const QList<changelog::Change> changes =
        eeprom ? changelog::imageChanges(std::nullopt, sent) : changelog::imageChanges(ConfirmedSensor(), sent);
    const qint64 record = changejournal::started(sensor, QStringLiteral("send"),
                                                 eeprom ? QStringLiteral("EEPROM") : QStringLiteral("RAM"),
                                                 changejournal::variablesSource(sensor), changes);
    TransferStop stop;
    const bool ok = WriteParameters(eeprom, &stop);
    const QString why = stop.reason.isEmpty() ? QStringLiteral("no reply") : stop.reason;
    changejournal::finished(record, ok ? QString::fromLatin1(changelog::kWrittenEchoChecked)
                                       : changelog::stoppedOutcome(stop, why));
    NoteTransferConfirmed(sent, stop);
    if (!ok) {
        ShowNote(transferStoppedText(true, eeprom, stop));
        SetPopupTimeout();
        return;
    }
    ShowNote(transferDoneText(true, eeprom, QTime::currentTime()));
}

void GetPara()
{
    CurrentLink().poll = 0;
    const bool eeprom = Panels().target == EEPROM;
    TransferStop stop;
    const bool ok = ReadParameters(eeprom, &stop);
    // Taken before the panel shows it: the modes may change what the panel
    // then holds, and that the sensor does not hold.
    const unsent::Image read = VariablesImage();
    if (!ok) {
        NoteReadConfirmed(read, eeprom, stop);
        ShowNote(transferStoppedText(false, eeprom, stop));
        SetPopupTimeout();
        return;
    }
    ShowReadParameters();
    // The panels now show what the sensor holds, not a file's values.
    CurrentSensor().variablesSource.clear();
    NoteReadConfirmed(read, eeprom, stop);
    ShowNote(transferDoneText(false, eeprom, QTime::currentTime()));
}
