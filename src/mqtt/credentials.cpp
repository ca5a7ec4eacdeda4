#include "mqtt/credentials.h"

#include "core/inputfile.h"

#include <QFile>
#include <QList>
#include <QSslCertificate>

namespace
{

// Both files are small; a limit keeps a wrong name such as a device from
// being read forever.
constexpr qint64 kPasswordLimit = 4096;
constexpr qint64 kCaLimit = 1 << 20;

QByteArray readLimited(const QString &fileName, qint64 limit, QString *reason, const char *what)
{
    QFile file;
    QString why;
    // libmosquitto opens the certificate authority file itself, after this
    // check: a named pipe refused here never reaches it.
    if (!openInputFile(file, fileName, &why)) {
        *reason = QStringLiteral("cannot read the %1 %2: %3").arg(QLatin1String(what), fileName, why);
        return {};
    }
    const QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit)
        *reason = QStringLiteral("%1 is far too large to be a %2").arg(fileName, QLatin1String(what));
    return bytes;
}

QList<QByteArray> splitLines(QByteArray text)
{
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.mid(3);
    text.replace("\r\n", "\n").replace('\r', '\n');
    return text.split('\n');
}

} // namespace

PasswordRead passwordFromBytes(const QByteArray &bytes, const QString &shown)
{
    PasswordRead r;
    const QList<QByteArray> lines = splitLines(bytes);
    // The password itself is never part of a reason.
    if (lines.first().isEmpty()) {
        r.reason = QStringLiteral("%1:1: the password file's first line is empty").arg(shown);
        return r;
    }
    if (lines.first().contains('\0')) {
        r.reason = QStringLiteral("%1:1: a zero byte in the password").arg(shown);
        return r;
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (!lines[i].trimmed().isEmpty()) {
            r.reason = QStringLiteral("%1:%2: a password file holds one line, the password").arg(shown).arg(i + 1);
            return r;
        }
    }
    r.password = lines.first();
    return r;
}

PasswordRead readPasswordFile(const QString &fileName)
{
    PasswordRead r;
    const QByteArray bytes = readLimited(fileName, kPasswordLimit, &r.reason, "password file");
    if (!r.ok())
        return r;
    return passwordFromBytes(bytes, fileName);
}

QString checkCaBytes(const QByteArray &bytes, const QString &shown)
{
    // TLS reads lines that end in LF or CR LF; one that ends in CR alone
    // runs into the next, and the broker would be blamed for it.
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n'))
            return QStringLiteral("%1:%2: a line that ends in CR alone; certificate files end their lines in LF "
                                  "or CR LF")
                .arg(shown)
                .arg(bytes.left(i).count('\n') + 1);
    }
    const QList<QByteArray> lines = splitLines(bytes);
    int certificates = 0;
    int begin = 0; // line of the BEGIN of the block being read, 0 outside one
    QByteArray block;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const int number = static_cast<int>(i + 1);
        if (begin == 0) {
            if (line == "-----BEGIN CERTIFICATE-----") {
                begin = number;
                block = line + '\n';
            } else if (line.startsWith("-----BEGIN ")) {
                return QStringLiteral("%1:%2: \"%3\" where a certificate authority file holds certificates")
                    .arg(shown)
                    .arg(number)
                    .arg(QString::fromLatin1(line.left(60)));
            }
            // Text between the blocks (the subject lines some tools write)
            // is no certificate and no harm.
            continue;
        }
        block += line + '\n';
        if (line == "-----END CERTIFICATE-----") {
            const QList<QSslCertificate> read = QSslCertificate::fromData(block, QSsl::Pem);
            if (read.size() != 1 || read.first().isNull())
                return QStringLiteral("%1:%2: the certificate that begins here cannot be read").arg(shown).arg(begin);
            ++certificates;
            begin = 0;
        } else if (line.startsWith("-----")) {
            return QStringLiteral("%1:%2: \"%3\" inside the certificate that begins on line %4")
                .arg(shown)
                .arg(number)
                .arg(QString::fromLatin1(line.left(60)))
                .arg(begin);
        }
    }
    if (begin != 0)
        return QStringLiteral("%1:%2: the certificate that begins here has no END line").arg(shown).arg(begin);
    if (certificates == 0)
        return QStringLiteral("%1:1: no PEM certificate (\"-----BEGIN CERTIFICATE-----\") in the certificate "
                              "authority file")
            .arg(shown);
    return {};
}

QString checkCaFile(const QString &fileName)
{
    QString reason;
    const QByteArray bytes = readLimited(fileName, kCaLimit, &reason, "certificate authority file");
    if (!reason.isEmpty())
        return reason;
    return checkCaBytes(bytes, fileName);
}
