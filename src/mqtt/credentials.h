// What the broker connection reads from files: the password (never from
// the command line, where every user of the machine could read it) and the
// certificate authorities that vouch for a TLS broker.
#pragma once

#include <QByteArray>
#include <QString>

struct PasswordRead {
    QByteArray password;
    QString reason; // empty when the file held a password; else one line
    bool ok() const { return reason.isEmpty(); }
};

// The password is the file's first line, without its line end; a file that
// goes on after it is refused with the line that does not belong.
PasswordRead readPasswordFile(const QString &fileName);
// The same over the file's bytes; `shown` names the file in the reason.
PasswordRead passwordFromBytes(const QByteArray &bytes, const QString &shown);

// Empty when the file holds one or more PEM certificates and nothing else
// that looks like one; else why not, in one line with the line number
// where it went wrong.
QString checkCaFile(const QString &fileName);
QString checkCaBytes(const QByteArray &bytes, const QString &shown);
