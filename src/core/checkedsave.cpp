#include "core/checkedsave.h"

#include "core/inputfile.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <io.h>
#endif

namespace
{

checkedsave::DeviceFilter &deviceFilter()
{
    static checkedsave::DeviceFilter filter;
    return filter;
}

// Some file systems report a full disk only when the data is forced out, and
// QSaveFile::commit() ignores a failure there.
bool syncToDisk(QSaveFile &file, QString *error)
{
#if defined(Q_OS_UNIX)
    if (::fsync(file.handle()) == 0)
        return true;
#elif defined(Q_OS_WIN)
    if (::_commit(file.handle()) == 0)
        return true;
#else
    Q_UNUSED(file);
    return true;
#endif
    *error = qt_error_string(errno);
    return false;
}

#if defined(Q_OS_UNIX)
// The descriptor a name such as /dev/stdout or /dev/fd/3 stands for, when
// this program holds it; -1 otherwise. Written through the descriptor
// itself, the bytes go where the shell sent them (appending after `>>`),
// which reopening the name would not do.
int heldDescriptor(const QString &fileName)
{
    int fd = -1;
    if (fileName == QLatin1String("/dev/stdout"))
        fd = 1;
    else if (fileName == QLatin1String("/dev/stderr"))
        fd = 2;
    for (const QLatin1String head : {QLatin1String("/dev/fd/"), QLatin1String("/proc/self/fd/")}) {
        if (fileName.startsWith(head)) {
            bool ok = false;
            const int n = fileName.mid(head.size()).toInt(&ok);
            if (ok && n >= 0)
                fd = n;
        }
    }
    return fd >= 0 && ::fcntl(fd, F_GETFD) != -1 ? fd : -1;
}
#endif

bool writeAll(QFileDevice &file, const QByteArray &bytes, QString *why)
{
    const std::unique_ptr<QIODevice> filtered = deviceFilter() ? deviceFilter()(&file) : nullptr;
    QIODevice *out = filtered ? filtered.get() : &file;
    const qint64 written = out->write(bytes);
    if (written < 0) {
        *why = out->errorString();
        return false;
    }
    if (written != bytes.size()) {
        *why = QStringLiteral("Only %1 of %2 bytes were written.").arg(written).arg(bytes.size());
        return false;
    }
    return true;
}

// A pipe, a terminal or a device such as /dev/null is written as it is:
// there is no old content to keep, and a file put in its place would break
// whatever reads from it. A device that does not take the bytes (/dev/full)
// is a failed save all the same.
bool saveInPlace(const QString &fileName, int heldFd, const QByteArray &bytes, QString *error)
{
    QString why;
    bool ok = false;
#if defined(Q_OS_UNIX)
    QFile file;
    if (heldFd >= 0) {
        ok = file.open(heldFd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle);
        if (!ok)
            why = file.errorString();
    } else {
        // Without O_NONBLOCK, opening a named pipe waits for a reader that
        // may never come, and opening a serial port for its carrier.
        const int fd = ::open(QFile::encodeName(fileName).constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            why = errno == ENXIO ? QStringLiteral("no program reads from this FIFO (named pipe)")
                                 : qt_error_string(errno);
        } else {
            // The reader is there; from now on a full pipe waits for it.
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags >= 0)
                ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            ok = file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle);
            if (!ok) {
                why = file.errorString();
                ::close(fd);
            }
        }
    }
    if (ok)
        ok = writeAll(file, bytes, &why);
    if (file.isOpen()) {
        file.close();
        if (ok && file.error() != QFileDevice::NoError) {
            ok = false;
            why = file.errorString();
        }
    }
#else
    Q_UNUSED(fileName);
    Q_UNUSED(heldFd);
    Q_UNUSED(bytes);
    why = QStringLiteral("it is not a file");
#endif
    if (!ok && error)
        *error = why.isEmpty() ? QStringLiteral("The device did not take all the bytes.") : why;
    return ok;
}

} // namespace

void checkedsave::setDeviceFilter(DeviceFilter filter)
{
    deviceFilter() = std::move(filter);
}

std::unique_ptr<QIODevice> checkedsave::filterDevice(QIODevice *file)
{
    return deviceFilter() ? deviceFilter()(file) : nullptr;
}

checkedsave::Target checkedsave::targetOf(const QString &fileName, QString *reason)
{
#if defined(Q_OS_UNIX)
    if (heldDescriptor(fileName) >= 0)
        return Target::InPlace;
    // stat() follows a symbolic link to what it names; a link to nothing
    // is a new file where the link points, which QSaveFile makes.
    struct stat st {
    };
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0 || S_ISREG(st.st_mode))
        return Target::Replace;
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))
        return Target::InPlace;
    if (reason)
        *reason = notRegularFileReason(fileName);
    return Target::Refused;
#else
    const QString why = notRegularFileReason(fileName);
    if (why.isEmpty())
        return Target::Replace;
    if (reason)
        *reason = why;
    return Target::Refused;
#endif
}

bool saveFileChecked(const QString &fileName, const QByteArray &bytes, QString *error)
{
    QString refusal;
    switch (checkedsave::targetOf(fileName, &refusal)) {
    case checkedsave::Target::Refused:
        if (error)
            *error = refusal;
        return false;
    case checkedsave::Target::InPlace:
#if defined(Q_OS_UNIX)
        return saveInPlace(fileName, heldDescriptor(fileName), bytes, error);
#else
        return saveInPlace(fileName, -1, bytes, error);
#endif
    case checkedsave::Target::Replace: break;
    }
    // QSaveFile follows a symbolic link and replaces the file it names; the
    // link stays a link.
    QSaveFile file(fileName);
    const auto fail = [&](const QString &reason) {
        // Cancelling makes commit() throw the new bytes away and leave the old file.
        if (file.isOpen()) {
            file.cancelWriting();
            file.commit();
        }
        if (error)
            *error = reason.isEmpty() ? QStringLiteral("The file system did not take all the bytes.") : reason;
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());

    QString why;
    if (!writeAll(file, bytes, &why))
        return fail(why);
    // This Qt's commit() closes the file without looking at the result of
    // writing out its buffer: on a full disk it returned true and put an
    // empty file in place of the old one. So the buffer is written out and
    // checked here, while the save can still be cancelled.
    if (!file.flush() || file.error() != QFileDevice::NoError)
        return fail(file.errorString());
    if (!syncToDisk(file, &why))
        return fail(why);
    if (!file.commit())
        return fail(file.errorString());
    return true;
}
