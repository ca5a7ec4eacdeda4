/*
 * Turns command-line text into sensor places, names them, and checks names and topic prefixes
 * before they are used in topics and CSV rows. Both parsers split off an optional name and fill
 * the place; a default name is derived from that place, while a given one goes through the name
 * check. Problems travel as text: an empty string means success, and a parser's reason decides
 * whether its result is ok. Duplicates are looked for separately, over the whole list.
 */
#include "core/sensorplace.h"

#include "core/port.h"

#include <QSet>

#include <algorithm>

QString SensorPlace::where() const
{
    if (kind == Serial)
        return device;
    // Brackets keep an IPv6 address's own colons apart from the port's: "::1" with 5000 reads
    // "[::1]:5000".
    const QString shown = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return shown + QLatin1Char(':') + QString::number(port);
}

namespace
{

// Characters a topic level or a CSV field cannot carry as they are.
bool awkward(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('+') || c == QLatin1Char('#') || c == QLatin1Char(',') ||
           c == QLatin1Char('"') || c.isSpace() || c.category() == QChar::Other_Control;
}

constexpr int kMaxNameLength = 100;

} // namespace

QString defaultSensorName(const SensorPlace &place)
{
    QString name;
    if (place.kind == SensorPlace::Tcp) {
        name = place.host + QLatin1Char('_') + QString::number(place.port);
    } else {
        name = place.device;
        if (name.startsWith(QLatin1String("/dev/")))
            name = name.mid(5);
        // Covers paths outside /dev and doubled slashes: "/tmp/a" becomes "tmp/a" here and "tmp_a"
        // below. A device of slashes alone ends up empty.
        while (name.startsWith(QLatin1Char('/')))
            name = name.mid(1);
    }
    // A colon is replaced here although a given name may hold one, so "::1" with 5000 becomes
    // "__1_5000".
    for (QChar &c : name)
        if (awkward(c) || c == QLatin1Char(':'))
            c = QLatin1Char('_');
    // Topics that begin with "$" belong to the broker.
    if (name.startsWith(QLatin1Char('$')))
        name[0] = QLatin1Char('_');
    return name;
}

QString sensorNameProblem(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("a sensor's name may not be empty");
    if (name.size() > kMaxNameLength)
        return QStringLiteral("the sensor name \"%1...\" is longer than %2 characters")
            .arg(name.left(20))
            .arg(kMaxNameLength);
    if (name.startsWith(QLatin1Char('$')))
        return QStringLiteral("the sensor name \"%1\" begins with \"$\", which marks the broker's own topics")
            .arg(name);
    for (const QChar c : name)
        if (awkward(c))
            return QStringLiteral("the sensor name \"%1\" holds %2; a name is one topic level and one CSV field")
                .arg(name, c.category() == QChar::Other_Control || c.isSpace()
                               ? QStringLiteral("a blank or control character")
                               : QStringLiteral("\"%1\"").arg(c));
    return {};
}

QString topicPrefixProblem(const QString &prefix)
{
    if (prefix.isEmpty())
        return QStringLiteral("the topic prefix may not be empty");
    if (prefix.startsWith(QLatin1Char('$')))
        return QStringLiteral("the topic prefix \"%1\" begins with \"$\", which marks the broker's own topics")
            .arg(prefix);
    // Single slashes inside are fine, since a prefix may span several levels: "plant/line" passes,
    // "plant//line" does not.
    if (prefix.startsWith(QLatin1Char('/')) || prefix.endsWith(QLatin1Char('/')) ||
        prefix.contains(QLatin1String("//")))
        return QStringLiteral("the topic prefix \"%1\" has an empty level").arg(prefix);
    for (const QChar c : prefix)
        if (c == QLatin1Char('+') || c == QLatin1Char('#') || c.category() == QChar::Other_Control)
            return QStringLiteral("the topic prefix \"%1\" holds a wildcard or control character").arg(prefix);
    return {};
}

PlaceParse parseTcpPlace(const QString &text)
{
    PlaceParse r;
    const QString shape = QStringLiteral("--tcp wants HOST:PORT[=NAME] with a port 1..65535, not \"%1\"").arg(text);
    QString place = text;
    QString name;
    bool named = false;
    // The first "=" splits, so any later one belongs to the name.
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    if (equals >= 0) {
        place = text.left(equals);
        name = text.mid(equals + 1);
        named = true;
    }
    // The last colon marks the port, so "::1:5000" gives host "::1" even without brackets. A colon
    // at position 0 leaves the host empty and is refused.
    const qsizetype colon = place.lastIndexOf(QLatin1Char(':'));
    QString host = colon > 0 ? place.left(colon) : QString();
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    const std::optional<uint16_t> port = colon > 0 ? parsePort(QStringView(place).mid(colon + 1)) : std::nullopt;
    if (host.isEmpty() || !port) {
        r.reason = shape;
        return r;
    }
    r.place.kind = SensorPlace::Tcp;
    r.place.host = host;
    r.place.port = *port;
    // The default name is built from kind, host and port, so these must be set first.
    r.place.name = named ? name : defaultSensorName(r.place);
    if (named)
        r.reason = sensorNameProblem(name);
    return r;
}

PlaceParse parseSerialPlace(const QString &text, bool named)
{
    PlaceParse r;
    QString device = text;
    QString name;
    // The last "=" splits here, as a path may hold one itself: "/dev/a=b=x" is device "/dev/a=b"
    // named "x".
    const qsizetype equals = named ? text.lastIndexOf(QLatin1Char('=')) : -1;
    if (equals >= 0) {
        device = text.left(equals);
        name = text.mid(equals + 1);
    }
    if (device.isEmpty()) {
        r.reason = QStringLiteral("--serial wants a device");
        return r;
    }
    r.place.kind = SensorPlace::Serial;
    r.place.device = device;
    // Derived even when a name is given: an empty result shows that the device, such as "/dev/",
    // names nothing.
    r.place.name = defaultSensorName(r.place);
    if (r.place.name.isEmpty())
        r.reason = QStringLiteral("--serial wants a device, not \"%1\"").arg(device);
    else if (equals >= 0) {
        r.place.name = name;
        r.reason = sensorNameProblem(name);
    }
    return r;
}

QString duplicateNameProblem(const QList<SensorPlace> &places)
{
    QSet<QString> seen;
    // Names are compared exactly, case included, and the first repeat is reported.
    for (const SensorPlace &p : places) {
        if (seen.contains(p.name))
            return QStringLiteral("two sensors go by the name \"%1\"; name them with --tcp HOST:PORT=NAME").arg(p.name);
        seen.insert(p.name);
    }
    return {};
}
