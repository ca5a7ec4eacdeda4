#include "core/inputfile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{

#if defined(Q_OS_UNIX)
QString kindReason(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("it is a FIFO (named pipe), not a file");
    if (S_ISDIR(mode))
        return QStringLiteral("it is a directory, not a file");
    if (S_ISCHR(mode))
        return QStringLiteral("it is a character device, not a file");
    if (S_ISBLK(mode))
        return QStringLiteral("it is a block device, not a file");
    if (S_ISSOCK(mode))
        return QStringLiteral("it is a socket, not a file");
    return QStringLiteral("it is not a file");
}

// A pipe reached through a descriptor this program already holds was
// handed on by whoever started it, who writes to it; a named pipe met by
// its own name was not, and may have no writer at all.
bool pipeAlreadyOpen(int fd, const QString &fileName)
{
    if (fileName == QLatin1String("/dev/stdin") || fileName.startsWith(QLatin1String("/dev/fd/")) ||
        fileName.startsWith(QLatin1String("/proc/self/fd/")))
        return true;
    char target[64] = {};
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    return n > 0 && QByteArrayView(target, n).startsWith("pipe:");
}
#endif

} // namespace

bool openInputFile(QFile &file, const QString &fileName, QString *error)
{
    const auto refuse = [&](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
#if defined(Q_OS_UNIX)
    const QByteArray path = QFile::encodeName(fileName);
    // Looked at before opening, so that no device is opened at all: opening
    // some of them already does something.
    struct stat st {
    };
    if (::stat(path.constData(), &st) != 0)
        return refuse(qt_error_string(errno));
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode))
        return refuse(kindReason(st.st_mode));
    // Without O_NONBLOCK, opening a named pipe waits for a writer.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return refuse(qt_error_string(errno));
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || (S_ISFIFO(st.st_mode) && pipeAlreadyOpen(fd, fileName)))) {
        const QString reason = kindReason(st.st_mode);
        ::close(fd);
        return refuse(reason);
    }
    // A pipe that was handed on is read as a pipe: waiting for its writer.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return refuse(file.errorString());
    }
    return true;
#else
    const QFileInfo info(fileName);
    if (info.exists() && !info.isFile())
        return refuse(info.isDir() ? QStringLiteral("it is a directory, not a file")
                                   : QStringLiteral("it is not a file"));
    file.setFileName(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(file.errorString());
    return true;
#endif
}

QString notRegularFileReason(const QString &fileName)
{
#if defined(Q_OS_UNIX)
    struct stat st {
    };
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0 || S_ISREG(st.st_mode))
        return {};
    return kindReason(st.st_mode);
#else
    const QFileInfo info(fileName);
    if (!info.exists() || info.isFile())
        return {};
    return info.isDir() ? QStringLiteral("it is a directory, not a file") : QStringLiteral("it is not a file");
#endif
}

QString decodeTextLine(QByteArrayView line)
{
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return utf8(line);
}
