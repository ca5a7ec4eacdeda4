// The server port text and the port the TCP open is given.
#include "program_fixture.h"

#include "core/link.h"
#include "link/connection.h"
#include "ui_interface_panel.h"

namespace
{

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
