// The start-up sequence as the program runs it: connection settings from
// the file beside the program, a connection attempt, and the panel the
// operator then sees, with a sensor that answers and with one that does not.
#include "program_fixture.h"

#include "core/frame.h"
#include "core/image.h"
#include "ui_data_panel.h"
#include "ui_interface_panel.h"
#include "ui_main_panel.h"
#include "ui_para_panel.h"

#include <QFile>
#include <QTcpServer>

#include <QTemporaryDir>

#include <functional>
#include <optional>

namespace
{

// The connection settings file that start-up reads from the program's
// directory, here a directory of the test's own.
class SettingsFile
{
  public:
    explicit SettingsFile(const QByteArray &content)
    {
        UseProgramDirectory(dir_.path());
        QFile f(JoinPath(dir_.path(), QStringLiteral("ComSettings.cfg")));
        ok_ = dir_.isValid() && f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
    }
    ~SettingsFile() { UseProgramDirectory(QString()); }
    bool ok() const { return ok_; }

  private:
    QTemporaryDir dir_;
    bool ok_ = false;
};

QByteArray tcpSettings(quint16 port)
{
    return "1\r\n1\r\n127.0.0.1\r\n" + QByteArray::number(port) + "\r\n";
}

QByteArray serialSettings(const QString &device)
{
    return "0\r\n1\r\n\r\n\r\n" + device.toLatin1() + "\r\n";
}

// A port on which nothing listens.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

struct StartupCase {
    const char *name;
    // Prepares the sensor (or its absence) and gives the settings file.
    std::function<QByteArray(sim::Simulator &)> arrange;
    bool connected;
    const char *status; // after a failed attempt
};

void PrintTo(const StartupCase &c, std::ostream *os)
{
    *os << c.name;
}

const StartupCase kCases[] = {
    {"SensorAnswersOverTcp",
     [](sim::Simulator &s) {
         s.listenTcp();
         return tcpSettings(s.tcpPort());
     },
     true, ""},
    {"NothingListensAtTheAddress", [](sim::Simulator &) { return tcpSettings(closedPort()); }, false,
     "UnableToEstablishConnection: connection refused by 127.0.0.1:"},
    {"SensorSilentOnTheSerialLine",
     [](sim::Simulator &s) {
         sim::Faults f;
         f.silenceAfter = 0;
         s.setFaults(f);
         return serialSettings(s.openPty());
     },
     false, "TIMEOUT"},
};

class Startup : public ProgramTest, public ::testing::WithParamInterface<StartupCase>
{
};

TEST_P(Startup, ShowsTheParametersOrTheConnectionSettings)
{
    const StartupCase &c = GetParam();
    sim::Simulator sensor{9};
    sensor.ram()[0] = 777; // power, so the panel shows what was read
    const SettingsFile settings(c.arrange(sensor));
    ASSERT_TRUE(settings.ok());
    paraUi().SlidePower->setValue(100);
    interfaceUi().ButtonAccept->setEnabled(false);
    // As the program's entry leaves things before start-up.
    ShowChildPanel(NAV_PARA);

    InitAll();

    Ui::MainPanel &m = mainUi();
    const int shown = c.connected ? parapanel : interfacepanel;
    QWidget *marked = c.connected ? static_cast<QWidget *>(m.ButtonPara) : m.ButtonConnect;
    EXPECT_TRUE(PanelVisible(shown));
    EXPECT_FALSE(PanelVisible(c.connected ? interfacepanel : parapanel));
    for (QWidget *b : {m.ButtonConnect, m.ButtonPara, m.ButtonTeachTable, m.ButtonColorGroups, m.ButtonRecorder,
                       m.ButtonCalibrate, m.ButtonTableAttr})
        EXPECT_EQ(GetButtonColor(b), b == marked ? kNavButtonMarked : kNavButtonColor) << b->objectName().toStdString();
    EXPECT_EQ(interfaceUi().ButtonAccept->isEnabled(), c.connected);
    if (c.connected) {
        EXPECT_EQ(dataUi().DispStatus->text(), QString::fromLatin1(sensor.versionText()));
        EXPECT_EQ(paraUi().SlidePower->value(), 777);
        EXPECT_EQ(sensor.received().size(), 2 + 1 + frame::kRows); // stop, version, the whole read
    } else {
        // The code, and after it the system's reason when there is one.
        EXPECT_TRUE(dataUi().DispStatus->text().startsWith(QLatin1String(c.status)))
            << dataUi().DispStatus->text().toStdString();
        EXPECT_EQ(interfaceUi().DispStatus->text(), dataUi().DispStatus->text());
        EXPECT_EQ(paraUi().SlidePower->value(), 100);
    }
    // Dimmed for the attempt, usable after it either way.
    EXPECT_TRUE(m.ButtonSend->isEnabled());
    EXPECT_TRUE(m.ButtonGo->isEnabled());
    EXPECT_TRUE(interfaceUi().ButtonTryToConnect->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(InitAll, Startup, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
