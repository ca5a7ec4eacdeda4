#include "cli/descriptors.h"

#include <cerrno>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

namespace cli
{

void RaiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return;
    limit.rlim_cur = limit.rlim_max;
    // Refused, the program runs on with what it has.
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

QString WithDescriptorShortage(const QString &reason)
{
    // Whatever failed left no errno behind by the time it is reported, so a
    // descriptor is asked for now: one that needs no file and no device.
    const int fd = ::eventfd(0, EFD_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return reason;
    }
    const int error = errno;
    if (error == EMFILE) {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        return QStringLiteral("out of file descriptors (limit %1): %2").arg(QString::number(limit.rlim_cur), reason);
    }
    // The system's own limit; its figure is in a file, which cannot be
    // opened now.
    if (error == ENFILE)
        return QStringLiteral("out of file descriptors (the system's limit, fs.file-max): %1").arg(reason);
    return reason;
}

} // namespace cli
