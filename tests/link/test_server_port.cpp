// The server port text and the port the TCP open is given.
#include "program_fixture.h"

#include "core/link.h"
#include "link/connection.h"
#include "ui_interface_panel.h"

namespace {

TEST(ServerPort, TheWholeNumberIsCheckedNotItsLow32Bits)
{
    const struct {
        const char *text;
        int port;
    } cases[] = {
        {"502", 502},
        {"  502", 502},
        {"+502", 502},
        {"502 ", 502},
        {"502abc", 502}, // leading digits, as the port always was read
        {"00080", 80},
        {"1", 1},
        {"65535", 65535},
        {"65536", 0},
        {"0", 0},
        {"-1", 0},
        {"-65535", 0},
        {"", 0},
        {"abc", 0},
        {"4295006793", 0}, // 2^32 + 39497
        {"4294967297", 0}, // 2^32 + 1
        {"18446744073709551617", 0},
        {"99999999999999999999999999999999", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(serverPortFromText(QString::fromLatin1(c.text)), c.port) << c.text;
}

using ServerPortConnection = ProgramTest;

TEST_F(ServerPortConnection, APortTextBeyond32BitsDoesNotReachTheSensorsPort)
{
    sim::Simulator sensor{5};
    ASSERT_TRUE(sensor.listenTcp());
    Ui::InterfacePanel &ui = interfaceUi();
    setRingValue(ui.EditCommunicationProtocol, PROTOCOL_TCP);
    InitConnectPanel();
    ui.StringIpAdress->setEditText(QStringLiteral("127.0.0.1"));
    // Cut to 32 bits this text is the simulated sensor's own port.
    ui.StringPortNumber->setText(QString::number((qint64(1) << 32) + sensor.tcpPort()));
    CurrentLink().szStatus.clear();
    TryToConnect();
    EXPECT_EQ(CurrentLink().portNum, 0);
    EXPECT_EQ(CurrentLink().szStatus, "InvalidParameter");
    EXPECT_EQ(CurrentLink().tcpcon, 0);
    EXPECT_EQ(interfaceUi().DispStatus->text(), "InvalidParameter"); // the reason stays readable

    ui.StringPortNumber->setText(QString::number(sensor.tcpPort()));
    TryToConnect();
    EXPECT_EQ(CurrentLink().tcpcon, 1);
}

} // namespace
