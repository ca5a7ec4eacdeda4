/*
 * Builds the parts of a change-log record as plain values: lists of changed settings, the name and
 * place of a sensor, and the phrase for how a write ended. Both image comparisons pass a lookup to
 * one shared loop, which asks it for the held value of each word. An empty answer means the value
 * is not known, so the word is listed without an old one. No state is kept between calls.
 */
#include "core/changerecord.h"

namespace changelog
{

namespace
{

template <typename Held> QList<Change> changesOf(const backup::Image &image, Held held)
{
    const backup::Image now = backup::asReadBack(image);
    QList<Change> changes;
    for (size_t i = 0; i < image.size(); ++i) {
        const std::optional<uint16_t> old = held(static_cast<int>(i));
        // The comparison uses the word as the sensor would give it back, while the record below
        // shows the word as written. A held 31 against a written 40 that reads back as 31 is left
        // out; a held 5 is listed as 5 to 40.
        if (old && *old == now[i])
            continue;
        Change c;
        c.name = backup::wordName(static_cast<int>(i));
        if (old)
            c.old = QString::number(*old);
        c.now = QString::number(image[i]);
        changes << c;
    }
    return changes;
}

} // namespace

QList<Change> imageChanges(const std::optional<backup::Image> &before, const backup::Image &image)
{
    return changesOf(image, [&before](int i) -> std::optional<uint16_t> {
        if (!before)
            return std::nullopt;
        return (*before)[static_cast<size_t>(i)];
    });
}

QList<Change> imageChanges(const unsent::SensorCopy &held, const backup::Image &image)
{
    return changesOf(image, [&held](int i) -> std::optional<uint16_t> {
        if (!held.known(i))
            return std::nullopt;
        return held.word(i);
    });
}

QList<Change> factorChanges(const std::optional<backup::Factors> &before, const backup::Factors &factors)
{
    // The names follow the index order of the factors, and the loop runs to factors.size(), so a
    // longer Factors needs a further name here.
    static const char *const names[] = {"red", "green", "blue"};
    QList<Change> changes;
    for (size_t i = 0; i < factors.size(); ++i) {
        // Factors are compared as they are, with no read-back conversion; when `before` is empty,
        // each one is listed.
        if (before && (*before)[i] == factors[i])
            continue;
        Change c;
        c.name = QLatin1String(names[i]);
        if (before)
            c.old = QString::number((*before)[i]);
        c.now = QString::number(factors[i]);
        changes << c;
    }
    return changes;
}

QString sensorName(bool tcp, const QString &host, int port, const QString &device)
{
    if (!tcp)
        return device;
    // A colon in the host would run into the one before the port, so host a:b with port 5100
    // becomes [a:b]:5100.
    const QString shown = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return shown + QLatin1Char(':') + QString::number(port);
}

QString sensorPlace(bool tcp, const QString &host, int port, const QString &device)
{
    // Earlier records are found by this text, so a changed format would no longer match them.
    return tcp ? QStringLiteral("tcp:") + sensorName(tcp, host, port, device) : device;
}

QString stoppedOutcome(const TransferStop &stop, const QString &reason)
{
    QString where;
    // Only a row carries its number into the text; a stopped cube-root block is reported as the
    // table as a whole.
    switch (stop.step) {
    case TransferStop::None: where = QStringLiteral("the first frame"); break;
    case TransferStop::Load: where = QStringLiteral("the EEPROM load"); break;
    case TransferStop::General: where = QStringLiteral("the general parameters"); break;
    case TransferStop::Row: where = QStringLiteral("row %1").arg(stop.row); break;
    case TransferStop::Store: where = QStringLiteral("the EEPROM store"); break;
    case TransferStop::StopSending:
    case TransferStop::Version: where = QStringLiteral("the version request"); break;
    case TransferStop::Factors: where = QStringLiteral("the calibration factors"); break;
    case TransferStop::TableStart:
    case TransferStop::TableBlock: where = QStringLiteral("the cube-root table"); break;
    }
    return stoppedAt(where, reason);
}

QString readBackOutcome(const QStringList &differences)
{
    if (differences.isEmpty())
        return QLatin1String(kReadBackEqual);
    return QStringLiteral("read back different in %1 value%2")
        .arg(differences.size())
        .arg(differences.size() == 1 ? QString() : QStringLiteral("s"));
}

} // namespace changelog
