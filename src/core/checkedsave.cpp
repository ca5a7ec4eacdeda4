#include "core/checkedsave.h"

#include <QSaveFile>

#include <cerrno>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <io.h>
#endif

namespace {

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

} // namespace

void checkedsave::setDeviceFilter(DeviceFilter filter) { deviceFilter() = std::move(filter); }

std::unique_ptr<QIODevice> checkedsave::filterDevice(QIODevice *file)
{
    return deviceFilter() ? deviceFilter()(file) : nullptr;
}

bool saveFileChecked(const QString &fileName, const QByteArray &bytes, QString *error)
{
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

    const std::unique_ptr<QIODevice> filtered = deviceFilter() ? deviceFilter()(&file) : nullptr;
    QIODevice *out = filtered ? filtered.get() : &file;
    const qint64 written = out->write(bytes);
    if (written < 0)
        return fail(out->errorString());
    if (written != bytes.size())
        return fail(QStringLiteral("Only %1 of %2 bytes were written.").arg(written).arg(bytes.size()));
    // This Qt's commit() closes the file without looking at the result of
    // writing out its buffer: on a full disk it returned true and put an
    // empty file in place of the old one. So the buffer is written out and
    // checked here, while the save can still be cancelled.
    if (!file.flush() || file.error() != QFileDevice::NoError)
        return fail(file.errorString());
    QString why;
    if (!syncToDisk(file, &why))
        return fail(why);
    if (!file.commit())
        return fail(file.errorString());
    return true;
}
