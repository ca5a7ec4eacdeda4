// The connection-settings panel driven as the operator does it.
#include "program_fixture.h"

#include "core/link.h"
#include "core/transport.h"
#include "link/connection.h"
#include "ui_data_panel.h"
#include "ui_interface_panel.h"
#include "ui_main_panel.h"

#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

namespace
{

// Drives the connection panel through its widgets against a simulated sensor listening on TCP,
// then checks the panel, the link state and the files written. A test enters settings with
// enterTcpSettings, clicks a button and reads the outcome at once, with no waiting in between.
// Several tests depend on what the panel held when it was brought up, so the order of entering
// settings and opening the panel matters. The serial refusal texts are checked apart, by a plain
// function call.
class ConnectionPanel : public ProgramTest
{
  protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_TRUE(sensor.listenTcp());
        // Both files are redirected into the temporary directory, so a test neither reads nor
        // overwrites an operator's settings, and each test starts without them.
        Program().conSettings = dir.filePath(QStringLiteral("ComSettings.cfg"));
        Program().ipComboBox = dir.filePath(QStringLiteral("IPComboBox.cfg"));
    }
    void enterTcpSettings(const QString &address, quint16 port)
    {
        Ui::InterfacePanel &ui = interfaceUi();
        // The protocol is chosen before InitConnectPanel, and address and port are filled in after
        // it. Setting the texts from code does not emit editingFinished, so a test that needs the
        // panel to react to an edit emits that signal itself.
        setRingValue(ui.EditCommunicationProtocol, PROTOCOL_TCP);
        InitConnectPanel();
        ui.StringIpAdress->setEditText(address);
        ui.StringPortNumber->setText(QString::number(port));
    }
    QByteArray file(const QString &name)
    {
        QFile f(name);
        // A file that cannot be opened reads as empty, so a missing settings file fails the
        // comparison with the expected bytes.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir dir;
    sim::Simulator sensor{11};
};

TEST_F(ConnectionPanel, TryThenAcceptStoresTheSettingsAndShowsTheParameters)
{
    QTest::mouseClick(mainUi().ButtonConnect, Qt::LeftButton);
    ASSERT_TRUE(PanelVisible(interfacepanel));
    enterTcpSettings(QStringLiteral("127.0.0.1"), sensor.tcpPort());
    // isVisibleTo asks whether the field would show if the panel did, so the answer does not
    // depend on the windows above the panel.
    EXPECT_FALSE(interfaceUi().EditSelectComPort->isVisibleTo(GetPanel(interfacepanel)));
    QTest::mouseClick(interfaceUi().ButtonTryToConnect, Qt::LeftButton);
    EXPECT_EQ(CurrentLink().tcpcon, 1);
    EXPECT_EQ(interfaceUi().DispStatus->text(), QString::fromLatin1(sensor.versionText()));
    // Must hold before going on: a click on a disabled ACCEPT does nothing, and the checks after
    // it would fail for a misleading reason.
    ASSERT_TRUE(interfaceUi().ButtonAccept->isEnabled());
    EXPECT_TRUE(interfaceUi().ButtonTryToConnect->isEnabled()); // undimmed after the attempt

    QTest::mouseClick(interfaceUi().ButtonAccept, Qt::LeftButton);
    EXPECT_TRUE(PanelVisible(parapanel));
    // Four lines, each ended by CR LF. The com port is taken from the link because this test never
    // sets it, and the TCP port is whichever one the simulator listens on.
    const QByteArray expected = "1\r\n" + QByteArray::number(CurrentLink().comport) + "\r\n127.0.0.1\r\n" +
                                QByteArray::number(sensor.tcpPort()) + "\r\n";
    EXPECT_EQ(file(Program().conSettings), expected);
}

TEST_F(ConnectionPanel, ChangingASettingDimsAcceptUntilTheNextSuccessfulTry)
{
    QTest::mouseClick(mainUi().ButtonConnect, Qt::LeftButton);
    enterTcpSettings(QStringLiteral("127.0.0.1"), sensor.tcpPort());
    QTest::mouseClick(interfaceUi().ButtonTryToConnect, Qt::LeftButton);
    ASSERT_TRUE(interfaceUi().ButtonAccept->isEnabled());
    interfaceUi().StringPortNumber->setText(QStringLiteral("1"));
    // setText alone does not emit editingFinished, so the signal is sent by hand as leaving the
    // field would. ACCEPT must dim on the edit itself, before another attempt is made.
    emit interfaceUi().StringPortNumber->editingFinished();
    EXPECT_FALSE(interfaceUi().ButtonAccept->isEnabled());
}

TEST_F(ConnectionPanel, DiscardRestoresTheSettingsShownAtOpeningAndReconnects)
{
    // Entered before the CONNECT click, so these are the settings shown at opening that DISCARD
    // has to bring back.
    enterTcpSettings(QStringLiteral("127.0.0.1"), sensor.tcpPort());
    QTest::mouseClick(mainUi().ButtonConnect, Qt::LeftButton);
    // Names under .invalid are reserved and never resolve, so these settings cannot lead to a
    // connection by chance.
    enterTcpSettings(QStringLiteral("no-such-host.invalid"), 9);
    QTest::mouseClick(interfaceUi().ButtonDiscard, Qt::LeftButton);
    EXPECT_EQ(interfaceUi().StringIpAdress->currentText(), "127.0.0.1");
    EXPECT_EQ(interfaceUi().StringPortNumber->text(), QString::number(sensor.tcpPort()));
    // TRY TO CONNECT is not clicked in this test, so DISCARD has to end with an open link as well
    // as the old texts.
    EXPECT_EQ(CurrentLink().tcpcon, 1);
    EXPECT_TRUE(interfaceUi().ButtonAccept->isEnabled());
}

TEST_F(ConnectionPanel, EnteredAddressesFormTheHistoryFile)
{
    QComboBox *box = interfaceUi().StringIpAdress;
    box->clear();
    // The second "beta" moves to the front instead of being added again: alpha; beta, alpha;
    // gamma, beta, alpha; then beta, gamma, alpha. Four entries thus leave three.
    for (const char *a : {"alpha", "beta", "gamma", "beta"}) {
        box->setEditText(QString::fromLatin1(a));
        emit box->lineEdit()->editingFinished();
    }
    EXPECT_EQ(readIpHistory(file(Program().ipComboBox)), QStringList({"beta", "gamma", "alpha"}));
    EXPECT_EQ(box->count(), 3);
}

// A link that does not open brings up this panel as a time-out does, but
// the status keeps the reason; "TIMEOUT" would hide it.
TEST_F(ConnectionPanel, ALinkThatDoesNotOpenShowsWhyOnThisPanel)
{
    // The refused case aims at port 1, or at port 2 if the simulator itself happens to listen on
    // 1.
    const quint16 port = sensor.tcpPort();
    struct Case {
        const char *what;
        std::function<void()> enter;
        QString status;
    };
    const Case cases[] = {
        {"refused TCP connection",
         [&] { enterTcpSettings(QStringLiteral("127.0.0.1"), static_cast<quint16>(port == 1 ? 2 : 1)); },
         QStringLiteral("UnableToEstablishConnection: connection refused by 127.0.0.1:%1").arg(port == 1 ? 2 : 1)},
        {"missing serial device",
         [] {
             setRingValue(interfaceUi().EditCommunicationProtocol, PROTOCOL_RS232);
             InitConnectPanel();
             interfaceUi().EditSelectComPort->setEditText(QStringLiteral("/dev/vantor-no-such-port"));
         },
         QStringLiteral("No serial port found")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Leaving for the parameter panel makes the CONNECT click bring up the connection panel
        // anew for each case.
        ShowChildPanel(NAV_PARA);
        c.enter();
        QTest::mouseClick(mainUi().ButtonConnect, Qt::LeftButton);
        QTest::mouseClick(interfaceUi().ButtonTryToConnect, Qt::LeftButton);
        EXPECT_EQ(interfaceUi().DispStatus->text(), c.status);
        EXPECT_EQ(dataUi().DispStatus->text(), c.status);
        EXPECT_TRUE(PanelVisible(interfacepanel));
        EXPECT_FALSE(interfaceUi().ButtonAccept->isEnabled());
        EXPECT_EQ(CurrentLink().poll, 0);
    }
}

// With the flag set the device is reported as in use and the group is left out; otherwise access
// is missing, and an empty group name drops the bracket.
TEST(SerialRefusal, SaysWhetherTheDeviceIsHeldOrTheUserLacksAccess)
{
    EXPECT_EQ(serialRefusalReason(QStringLiteral("/dev/ttyUSB0"), false, QStringLiteral("dialout")),
              "permission denied - your user needs access to /dev/ttyUSB0 (group dialout)");
    EXPECT_EQ(serialRefusalReason(QStringLiteral("/dev/ttyS0"), false, QString()),
              "permission denied - your user needs access to /dev/ttyS0");
    EXPECT_EQ(serialRefusalReason(QStringLiteral("/dev/ttyS0"), true, QStringLiteral("dialout")),
              "/dev/ttyS0 is in use by another program");
}

// DISCARD after the time-out handling brought the panel up (no CONNECT
// click in between) returns to the settings the panel showed then.
TEST_F(ConnectionPanel, DiscardAfterATimeOutReturnsToTheSettingsShownThen)
{
    // What a fresh start holds before any panel was opened by hand.
    Panels().connection.comprotocolold = PROTOCOL_RS232;
    // With RS232 and empty texts as the remembered settings, DISCARD could not produce the values
    // expected below unless the time-out handling remembered the shown ones.
    Panels().connection.ipBufOld.clear();
    Panels().connection.portNumStrOld.clear();
    ShowChildPanel(NAV_PARA);
    enterTcpSettings(QStringLiteral("127.0.0.1"), sensor.tcpPort());
    SetPopupTimeout();
    ASSERT_TRUE(PanelVisible(interfacepanel));

    enterTcpSettings(QStringLiteral("no-such-host.invalid"), 9);
    QTest::mouseClick(interfaceUi().ButtonTryToConnect, Qt::LeftButton);
    // The link must be down here, so that the open link at the end can only come from DISCARD.
    ASSERT_EQ(CurrentLink().tcpcon, 0);
    QTest::mouseClick(interfaceUi().ButtonDiscard, Qt::LeftButton);
    EXPECT_EQ(ringValue(interfaceUi().EditCommunicationProtocol), PROTOCOL_TCP);
    EXPECT_EQ(interfaceUi().StringIpAdress->currentText(), "127.0.0.1");
    EXPECT_EQ(interfaceUi().StringPortNumber->text(), QString::number(sensor.tcpPort()));
    EXPECT_EQ(CurrentLink().tcpcon, 1);
}

} // namespace
