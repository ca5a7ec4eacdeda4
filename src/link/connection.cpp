#include "link/connection.h"

#include "app/panels.h"
#include "app/shell.h"
#include "app/toolkit.h"
#include "link/acquisition.h"
#include "link/checkedsave.h"
#include "link/link.h"
#include "link/transfer.h"
#include "link/transport.h"

#include "ui_data_panel.h"
#include "ui_interface_panel.h"

#include <QFile>
#include <QLineEdit>
#include <QSerialPortInfo>

#include <optional>

uint16_t comprotocolold, comportold;
QString ipBufOld, portNumStrOld;
QString comportTextOld;

namespace {

constexpr int kHistoryRecord = 100; // bytes of one address record
constexpr int kHistoryMax = 10;
constexpr int kAddressMax = 255;
constexpr int kPortTextMax = 31;

// The lines of a text file written on any platform: CR LF, LF and CR each end
// a line, and a leading UTF-8 byte-order mark is not part of the first line.
// At most `maxLines` lines are taken; `more` tells whether anything follows.
struct TextLines {
    QList<QByteArray> lines;
    bool unterminated = false; // the last line taken has no line end
    bool more = false;
};

TextLines splitLines(const QByteArray &bytes, int maxLines)
{
    TextLines t;
    qsizetype pos = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (pos < bytes.size()) {
        if (t.lines.size() == maxLines) {
            t.more = true;
            break;
        }
        qsizetype end = pos;
        while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        t.lines << bytes.mid(pos, end - pos);
        if (end == bytes.size()) {
            t.unterminated = true;
            break;
        }
        pos = end + (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1);
    }
    return t;
}

// Printable Latin-1: what the address and port fields can hold. Anything
// else in a field means the file is not one we wrote.
bool isFieldText(const QByteArray &text, int maxLength)
{
    if (text.size() > maxLength)
        return false;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || (b >= 0x80 && b < 0xA0))
            return false;
    }
    return true;
}

// A line that holds one decimal number in lo..hi and nothing else but spaces.
std::optional<uint16_t> numberLine(const QByteArray &line, int lo, int hi)
{
    if (!isFieldText(line, 100))
        return std::nullopt;
    const QByteArray t = line.trimmed();
    if (t.isEmpty() || t.size() > 5)
        return std::nullopt;
    int v = 0;
    for (const char c : t) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v < lo || v > hi)
        return std::nullopt;
    return static_cast<uint16_t>(v);
}

QByteArray crlf(const QByteArray &line) { return line + "\r\n"; }

// Both files are a few hundred bytes; a reader needs no more than this to
// see that a larger one is damaged.
constexpr qint64 kConfigReadMax = 64 * 1024;

QByteArray readFileBytes(const QString &name, bool *ok)
{
    QFile f(name);
    *ok = f.open(QIODevice::ReadOnly);
    return *ok ? f.read(kConfigReadMax) : QByteArray();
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

ComSettings readComSettings(const QByteArray &bytes, ComSettings s, bool *damaged)
{
    TextLines t = splitLines(bytes, 5);
    // Every line was written with its line end. A last line without one was
    // cut somewhere, so its value is not trusted.
    if (t.unterminated)
        t.lines.removeLast();
    bool bad = t.more || t.unterminated || t.lines.size() < 4;
    const auto number = [&](int i, int lo, int hi, uint16_t *into) {
        if (i >= t.lines.size())
            return;
        if (const auto v = numberLine(t.lines[i], lo, hi))
            *into = *v;
        else
            bad = true;
    };
    const auto text = [&](int i, int maxLength, QString *into) {
        if (i >= t.lines.size())
            return;
        if (isFieldText(t.lines[i], maxLength))
            *into = QString::fromLatin1(t.lines[i]);
        else
            bad = true;
    };
    number(0, PROTOCOL_RS232, PROTOCOL_TCP, &s.protocol);
    number(1, 1, 256, &s.port);
    text(2, kAddressMax, &s.address);
    text(3, kPortTextMax, &s.portText);
    text(4, kAddressMax, &s.device);
    if (damaged)
        *damaged = bad;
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

QStringList readIpHistory(const QByteArray &bytes, bool *damaged)
{
    const TextLines t = splitLines(bytes, kHistoryMax);
    // A complete record without its line end is still read, but the file
    // was cut.
    bool bad = t.more || t.unterminated;
    QStringList out;
    for (const QByteArray &field : t.lines) {
        const qsizetype zero = field.indexOf('\0');
        const QByteArray text = field.left(zero);
        const bool record = field.size() == kHistoryRecord && zero >= 0 &&
                            field.count('\0') == kHistoryRecord - zero && isFieldText(text, kHistoryRecord - 1);
        if (!record)
            bad = true;
        else if (!text.isEmpty())
            out << QString::fromLatin1(text);
    }
    if (damaged)
        *damaged = bad;
    return out;
}

int serverPortFromText(const QString &text)
{
    // Read as atoi reads: blanks, a sign, then the leading digits; but on
    // the whole number, so that no digits beyond 32 bits wrap into a port.
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        negative = text[i++] == QLatin1Char('-');
    qint64 port = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        digits = true;
        port = port * 10 + (text[i].unicode() - '0');
        if (port > 65535)
            return 0;
    }
    if (!digits || negative || port < 1)
        return 0;
    return static_cast<int>(port);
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
    bool damaged = false;
    const QStringList items = readIpHistory(bytes, &damaged);
    const QString shown = box->currentText();
    box->clear();
    box->addItems(items);
    box->setEditText(shown);
    if (damaged)
        MessagePopup(QStringLiteral("ATTENTION!"),
                     QStringLiteral("The server address history is damaged:\n%1\n\n"
                                    "Only the addresses that could be read are listed.")
                         .arg(ipComboBoxFileName));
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
    bool damaged = false;
    const ComSettings s = readComSettings(bytes, defaults, &damaged);
    comprotocol = s.protocol;
    comport = s.port;
    comportPath = s.device;
    ipBuf = s.address;
    portNumStr = s.portText;
    setRingValue(ui.EditCommunicationProtocol, comprotocol);
    showSelectedPort(ui.EditSelectComPort, comport, comportPath);
    ui.StringIpAdress->setEditText(ipBuf);
    ui.StringPortNumber->setText(portNumStr);
    if (damaged)
        MessagePopup(QStringLiteral("ATTENTION!"),
                     QStringLiteral("The connection settings file is damaged:\n%1\n\n"
                                    "Settings that could not be read keep their default values.")
                         .arg(conSettingsFileName));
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
    portNum = serverPortFromText(portNumStr);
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
    QString why;
    if (!saveFileChecked(conSettingsFileName, writeComSettings(s), &why))
        MessagePopup(QStringLiteral("ATTENTION!"), QStringLiteral("The connection settings could not be saved to\n%1\n\n"
                                                                  "%2\nThe file keeps its earlier content.")
                                                       .arg(conSettingsFileName, why));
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
    QString why;
    if (!saveFileChecked(ipComboBoxFileName, writeIpHistory(items), &why))
        MessagePopup(QStringLiteral("ATTENTION!"), QStringLiteral("The server history could not be saved to\n%1\n\n"
                                                                  "%2\nThe file keeps its earlier content.")
                                                       .arg(ipComboBoxFileName, why));
}
