// What the broker connection takes from the operator: the broker's URL, the
// password file and the certificate authority file, each refused with one
// line that says what is wrong (and where, for the files).
#include "broker.h"
#include "mqtt/brokerurl.h"
#include "mqtt/credentials.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace
{

struct UrlCase {
    const char *text;
    bool tls;
    const char *host;
    int port;
    const char *reason; // a phrase of the refusal; nullptr when accepted
};

const UrlCase kUrls[] = {
    {"mqtt://broker.plant", false, "broker.plant", 1883, nullptr},
    {"mqtts://broker.plant", true, "broker.plant", 8883, nullptr},
    {"mqtt://10.0.0.7:1884", false, "10.0.0.7", 1884, nullptr},
    {"MQTTS://10.0.0.7:443/", true, "10.0.0.7", 443, nullptr},
    {"mqtt://[fd00::7]:1883", false, "fd00::7", 1883, nullptr},
    {"mqtts://[::1]", true, "::1", 8883, nullptr},
    {"tcp://broker:1883", false, "", 0, "scheme \"tcp\" is neither mqtt nor mqtts"},
    {"broker:1883", false, "", 0, "must be mqtt://HOST[:PORT] or mqtts://HOST[:PORT]"},
    {"mqtt://", false, "", 0, "no host"},
    {"mqtt://:1883", false, "", 0, "no host"},
    {"mqtt://broker:", false, "", 0, "port must be 1..65535, not \"\""},
    {"mqtt://broker:0", false, "", 0, "port must be 1..65535"},
    {"mqtt://broker:65536", false, "", 0, "port must be 1..65535"},
    {"mqtt://broker:+80", false, "", 0, "port must be 1..65535"},
    {"mqtt://broker:1883/plant/line1", false, "", 0, "goes on after the host and port (\"/plant/line1\")"},
    {"mqtt://broker?x=1", false, "", 0, "goes on after the host and port"},
    {"mqtt://bro ker", false, "", 0, "is not a host name or address"},
    {"mqtt://[fd00::7", false, "", 0, "no closing"},
    {"mqtt://[broker]:1883", false, "", 0, "is not an IPv6 address"},
    {"mqtt://[::1]x", false, "", 0, "after the IPv6 address"},
    // A control character in what is quoted would break the reason's line.
    {"mqtt://bro\nker:1883", false, "", 0, "\"bro?ker\" in the broker URL is not a host name"},
    {"mqtt://broker:18\r83", false, "", 0, "not \"18?83\""},
};

TEST(BrokerUrl, ParsesOrSaysWhyNot)
{
    for (const UrlCase &c : kUrls) {
        SCOPED_TRACE(c.text);
        const BrokerUrlParse p = parseBrokerUrl(QString::fromUtf8(c.text));
        if (!c.reason) {
            ASSERT_TRUE(p.ok()) << qPrintable(p.reason);
            EXPECT_EQ(p.url.tls, c.tls);
            EXPECT_EQ(p.url.host, QString::fromUtf8(c.host));
            EXPECT_EQ(p.url.port, c.port);
        } else {
            EXPECT_FALSE(p.ok());
            EXPECT_TRUE(p.reason.contains(QString::fromUtf8(c.reason))) << qPrintable(p.reason);
            EXPECT_FALSE(p.reason.contains(QLatin1Char('\n')));
        }
    }
}

// A password in the URL would be in the process list; the refusal does not
// repeat it either.
TEST(BrokerUrl, RefusesCredentialsWithoutRepeatingThem)
{
    for (const char *text : {"mqtt://user:s3cret@broker:1883", "mqtts://user@broker", "s3cret@broker"}) {
        const BrokerUrlParse p = parseBrokerUrl(QString::fromUtf8(text));
        EXPECT_FALSE(p.ok()) << text;
        EXPECT_TRUE(p.reason.contains(QLatin1String("--password-file"))) << qPrintable(p.reason);
        EXPECT_FALSE(p.reason.contains(QLatin1String("s3cret"))) << qPrintable(p.reason);
    }
}

// The address reader stops at a zero character; what follows it must not
// ride along into the client.
TEST(BrokerUrl, RefusesAnIpv6AddressWithZeroCharactersInIt)
{
    const QString text = QStringLiteral("mqtts://[::1") + QString(8, QChar(0)) + QStringLiteral("]:8883");
    const BrokerUrlParse p = parseBrokerUrl(text);
    EXPECT_FALSE(p.ok());
    EXPECT_TRUE(p.reason.contains(QLatin1String("is not an IPv6 address"))) << qPrintable(p.reason);
}

TEST(BrokerUrl, WhereBracketsIpv6)
{
    EXPECT_EQ(parseBrokerUrl(QStringLiteral("mqtt://[fd00::7]")).url.where(), QLatin1String("[fd00::7]:1883"));
    EXPECT_EQ(parseBrokerUrl(QStringLiteral("mqtts://b")).url.where(), QLatin1String("b:8883"));
}

struct PasswordCase {
    const char *name;
    QByteArray bytes;
    QByteArray password; // empty: refused
    const char *reason;
};

TEST(PasswordFile, FirstLineIsThePassword)
{
    const PasswordCase cases[] = {
        {"bare", "pa ss#word", "pa ss#word", nullptr},
        {"LF", "secret\n", "secret", nullptr},
        {"CRLF and blank lines", "secret\r\n\r\n  \n", "secret", nullptr},
        {"byte-order mark", "\xEF\xBB\xBFsecret\n", "secret", nullptr},
        {"empty file", "", "", "F:1: the password file's first line is empty"},
        {"empty first line", "\nsecret\n", "", "F:1: the password file's first line is empty"},
        {"second line", "secret\nuser=me\n", "", "F:2: a password file holds one line"},
        {"zero byte", QByteArray("sec\0ret\n", 8), "", "F:1: a zero byte"},
    };
    for (const PasswordCase &c : cases) {
        SCOPED_TRACE(c.name);
        const PasswordRead r = passwordFromBytes(c.bytes, QStringLiteral("F"));
        if (!c.reason) {
            ASSERT_TRUE(r.ok()) << qPrintable(r.reason);
            EXPECT_EQ(r.password, c.password);
        } else {
            EXPECT_FALSE(r.ok());
            EXPECT_TRUE(r.reason.startsWith(QString::fromUtf8(c.reason))) << qPrintable(r.reason);
            EXPECT_FALSE(r.reason.contains(QLatin1String("secret"))) << qPrintable(r.reason);
        }
    }
}

TEST(PasswordFile, MissingFileSaysSo)
{
    const PasswordRead r = readPasswordFile(QStringLiteral("/nonexistent/vantor.password"));
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.reason.startsWith(QLatin1String("cannot read the password file /nonexistent/vantor.password")))
        << qPrintable(r.reason);
}

class CaFile : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // An authority made for the test, as a plant's would be.
        ASSERT_EQ(testing_mqtt::runTool(
                      QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                       QStringLiteral("-nodes"), QStringLiteral("-keyout"), dir.filePath(QStringLiteral("ca.key")),
                       QStringLiteral("-out"), dir.filePath(QStringLiteral("ca.crt")), QStringLiteral("-days"),
                       QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=plant authority")}),
                  0);
        QFile f(dir.filePath(QStringLiteral("ca.crt")));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        pem = f.readAll();
        ASSERT_TRUE(pem.startsWith("-----BEGIN CERTIFICATE-----"));
    }
    QTemporaryDir dir;
    QByteArray pem;
};

TEST_F(CaFile, AcceptsCertificatesAndSaysWhereOthersGoWrong)
{
    QByteArray body = pem;
    body.replace("-----BEGIN CERTIFICATE-----\n", "").replace("-----END CERTIFICATE-----\n", "");
    QByteArray crlf = pem;
    crlf.replace('\n', "\r\n");
    QByteArray crOnly = pem;
    crOnly.replace('\n', '\r');
    const QByteArray crAlone = "F:" + QByteArray::number(pem.count('\n') + 1) + ": a line that ends in CR alone";
    const struct {
        const char *name;
        QByteArray bytes;
        const char *reason; // nullptr: accepted
    } cases[] = {
        {"one", pem, nullptr},
        {"two, with text between", "subject=CN = plant authority\r\n" + crlf + "\r\n" + pem, nullptr},
        {"junk", "this is no certificate\n", "F:1: no PEM certificate"},
        // Read here, but not by TLS.
        {"lines ended by CR alone", pem + crOnly, crAlone.constData()},
        {"empty", "", "F:1: no PEM certificate"},
        {"a private key", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n",
         "F:1: \"-----BEGIN PRIVATE KEY-----\" where a certificate authority file holds certificates"},
        {"damaged body", "\n\n-----BEGIN CERTIFICATE-----\nAAAAAAAA\n-----END CERTIFICATE-----\n",
         "F:3: the certificate that begins here cannot be read"},
        {"cut short", "\n" + pem.left(pem.size() / 2), "F:2: the certificate that begins here has no END line"},
        {"nested", "-----BEGIN CERTIFICATE-----\n" + body.left(64) + "\n-----BEGIN CERTIFICATE-----\n",
         "F:3: \"-----BEGIN CERTIFICATE-----\" inside the certificate that begins on line 1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString reason = checkCaBytes(c.bytes, QStringLiteral("F"));
        if (!c.reason)
            EXPECT_TRUE(reason.isEmpty()) << qPrintable(reason);
        else
            EXPECT_TRUE(reason.startsWith(QString::fromUtf8(c.reason))) << qPrintable(reason);
    }
    EXPECT_TRUE(checkCaFile(dir.filePath(QStringLiteral("ca.crt"))).isEmpty());
    EXPECT_TRUE(checkCaFile(dir.filePath(QStringLiteral("none.crt")))
                    .startsWith(QLatin1String("cannot read the certificate authority file")));
}

} // namespace
