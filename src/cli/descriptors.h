// The process's share of file descriptors. Every sensor of a line holds a
// few (its link, its broker connection and the library's wake-up pair), so
// a long line meets the soft limit a service manager leaves, often 1024,
// long before the hard one; and Qt and the MQTT library report a socket
// they could not make only as a failed connection.
#pragma once

#include <QString>

namespace cli
{

// The soft RLIMIT_NOFILE raised to the hard one. Nothing in the program
// waits with select(), so descriptors above 1024 are safe to use.
void RaiseDescriptorLimit();

// `reason` with "out of file descriptors (limit N): " in front while no
// further descriptor can be opened, so that a link or a socket that failed
// for that names the cause; otherwise `reason` as it is.
QString WithDescriptorShortage(const QString &reason);

} // namespace cli
