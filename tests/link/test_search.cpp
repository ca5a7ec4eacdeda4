// SEARCH on the connection panel against the simulated sensor, over TCP
// from the server history and over a pseudo-terminal typed as the device.
#include "program_fixture.h"

#include "core/link.h"
#include "core/scan.h"
#include "link/connection.h"
#include "link/search.h"
#include "ui/linkbar.h"
#include "ui_interface_panel.h"
#include "ui_main_panel.h"

#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

namespace
{

// Runs the connection panel's SEARCH through real widgets and checks the result table, the link
// bar and the settings file. The fixture gives one simulated sensor two ways in, a TCP port and a
// pseudo-terminal, so a single search can find it twice. Tests fill the address, port and device
// fields, click SEARCH, look rows up by the place in column 1 and double-click one to connect. The
// rows must be looked up after the search that filled them. Two further tests need no panel: they
// check how the places to try are put together and how a version reply becomes one line of text.
class Search : public ProgramTest
{
  protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_TRUE(sensor.listenTcp());
        pty = sensor.openPty();
        ASSERT_FALSE(pty.isEmpty());
        // Both files go into the temporary directory, so a test can tell from the file's existence
        // whether settings were stored, and nothing is left behind afterwards.
        Program().conSettings = dir.filePath(QStringLiteral("ComSettings.cfg"));
        Program().ipComboBox = dir.filePath(QStringLiteral("IPComboBox.cfg"));
        sensor.setVersionText("SEARCHED SENSOR 2.0");
    }
    // The row of the result table whose place is `where`; -1 when none.
    static int rowOf(const QString &where)
    {
        QTableWidget *t = interfaceUi().TableSearchResults;
        for (int r = 0; r < t->rowCount(); ++r)
            if (t->item(r, 1) && t->item(r, 1)->text() == where)
                return r;
        return -1;
    }
    // item() is dereferenced unchecked, so the row must exist; callers assert that rowOf() did not
    // give -1 first.
    static QString cell(int row, int column) { return interfaceUi().TableSearchResults->item(row, column)->text(); }
    static void doubleClickRow(int row)
    {
        // visualRect() gives viewport coordinates, so the mouse events have to go to the viewport
        // and not to the table itself. The single click comes first, as it does with a real mouse.
        QTableWidget *t = interfaceUi().TableSearchResults;
        const QRect cellRect = t->visualRect(t->model()->index(row, 1));
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, cellRect.center());
        QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, cellRect.center());
    }

    QTemporaryDir dir;
    sim::Simulator sensor{9};
    QString pty;
};

// SEARCH takes the link from the connection that was up: the bar says so
// at once, and keeps saying it until a connection is made again.
TEST_F(Search, TheBarFollowsTheLinkSearchClosed)
{
    Ui::InterfacePanel &ui = interfaceUi();
    QTest::mouseClick(mainUi().ButtonConnect, Qt::LeftButton);
    setRingValue(ui.EditCommunicationProtocol, PROTOCOL_TCP);
    InitConnectPanel();
    ui.StringIpAdress->clear();
    ui.StringIpAdress->setEditText(QStringLiteral("127.0.0.1"));
    ui.StringPortNumber->setText(QString::number(sensor.tcpPort()));
    QTest::mouseClick(ui.ButtonTryToConnect, Qt::LeftButton);
    ASSERT_TRUE(LinkStateShown().startsWith("Connected: SEARCHED SENSOR 2.0")) << LinkStateShown().toStdString();
    ASSERT_EQ(ShownLinkState(), eventlog::LinkState::Connected);

    // The checks follow the click directly, so the search has to be finished when the click
    // returns.
    QTest::mouseClick(ui.ButtonSearch, Qt::LeftButton);
    EXPECT_FALSE(CurrentLink().isOpen());
    EXPECT_EQ(LinkStateShown(), "No link: closed for SEARCH");
    EXPECT_EQ(ShownLinkState(), eventlog::LinkState::NoLink);
    EXPECT_TRUE(EventLog().text().contains("No link: closed for SEARCH"));

    const int row = rowOf(QStringLiteral("127.0.0.1:%1").arg(sensor.tcpPort()));
    ASSERT_GE(row, 0);
    doubleClickRow(row);
    EXPECT_TRUE(LinkStateShown().startsWith("Connected: SEARCHED SENSOR 2.0")) << LinkStateShown().toStdString();
}

TEST_F(Search, ListsEveryPlaceWithItsAnswerAndChoosingOneConnectsWithoutAccepting)
{
    Ui::InterfacePanel &ui = interfaceUi();
    QTest::mouseClick(mainUi().ButtonConnect, Qt::LeftButton);
    ui.StringIpAdress->clear();
    // The .invalid domain is reserved and does not resolve, which gives a place that fails at the
    // name lookup without depending on the network.
    ui.StringIpAdress->addItems({QStringLiteral("127.0.0.1"), QStringLiteral("no-such-host.invalid")});
    ui.StringIpAdress->setEditText(QStringLiteral("127.0.0.1"));
    ui.StringPortNumber->setText(QString::number(sensor.tcpPort()));
    // Starting from RS232 makes the later switch to TCP visible as the effect of the chosen row.
    setRingValue(ui.EditCommunicationProtocol, PROTOCOL_RS232);
    InitConnectPanel();
    ui.EditSelectComPort->setEditText(pty);

    QTest::mouseClick(ui.ButtonSearch, Qt::LeftButton);
    EXPECT_TRUE(ui.ButtonSearch->isEnabled());
    const QString tcpPlace = QStringLiteral("127.0.0.1:%1").arg(sensor.tcpPort());
    // The order matters below: expected[2] is the place that gives no answer.
    const struct {
        QString where, interface, answer;
    } expected[] = {
        {pty, "RS232", "SEARCHED SENSOR 2.0"},
        {tcpPlace, "TCP/IP", "SEARCHED SENSOR 2.0"},
        {QStringLiteral("no-such-host.invalid:%1").arg(sensor.tcpPort()), "TCP/IP", "cannot connect: host not found"},
    };
    for (const auto &e : expected) {
        SCOPED_TRACE(e.where.toStdString());
        const int row = rowOf(e.where);
        ASSERT_GE(row, 0);
        EXPECT_EQ(cell(row, 0), e.interface);
        EXPECT_EQ(cell(row, 2), e.answer);
    }
    // Ten characters take in the blank after the number, so a count such as 20 would not pass as
    // 2. The unknown host is not counted.
    EXPECT_EQ(ui.DispStatus->text().left(10), QStringLiteral("SEARCH: 2 "));
    // The search took the link; nothing was read or written beyond the
    // version requests (and the stop of automatic sending before each).
    EXPECT_EQ(CurrentLink().tcpcon, 0);
    for (const frame::Words &w : sensor.received())
        EXPECT_TRUE(w[1] == frame::kVersion || w[1] == frame::kAutoSend) << "command " << w[1];

    // A place that did not answer is not taken.
    doubleClickRow(rowOf(expected[2].where));
    EXPECT_EQ(ringValue(ui.EditCommunicationProtocol), PROTOCOL_RS232);
    EXPECT_EQ(CurrentLink().tcpcon, 0);

    doubleClickRow(rowOf(tcpPlace));
    EXPECT_EQ(ringValue(ui.EditCommunicationProtocol), PROTOCOL_TCP);
    EXPECT_EQ(ui.StringIpAdress->currentText(), "127.0.0.1");
    EXPECT_EQ(ui.StringPortNumber->text(), QString::number(sensor.tcpPort()));
    EXPECT_EQ(CurrentLink().tcpcon, 1);
    EXPECT_TRUE(ui.DispStatus->text().startsWith(QStringLiteral("SEARCHED SENSOR 2.0")));
    EXPECT_TRUE(ui.ButtonAccept->isEnabled());
    EXPECT_FALSE(QFile::exists(Program().conSettings)) << "only ACCEPT stores the settings";

    // From the keyboard: the row chosen, then Enter.
    InitSearch();
    // The search just repeated has filled the table again, so the row is looked up anew. The key
    // goes to the table's current cell, which must be set before Enter.
    ui.TableSearchResults->setFocus();
    ui.TableSearchResults->setCurrentCell(rowOf(pty), 1);
    QTest::keyClick(ui.TableSearchResults, Qt::Key_Return);
    EXPECT_EQ(ringValue(ui.EditCommunicationProtocol), PROTOCOL_RS232);
    EXPECT_EQ(ui.EditSelectComPort->currentText(), pty);
    EXPECT_TRUE(ui.DispStatus->text().startsWith(QStringLiteral("SEARCHED SENSOR 2.0")));
    QTest::mouseClick(ui.ButtonAccept, Qt::LeftButton);
    // Starts as true so that the check below passes only if reading the stored file cleared it.
    bool damaged = true;
    QFile f(Program().conSettings);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(readComSettings(f.readAll(), {}, &damaged).device, pty);
    EXPECT_FALSE(damaged);
}

// Blank entries are dropped and repeats keep the first spelling: sensor.local counts as
// Sensor.local because case is ignored in host names. An IPv6 address is put in brackets, so that
// its own colons stay apart from the one before the port.
TEST(ScanTargets, EachPlaceOnceSerialFirstAndAddressesWithTheServerPort)
{
    const QList<ScanTarget> t = scanTargets({"/dev/ttyUSB0", " ", "/dev/ttyUSB0", "/dev/pts/3"},
                                            {"Sensor.local", "", "sensor.local", "10.0.0.2", "fe80::1"}, 5000);
    QStringList places;
    for (const ScanTarget &s : t)
        places << s.where();
    EXPECT_EQ(places,
              QStringList({"/dev/ttyUSB0", "/dev/pts/3", "Sensor.local:5000", "10.0.0.2:5000", "[fe80::1]:5000"}));
    // Without a usable port the addresses are still listed, to say why they were not tried.
    for (int port : {0, 70000}) {
        // 0 and 70000 both lie outside 1 to 65535 and come back as port 0, the mark of an unusable
        // port.
        const QList<ScanTarget> none = scanTargets({}, {"10.0.0.2"}, port);
        ASSERT_EQ(none.size(), 1);
        EXPECT_EQ(none[0].port, 0);
    }
}

TEST(ScanTargets, VersionLineShowsControlBytesAndDropsThePadding)
{
    // The rest of the array is zero, so the text ends at the first zero well before 36. The bytes
    // 0x01 and 0x7F each become a question mark; the three trailing blanks go, while the one
    // inside stays.
    const char reply[36] = "ABC\x01 V6\x7F   ";
    EXPECT_EQ(versionLine(reply, 36), "ABC? V6?");
    // C1 controls too: 0x9B is a terminal's escape sequence introducer.
    const char c1[36] = "\x9B"
                        "31mV6 \x80\x9F\xA0\xF7";
    // 0x80 and 0x9F bound the C1 range and are replaced, whereas 0xA0 and 0xF7 are kept as their
    // Latin-1 characters. The literal is in two pieces because a hex escape would otherwise
    // swallow the digits 31 that follow it.
    EXPECT_EQ(versionLine(c1, 36), QStringLiteral("?31mV6 ??\u00A0\u00F7"));
    const char full[36] = {'X', 'Y', 'Z'}; // no terminating zero needed within the size
    EXPECT_EQ(versionLine(full, 3), "XYZ");
}

} // namespace
