/*
 * Moves the connection settings between the panel, the current link and two files, and makes the
 * connection attempt. At start the settings file fills link and panel; afterwards edits stay on
 * the panel until TryToConnect or SaveCommunicationSettings copies them into the link. A separate
 * snapshot in the panel set lets DISCARD put earlier entries back. TryToConnect closes the old
 * port, reads the controls, opens the serial or TCP connection and reports Connected only after
 * the sensor has answered. The address history has its own file, rewritten when an address is
 * committed.
 */
#include "link/connection.h"

#include "core/base.h"
#include "core/checkedsave.h"
#include "core/inputfile.h"
#include "core/link.h"
#include "core/port.h"
#include "core/transactions.h"
#include "core/transport.h"
#include "link/acquisition.h"
#include "link/reconnect.h"
#include "ui/linkbar.h"
#include "ui/navigation.h"
#include "ui/panels.h"
#include "ui/toolkit.h"

#include "ui_data_panel.h"
#include "ui_interface_panel.h"

#include <QFile>
#include <QLineEdit>
#include <QSerialPortInfo>
#include <QValidator>

#include <algorithm>
#include <optional>

namespace
{

// Both files are a few hundred bytes; a reader needs no more than this to
// see that a larger one is damaged.
constexpr qint64 kConfigReadMax = 64 * 1024;

// *ok false with an empty *refusal: there is no such file.
QByteArray readFileBytes(const QString &name, bool *ok, QString *refusal = nullptr)
{
    QFile f;
    QString why;
    *ok = openInputFile(f, name, &why);
    // The reason is handed on only for a file that exists, so callers can stay silent about one
    // that was never written.
    if (!*ok && refusal && QFile::exists(name))
        *refusal = why;
    return *ok ? f.read(kConfigReadMax) : QByteArray();
}

// --- serial-port selector: numbered ports plus the ports the system has

constexpr int kNumberedPorts = 8;

void fillPortSelector(QComboBox *box)
{
    // Filled once: the numbered ports alone make the count positive, so later calls leave the list
    // and the selection as they are.
    if (box->count() > 0)
        return;
    for (int n = 1; n <= kNumberedPorts; ++n)
        box->addItem(serialDeviceForPort(n), n);
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        // A system port that is already listed under its numbered name is skipped. The others
        // carry 0 as their data, which marks them as having no number.
        const QString path = info.systemLocation();
        if (box->findText(path) < 0)
            box->addItem(path, 0);
    }
    box->lineEdit()->setMaxLength(kAddressMax);
}

// Port number of a device name when it is one of the numbered ports.
int portNumberOf(const QString &device)
{
    // Looks further than the eight listed entries, so the typed name of port 12, say, is still
    // recognised and stored as a number.
    for (int n = 1; n <= 256; ++n)
        if (device == serialDeviceForPort(n))
            return n;
    return 0;
}

void showSelectedPort(QComboBox *box, uint16_t port, const QString &path)
{
    // A device path takes precedence over the number, and port 0 is shown as port 1. A name that
    // is not in the list goes into the edit field as typed text.
    const QString text = path.isEmpty() ? serialDeviceForPort(port < 1 ? 1 : port) : path;
    const int index = box->findText(text);
    if (index >= 0)
        box->setCurrentIndex(index);
    else
        box->setEditText(text);
}

void readPortSelector(QComboBox *box)
{
    const QString text = box->currentText().trimmed();
    const int n = portNumberOf(text);
    // An empty comportPath means that the number counts. For a typed device the path is set and
    // comport keeps its earlier number; an empty field therefore leaves that earlier number in
    // force.
    if (n > 0) {
        CurrentLink().comport = static_cast<uint16_t>(n);
        CurrentLink().comportPath.clear();
    } else {
        CurrentLink().comportPath = text;
    }
}

// The port field takes what could become a port: digits of 1..65535, or
// zeros or nothing on the way to one. What it holds is what the connection
// file then holds, which reads it with the same parser.
class PortFieldValidator : public QValidator
{
  public:
    using QValidator::QValidator;
    State validate(QString &input, int &) const override
    {
        if (parsePort(input))
            return Acceptable;
        // all_of is true for an empty range, so a cleared field is Intermediate, as "0" and "00"
        // are, and can be typed on. Other text that parsePort refuses, such as "12a", is Invalid
        // and the field does not take it.
        const bool zeros = std::all_of(input.cbegin(), input.cend(), [](QChar c) { return c == QLatin1Char('0'); });
        return zeros ? Intermediate : Invalid;
    }
};

QStringList historyItems()
{
    QStringList items;
    QComboBox *box = interfaceUi().StringIpAdress;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

} // namespace

// ------------------------------------------------------------ operations

void InitIpComboBox()
{
    QComboBox *box = interfaceUi().StringIpAdress;
    box->lineEdit()->setMaxLength(kAddressMax);
    QPalette pal = box->palette();
    pal.setColor(QPalette::Button, QColor(0xE0, 0xE0, 0xE0));
    box->setPalette(pal);
    fillPortSelector(interfaceUi().EditSelectComPort);
    QLineEdit *portField = interfaceUi().StringPortNumber;
    // Set once, however often the panel is initialised; the field is the validator's parent and
    // deletes it.
    if (!portField->validator())
        portField->setValidator(new PortFieldValidator(portField));
    bool ok = false;
    const QByteArray bytes = readFileBytes(Program().ipComboBox, &ok);
    if (!ok)
        return;
    bool damaged = false;
    const QStringList items = readIpHistory(bytes, &damaged);
    // Clearing an editable combo box also clears its edit text, so the address shown is saved here
    // and put back once the list is filled.
    const QString shown = box->currentText();
    box->clear();
    box->addItems(items);
    box->setEditText(shown);
    if (damaged)
        MessagePopup(QStringLiteral("ATTENTION!"), QStringLiteral("The server address history is damaged:\n%1\n\n"
                                                                  "Only the addresses that could be read are listed.")
                                                       .arg(Program().ipComboBox));
}

void GetConnectionSettingsFromFile()
{
    bool ok = false;
    QString refusal;
    const QByteArray bytes = readFileBytes(Program().conSettings, &ok, &refusal);
    // Without a readable file the link falls back to RS232 on port 1 and the panel is left as it
    // is. Only a file that exists but could not be opened brings a message; a missing one is
    // normal on a first start.
    if (!ok) {
        CurrentLink().comprotocol = PROTOCOL_RS232;
        CurrentLink().comport = 1;
        if (!refusal.isEmpty())
            MessagePopup(QStringLiteral("ATTENTION!"),
                         QStringLiteral("The connection settings file could not be read:\n%1\n\n%2\n\n"
                                        "The default settings are used.")
                             .arg(Program().conSettings, refusal));
        return;
    }
    Ui::InterfacePanel &ui = interfaceUi();
    ComSettings defaults;
    // What the panel shows serves as the default, so an address or port text the file does not
    // supply stays as it is on the panel.
    defaults.address = ui.StringIpAdress->currentText();
    defaults.portText = ui.StringPortNumber->text();
    bool damaged = false;
    const ComSettings s = readComSettings(bytes, defaults, &damaged);
    CurrentLink().comprotocol = s.protocol;
    CurrentLink().comport = s.port;
    CurrentLink().comportPath = s.device;
    CurrentLink().ipBuf = s.address;
    CurrentLink().portNumStr = s.portText;
    setRingValue(ui.EditCommunicationProtocol, CurrentLink().comprotocol);
    showSelectedPort(ui.EditSelectComPort, CurrentLink().comport, CurrentLink().comportPath);
    ui.StringIpAdress->setEditText(CurrentLink().ipBuf);
    ui.StringPortNumber->setText(CurrentLink().portNumStr);
    if (damaged)
        MessagePopup(QStringLiteral("ATTENTION!"),
                     QStringLiteral("The connection settings file is damaged:\n%1\n\n"
                                    "Settings that could not be read keep their default values.")
                         .arg(Program().conSettings));
}

void ShowLinkSettingsOnPanel()
{
    Ui::InterfacePanel &ui = interfaceUi();
    const SensorLink &link = CurrentLink();
    setRingValue(ui.EditCommunicationProtocol, link.comprotocol);
    showSelectedPort(ui.EditSelectComPort, link.comport, link.comportPath);
    ui.StringIpAdress->setEditText(link.ipBuf);
    ui.StringPortNumber->setText(link.portNumStr);
    InitConnectPanel();
    // Kept last, once the controls show the chosen sensor's settings, so DISCARD returns to these
    // and not to those of the sensor shown before.
    KeepConnectionSettings();
}

void InitConnectPanel()
{
    Ui::InterfacePanel &ui = interfaceUi();
    // Only the panel follows the ring: the link's own settings change when
    // a connection attempt takes them, under the link's token, never under
    // an attempt or a search that is using them.
    const bool serial = ringValue(ui.EditCommunicationProtocol) == PROTOCOL_RS232;
    ui.EditSelectComPort->setVisible(serial);
    ui.LabelSelectComPort->setVisible(serial);
    ui.StringIpAdress->setVisible(!serial);
    ui.LabelIpAdress->setVisible(!serial);
    ui.StringPortNumber->setVisible(!serial);
    ui.LabelPortNumber->setVisible(!serial);
}

void KeepConnectionSettings()
{
    Ui::InterfacePanel &ui = interfaceUi();
    PanelSet::ConnectionPanel &old = Panels().connection;
    // The snapshot takes the protocol and the texts from the controls rather than from the link,
    // because the two may differ while edits have not been tried yet.
    old.comprotocolold = static_cast<uint16_t>(ringValue(ui.EditCommunicationProtocol));
    old.comportold = CurrentLink().comport;
    old.comportTextOld = ui.EditSelectComPort->currentText();
    old.ipBufOld = ui.StringIpAdress->currentText();
    old.portNumStrOld = ui.StringPortNumber->text();
}

void RestoreConnectionSettings()
{
    Ui::InterfacePanel &ui = interfaceUi();
    const PanelSet::ConnectionPanel &old = Panels().connection;
    setRingValue(ui.EditCommunicationProtocol, old.comprotocolold);
    // Looked up by text, since the kept entry may be a typed device that has no index in the list.
    const int index = ui.EditSelectComPort->findText(old.comportTextOld);
    if (index >= 0)
        ui.EditSelectComPort->setCurrentIndex(index);
    else
        ui.EditSelectComPort->setEditText(old.comportTextOld);
    ui.StringIpAdress->setEditText(old.ipBufOld);
    ui.StringPortNumber->setText(old.portNumStrOld);
}

// The one place where the panel's entries become the link's settings. It overwrites what the link
// uses, so an attempt calls it only while the caller holds the link.
static void readConnectionControls()
{
    Ui::InterfacePanel &ui = interfaceUi();
    CurrentLink().comprotocol = static_cast<uint16_t>(ringValue(ui.EditCommunicationProtocol));
    readPortSelector(ui.EditSelectComPort);
    CurrentLink().ipBuf = ui.StringIpAdress->currentText().left(kAddressMax);
    CurrentLink().portNumStr = ui.StringPortNumber->text().left(kPortTextMax);
}

void TryToConnect()
{
    // The order matters: the takeover is noted and the old port closed before
    // readConnectionControls replaces the link's settings. The callbacks call this with a LinkUse
    // in hand.
    NoteLinkTakenOver();
    CloseRS232();
    SetStatusText(QStringLiteral("TRY"));
    readConnectionControls();
    // Lets the TRY text appear before the connection is opened. The controls have been read by
    // then, so an edit handled in here does not alter the settings of this attempt.
    ProcessSystemEvents();
    Ui::DataPanel &d = dataUi();
    // The port number, or the device typed in its place.
    d.DispPort->setText(CurrentLink().comportPath.isEmpty() ? QString::number(CurrentLink().comport)
                                                            : CurrentLink().comportPath);
    d.DispAddress->setText(CurrentLink().ipBuf);
    // Derived from the text just read, so it has to come after readConnectionControls and before
    // InitTCP_IP.
    CurrentLink().portNum = serverPortFromText(CurrentLink().portNumStr);
    const bool serial = CurrentLink().comprotocol == PROTOCOL_RS232;
    d.DispPort->setVisible(serial);
    d.LabelPort->setVisible(serial);
    d.DispAddress->setVisible(!serial);
    d.LabelAddress->setVisible(!serial);
    if (serial)
        InitRS232();
    else
        InitTCP_IP();
    // An open port is not yet a connected sensor. ret tells that the line opened, comecho that the
    // sensor answered; with an open line and no answer, Connected is not reported and CheckComLine
    // has already run the time-out handling.
    if (CurrentLink().ret >= 0) {
        CheckComLine();
        if (CurrentLink().comecho == 1) {
            NoteLinkUp();
            ShowLinkState(eventlog::LinkState::Connected, QString::fromLatin1(CurrentLink().version).trimmed());
        }
        return;
    }
    ShowLinkState(eventlog::LinkState::NoLink, CurrentLink().openFailure());
    // As a time-out, but the status keeps the reason the link did not open,
    // which is what the operator needs to read.
    CurrentLink().poll = 0;
    CurrentLink().comecho = 0;
    ShowChildPanel(NAV_INTERFACE);
}

QString tryToConnectWork()
{
    return QStringLiteral("TRY TO CONNECT reads the sensor's parameters onto the panels.");
}

void SaveCommunicationSettings()
{
    // Accepting also copies the panel into the link, so the file and the link agree. When the save
    // fails the link still has the new settings and only the file stays behind.
    readConnectionControls();
    ComSettings s;
    s.protocol = CurrentLink().comprotocol;
    s.port = CurrentLink().comport;
    s.address = CurrentLink().ipBuf;
    s.portText = CurrentLink().portNumStr;
    s.device = CurrentLink().comportPath;
    QString why;
    if (!saveFileChecked(Program().conSettings, writeComSettings(s), &why))
        MessagePopup(QStringLiteral("ATTENTION!"),
                     QStringLiteral("The connection settings could not be saved to\n%1\n\n"
                                    "%2\nThe file keeps its earlier content.")
                         .arg(Program().conSettings, why));
}

// ------------------------------------------------------------ history

void UpdateIpHistory()
{
    QComboBox *box = interfaceUi().StringIpAdress;
    // The history only: the link takes the address when it connects.
    const QString address = box->currentText().left(kAddressMax);
    if (address.isEmpty())
        return;
    // The old entries are collected before clear() removes them, and the address is set again
    // afterwards because clear() empties the edit text too.
    const QStringList items = updatedHistory(historyItems(), address);
    box->clear();
    box->addItems(items);
    box->setEditText(address);
    QString why;
    if (!saveFileChecked(Program().ipComboBox, writeIpHistory(items), &why))
        MessagePopup(QStringLiteral("ATTENTION!"), QStringLiteral("The server history could not be saved to\n%1\n\n"
                                                                  "%2\nThe file keeps its earlier content.")
                                                       .arg(Program().ipComboBox, why));
}
