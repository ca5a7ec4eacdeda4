#include "link/connection.h"

#include "app/panels.h"
#include "app/shell.h"
#include "app/toolkit.h"
#include "link/acquisition.h"
#include "link/link.h"
#include "link/transfer.h"
#include "link/transport.h"

#include "ui_data_panel.h"
#include "ui_interface_panel.h"

#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSerialPortInfo>

uint16_t comprotocolold, comportold;
QString ipBufOld, portNumStrOld;
QString comportTextOld;

namespace {

constexpr int kHistoryRecord = 100; // bytes of one address record
constexpr int kHistoryMax = 10;
constexpr int kAddressMax = 255;
constexpr int kPortTextMax = 31;
constexpr int kNumberLineMax = 100;

// atoi: optional blanks and sign, then leading decimal digits; 0 if none.
long leadingInt(const QByteArray &s)
{
    return std::strtol(s.constData(), nullptr, 10);
}

QList<QByteArray> textLines(const QByteArray &bytes)
{
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray &l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    return lines;
}

QByteArray crlf(const QByteArray &line) { return line + "\r\n"; }

bool writeFileBytes(const QString &name, const QByteArray &bytes)
{
    QSaveFile f(name);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(bytes);
    return f.commit();
}

QByteArray readFileBytes(const QString &name, bool *ok)
{
    QFile f(name);
    *ok = f.open(QIODevice::ReadOnly);
    return *ok ? f.readAll() : QByteArray();
}

// --- serial-port selector: numbered ports plus the ports the system has

constexpr int kNumberedPorts = 8;

void fillPortSelector(QComboBox *box)
{
    if (box->count() > 0)
        return;
    for (int n = 1; n <= kNumberedPorts; ++n)
        box->addItem(serialDeviceForPort(n), n);
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        const QString path = info.systemLocation();
        if (box->findText(path) < 0)
            box->addItem(path, 0);
    }
    box->lineEdit()->setMaxLength(kAddressMax);
}

// Port number of a device name when it is one of the numbered ports.
int portNumberOf(const QString &device)
{
    for (int n = 1; n <= 256; ++n)
        if (device == serialDeviceForPort(n))
            return n;
    return 0;
}

void showSelectedPort(QComboBox *box, uint16_t port, const QString &path)
{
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
    if (n > 0) {
        comport = static_cast<uint16_t>(n);
        comportPath.clear();
    } else {
        comportPath = text;
    }
}

QStringList historyItems()
{
    QStringList items;
    QComboBox *box = interfaceUi().StringIpAdress;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

} // namespace

// ------------------------------------------------------------ file formats

QByteArray writeComSettings(const ComSettings &s)
{
    QByteArray out;
    out += crlf(QByteArray::number(s.protocol));
    out += crlf(QByteArray::number(s.port));
    out += crlf(s.address.left(kAddressMax).toLatin1());
    out += crlf(s.portText.left(kPortTextMax).toLatin1());
    if (!s.device.isEmpty())
        out += crlf(s.device.left(kAddressMax).toLatin1());
    return out;
}

ComSettings readComSettings(const QByteArray &bytes, ComSettings s)
{
    const QList<QByteArray> lines = textLines(bytes);
    if (lines.size() > 0) {
        const long v = leadingInt(lines[0].left(kNumberLineMax));
        s.protocol = (v == 1) ? 1 : 0;
    }
    if (lines.size() > 1) {
        const long v = leadingInt(lines[1].left(kNumberLineMax));
        s.port = (v >= 1 && v <= 256) ? static_cast<uint16_t>(v) : 1;
    }
    if (lines.size() > 2)
        s.address = QString::fromLatin1(lines[2].left(kAddressMax));
    if (lines.size() > 3)
        s.portText = QString::fromLatin1(lines[3].left(kPortTextMax));
    if (lines.size() > 4)
        s.device = QString::fromLatin1(lines[4].left(kAddressMax));
    return s;
}

QByteArray writeIpHistory(const QStringList &addresses)
{
    QByteArray out;
    for (const QString &a : addresses.mid(0, kHistoryMax)) {
        QByteArray field(kHistoryRecord, '\0');
        const QByteArray text = a.left(kHistoryRecord - 1).toLatin1();
        std::copy(text.begin(), text.end(), field.begin());
        out += crlf(field);
    }
    return out;
}

QStringList readIpHistory(const QByteArray &bytes)
{
    // A record is 100 bytes and a line end; the count holds for CR LF and LF.
    const qsizetype records = bytes.size() / (kHistoryRecord + 1);
    QStringList out;
    const QList<QByteArray> lines = textLines(bytes);
    for (qsizetype i = 0; i < records && i < lines.size(); ++i) {
        QByteArray field = lines[i].left(kHistoryRecord);
        const qsizetype zero = field.indexOf('\0');
        if (zero >= 0)
            field.truncate(zero);
        if (!field.isEmpty())
            out << QString::fromLatin1(field);
    }
    return out;
}

QStringList updatedHistory(QStringList history, const QString &address)
{
    const QString text = address.left(kHistoryRecord - 1);
    history.removeAll(text);
    history.prepend(text);
    while (history.size() > kHistoryMax)
        history.removeLast();
    return history;
}

// ------------------------------------------------------------ operations

void InitIpComboBox()
{
    QComboBox *box = interfaceUi().StringIpAdress;
    box->lineEdit()->setMaxLength(kAddressMax);
    QPalette pal = box->palette();
    pal.setColor(QPalette::Button, QColor(0xE0, 0xE0, 0xE0));
    box->setPalette(pal);
    fillPortSelector(interfaceUi().EditSelectComPort);
    bool ok = false;
    const QByteArray bytes = readFileBytes(ipComboBoxFileName, &ok);
    if (!ok)
        return;
    const QString shown = box->currentText();
    box->clear();
    box->addItems(readIpHistory(bytes));
    box->setEditText(shown);
}

void GetConnectionSettingsFromFile()
{
    bool ok = false;
    const QByteArray bytes = readFileBytes(conSettingsFileName, &ok);
    if (!ok) {
        comprotocol = PROTOCOL_RS232;
        comport = 1;
        return;
    }
    Ui::InterfacePanel &ui = interfaceUi();
    ComSettings defaults;
    defaults.address = ui.StringIpAdress->currentText();
    defaults.portText = ui.StringPortNumber->text();
    const ComSettings s = readComSettings(bytes, defaults);
    comprotocol = s.protocol;
    comport = s.port;
    comportPath = s.device;
    ipBuf = s.address;
    portNumStr = s.portText;
    setRingValue(ui.EditCommunicationProtocol, comprotocol);
    showSelectedPort(ui.EditSelectComPort, comport, comportPath);
    ui.StringIpAdress->setEditText(ipBuf);
    ui.StringPortNumber->setText(portNumStr);
}

void InitConnectPanel()
{
    Ui::InterfacePanel &ui = interfaceUi();
    comprotocol = static_cast<uint16_t>(ringValue(ui.EditCommunicationProtocol));
    const bool serial = comprotocol == PROTOCOL_RS232;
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
    comprotocolold = static_cast<uint16_t>(ringValue(ui.EditCommunicationProtocol));
    comportold = comport;
    comportTextOld = ui.EditSelectComPort->currentText();
    ipBufOld = ui.StringIpAdress->currentText();
    portNumStrOld = ui.StringPortNumber->text();
}

void RestoreConnectionSettings()
{
    Ui::InterfacePanel &ui = interfaceUi();
    setRingValue(ui.EditCommunicationProtocol, comprotocolold);
    const int index = ui.EditSelectComPort->findText(comportTextOld);
    if (index >= 0)
        ui.EditSelectComPort->setCurrentIndex(index);
    else
        ui.EditSelectComPort->setEditText(comportTextOld);
    ui.StringIpAdress->setEditText(ipBufOld);
    ui.StringPortNumber->setText(portNumStrOld);
}

static void readConnectionControls()
{
    Ui::InterfacePanel &ui = interfaceUi();
    comprotocol = static_cast<uint16_t>(ringValue(ui.EditCommunicationProtocol));
    readPortSelector(ui.EditSelectComPort);
    ipBuf = ui.StringIpAdress->currentText().left(kAddressMax);
    portNumStr = ui.StringPortNumber->text().left(kPortTextMax);
}

void TryToConnect()
{
    CloseRS232();
    SetStatusText(QStringLiteral("TRY"));
    readConnectionControls();
    ProcessSystemEvents();
    Ui::DataPanel &d = dataUi();
    // The port number, or the device typed in its place.
    d.DispPort->setText(comportPath.isEmpty() ? QString::number(comport) : comportPath);
    d.DispAddress->setText(ipBuf);
    portNum = static_cast<int32_t>(leadingInt(portNumStr.toLatin1()));
    const bool serial = comprotocol == PROTOCOL_RS232;
    d.DispPort->setVisible(serial);
    d.LabelPort->setVisible(serial);
    d.DispAddress->setVisible(!serial);
    d.LabelAddress->setVisible(!serial);
    if (serial)
        InitRS232();
    else
        InitTCP_IP();
    if (ret >= 0) {
        CheckComLine();
        return;
    }
    // As a time-out, but the status keeps the reason the link did not open,
    // which is what the operator needs to read.
    run::poll = 0;
    comecho = 0;
    ShowChildPanel(NAV_INTERFACE);
}

void SaveCommunicationSettings()
{
    readConnectionControls();
    ComSettings s;
    s.protocol = comprotocol;
    s.port = comport;
    s.address = ipBuf;
    s.portText = portNumStr;
    s.device = comportPath;
    if (!writeFileBytes(conSettingsFileName, writeComSettings(s)))
        MessagePopup(QStringLiteral("ATTENTION!"),
                     QStringLiteral("The connection settings could not be saved to\n") + conSettingsFileName);
}

// ------------------------------------------------------------ history

void UpdateIpHistory()
{
    QComboBox *box = interfaceUi().StringIpAdress;
    ipBuf = box->currentText().left(kAddressMax);
    if (ipBuf.isEmpty())
        return;
    const QStringList items = updatedHistory(historyItems(), ipBuf);
    box->clear();
    box->addItems(items);
    box->setEditText(ipBuf);
    if (!writeFileBytes(ipComboBoxFileName, writeIpHistory(items)))
        MessagePopup(QStringLiteral("ATTENTION!"),
                     QStringLiteral("The server history could not be saved to\n") + ipComboBoxFileName);
}
