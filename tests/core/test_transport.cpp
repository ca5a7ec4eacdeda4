// The link against the simulated sensor, over TCP and a pseudo-terminal.
#include "program_fixture.h"

#include "core/commands.h"
#include "core/frame.h"
#include "core/link.h"
#include "ui_data_panel.h"
#include "ui_interface_panel.h"

#include <QTcpServer>
#include <QTest>

namespace
{

// One request and its reply, in the order every transaction uses.
void exchange(uint16_t command, double timeout = 1.0)
{
    // The request is built first, then stale input is thrown away, and only then is anything sent.
    // A flush after SendFrame could discard the reply itself.
    FillTxBuf(command, 0, 0, 0);
    FlushLink();
    // TCP needs its wait armed before the send, so that even an immediate reply finds the wait in
    // place; serial skips this step.
    if (CurrentLink().comprotocol == PROTOCOL_TCP)
        ArmTcpWait();
    SendFrame();
    WaitForFrame(timeout);
}

QString dataStatus()
{
    return dataUi().DispStatus->text();
}
QString interfaceStatus()
{
    return interfaceUi().DispStatus->text();
}

using Transport = EitherLinkTest;

TEST_P(Transport, ReplyOf36BytesIsComplete)
{
    // RAM word 0 comes back as reply word 2, behind the start word and the echoed command.
    sensor.ram()[0] = 777;
    exchange(frame::kReadGeneral);
    // bytesToRead is what is still outstanding of the 36 bytes, so 0 means the whole reply is in.
    EXPECT_EQ(CurrentLink().bytesToRead, 0);
    EXPECT_EQ(frame::getWord(CurrentLink().szReadBuf, 0), frame::kReplyStart);
    EXPECT_EQ(frame::getWord(CurrentLink().szReadBuf, 1), frame::kReadGeneral);
    EXPECT_EQ(frame::getWord(CurrentLink().szReadBuf, 2), 777);
}

TEST_P(Transport, ReplyInPiecesIsAssembledInOrder)
{
    // Every word gets its own value, from 0x0101 for i = 0 to 0x1010 for i = 15, so a piece stored
    // in the wrong place shows up as a wrong word.
    for (int i = 0; i < 16; ++i)
        sensor.ram()[static_cast<size_t>(i)] = static_cast<uint16_t>(0x0101 * (i + 1));
    sim::Faults f;
    f.splitPieces = 5;
    sensor.setFaults(f);
    exchange(frame::kReadGeneral);
    // Stops here if the reply is incomplete, since comparing words that never arrived would say
    // nothing about their order.
    ASSERT_EQ(CurrentLink().bytesToRead, 0);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(frame::getWord(CurrentLink().szReadBuf, 2 + i), 0x0101 * (i + 1)) << "word " << 2 + i;
}

TEST_P(Transport, SilentPeerEndsInTheTimeOut)
{
    sim::Faults f;
    // With 0 the simulator is silent from the very first request.
    f.silenceAfter = 0;
    sensor.setFaults(f);
    const double t0 = Timer();
    exchange(frame::kReadGeneral, 0.3);
    const double waited = Timer() - t0;
    EXPECT_EQ(CurrentLink().bytesToRead, 36);
    // The lower bound leaves 10 ms of tolerance below the 0.3 s asked for; the upper one would
    // catch a wait that ran for the default 1.0 s instead.
    EXPECT_GE(waited, 0.29);
    EXPECT_LT(waited, 1.0);
}

// Runs each TEST_P above twice, once per link kind.
INSTANTIATE_TEST_SUITE_P(Link, Transport, ::testing::Values(true, false), LinkName);

using TransportTest = ProgramTest;

TEST_F(TransportTest, SerialReplyWithExtraBytesQueuedIsNotComplete)
{
    sim::Simulator sensor;
    connectPty(sensor);
    sim::Faults f;
    // 36 reply bytes plus 4 extra make the 40 expected in dataSize. The serial wait wants exactly
    // 36, so a surplus counts as incomplete too.
    f.extraBytes = 4;
    sensor.setFaults(f);
    exchange(frame::kReadGeneral);
    EXPECT_NE(CurrentLink().bytesToRead, 0);
    EXPECT_EQ(CurrentLink().dataSize, 40);
}

TEST_F(TransportTest, UnsolicitedTcpBytesAreDropped)
{
    sim::Simulator sensor;
    ASSERT_TRUE(sensor.listenTcp());
    connectTcp(sensor);
    sim::Faults f;
    f.garbageMs = 10;
    // An odd count: a single burst left in front of the reply would shift it off its word
    // boundaries, and the start word check would fail.
    f.garbageBytes = 7;
    sensor.setFaults(f);
    PauseProcessingEvents(0.1); // garbage arrives while nobody waits
    // The garbage is switched off first, and the pause after it lets bytes still on their way
    // arrive before the exchange begins.
    f.garbageMs = 0;
    sensor.setFaults(f);
    PauseProcessingEvents(0.05);
    sensor.ram()[0] = 4321;
    exchange(frame::kReadGeneral);
    ASSERT_EQ(CurrentLink().bytesToRead, 0);
    EXPECT_EQ(frame::getWord(CurrentLink().szReadBuf, 0), frame::kReplyStart);
    EXPECT_EQ(frame::getWord(CurrentLink().szReadBuf, 2), 4321);
}

// A TCP conversation left open after switching to RS-232: a serial wait
// that timed out leaves dataSize 0 and bytesToRead 36, which once put TCP
// bytes 36 bytes in front of the receive buffer.
TEST_F(TransportTest, TcpBytesAfterASerialTimeOutStayOutOfTheBuffers)
{
    sim::Simulator sensor;
    ASSERT_TRUE(sensor.listenTcp());
    connectTcp(sensor);
    // Only the selected protocol changes. The port path names no device, so the wait below can do
    // nothing but time out.
    CurrentLink().comprotocol = PROTOCOL_RS232;
    CurrentLink().comportPath = QStringLiteral("/dev/vantor-no-such-port");
    InitRS232();
    WaitForFrame(0.01);
    // Preconditions: without exactly this pair of values the rest of the test would prove nothing.
    ASSERT_EQ(CurrentLink().dataSize, 0);
    ASSERT_EQ(CurrentLink().bytesToRead, 36);

    // Two different fill patterns, so that any stray byte in either buffer is noticed.
    std::memset(CurrentLink().szWriteBuf, 0x5A, sizeof CurrentLink().szWriteBuf);
    std::memset(CurrentLink().szReadBuf, 0x33, sizeof CurrentLink().szReadBuf);
    sim::Faults f;
    f.garbageMs = 5;
    // As long as a full reply, so if these bytes were counted, bytesToRead would drop from 36 to
    // 0.
    f.garbageBytes = 36;
    sensor.setFaults(f);
    PauseProcessingEvents(0.1);

    for (size_t i = 0; i < sizeof CurrentLink().szWriteBuf; ++i)
        ASSERT_EQ(CurrentLink().szWriteBuf[i], 0x5A) << "transmit buffer byte " << i;
    for (size_t i = 0; i < sizeof CurrentLink().szReadBuf; ++i)
        ASSERT_EQ(CurrentLink().szReadBuf[i], 0x33) << "receive buffer byte " << i;
    EXPECT_EQ(CurrentLink().bytesToRead, 36);
    EXPECT_EQ(activeTransport(), nullptr);
}

TEST_F(TransportTest, OpeningErrorsShowOnBothStatusDisplays)
{
    struct Case {
        const char *name;
        std::function<void()> open;
        QString text;
    };
    // Listening without a port number lets the system pick a free one. The number is read before
    // close(), after which nobody listens there and a connection is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 refusedPort = closed.serverPort();
    closed.close();
    const Case cases[] = {
        {"missing serial device",
         [] {
             CurrentLink().comportPath = QStringLiteral("/dev/vantor-no-such-port");
             InitRS232();
         },
         QStringLiteral("No serial port found")},
        {"port number out of range",
         [] {
             // The path set by the case before is cleared, so that the port number is what gets
             // judged.
             CurrentLink().comportPath.clear();
             CurrentLink().comport = 0;
             InitRS232();
         },
         QStringLiteral("Invalid port number")},
        {"refused TCP connection",
         [refusedPort] {
             CurrentLink().ipBuf = QStringLiteral("127.0.0.1");
             CurrentLink().portNum = refusedPort;
             InitTCP_IP();
         },
         // The code the operator can look up, and the system's reason.
         QStringLiteral("UnableToEstablishConnection: connection refused by 127.0.0.1:%1").arg(refusedPort)},
        {"unknown host",
         [] {
             // The .invalid domain is reserved and never resolves.
             CurrentLink().ipBuf = QStringLiteral("no-such-host.invalid");
             CurrentLink().portNum = 5101;
             InitTCP_IP();
         },
         QStringLiteral("FailedToConnect: host not found: no-such-host.invalid")},
        {"TCP port that cannot exist",
         [] {
             CurrentLink().ipBuf = QStringLiteral("127.0.0.1");
             // Above 65535; cut to 16 bits it would become 4464, a valid port.
             CurrentLink().portNum = 70000;
             InitTCP_IP();
         },
         QStringLiteral("InvalidParameter")},
    };
    for (const Case &c : cases) {
        // Resets both displays, so a text left by the previous case cannot pass for this one's.
        SetStatusText(QStringLiteral("-"));
        c.open();
        EXPECT_LT(CurrentLink().ret, 0) << c.name;
        EXPECT_EQ(dataStatus(), c.text) << c.name;
        EXPECT_EQ(interfaceStatus(), c.text) << c.name;
    }
    EXPECT_EQ(CurrentLink().tcpcon, 0);
    CurrentLink().comport = 1;
}

TEST_F(TransportTest, ErrorTablesCoverUnknownCodes)
{
    EXPECT_EQ(rs232ErrorText(-5), "RS-232 error!");
    EXPECT_EQ(rs232ErrorText(-99), "Timeout");
    // The trailing blank belongs to the expected text.
    EXPECT_EQ(tcpErrorText(-11), "TimeOutError ");
    EXPECT_EQ(tcpErrorText(-20), "InfoNotAvailable");
    EXPECT_EQ(tcpErrorText(-21), "Connection to server failed");
}

TEST_F(TransportTest, ServerClosingTheConnectionIsReported)
{
    sim::Simulator sensor;
    ASSERT_TRUE(sensor.listenTcp());
    connectTcp(sensor);
    sim::Faults f;
    // The first exchange still gets its full reply; the connection then closes, so the second one
    // stays incomplete.
    f.disconnectAfter = 1;
    sensor.setFaults(f);
    exchange(frame::kReadGeneral);
    EXPECT_EQ(CurrentLink().bytesToRead, 0);
    exchange(frame::kReadGeneral, 1.0);
    EXPECT_NE(CurrentLink().bytesToRead, 0);
    // The loss is told once Qt's socket code has returned.
    ASSERT_TRUE(QTest::qWaitFor([] { return !toolkit::script::shown().empty(); }, 1000));
    // back() on an empty list would be undefined, so the test must end here if no popup came.
    ASSERT_FALSE(toolkit::script::shown().empty());
    const auto &popup = toolkit::script::shown().back();
    EXPECT_EQ(popup.title, "TCP Client");
    EXPECT_EQ(popup.text, "Server has closed connection!");
    // A loss clears both the connection flag and the conversation handle.
    EXPECT_EQ(CurrentLink().tcpcon, 0);
    EXPECT_EQ(CurrentLink().g_hconversation, 0u);
}

} // namespace
