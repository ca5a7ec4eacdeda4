/*
 * Turns the command line into a ParsedOptions that holds a help or version request, an error text,
 * or settings ready to apply. Parser errors come first, then help, version and stray arguments,
 * and only then the values, read by strict helpers that refuse anything outside a stated range.
 * The first bad value is the one reported, and later checks leave it in place. After an error the
 * settings may be partly filled, so a caller has to look at help, version and error before using
 * them.
 */
#include "options.h"

#include "core/port.h"

#include <QCommandLineParser>

#include <cmath>
#include <optional>
#include <type_traits>

namespace sim
{

namespace
{

// "[addr:]port"; an IPv6 address goes in brackets: "[::1]:5000".
bool parseTcp(const QString &text, QHostAddress &addr, quint16 &port)
{
    QString host;
    QString portText = text;
    // The last colon, since an IPv6 address has its own: "[::1]:5000" splits into "[::1]" and
    // "5000". Without a colon the whole text is the port.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        host = text.left(colon);
        portText = text.mid(colon + 1);
        if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
            host = host.mid(1, host.size() - 2);
    }
    // Port 0 asks the system for any free port.
    const std::optional<uint16_t> p = portText == QLatin1String("0") ? std::optional<uint16_t>(0) : parsePort(portText);
    if (!p)
        return false;
    // Both "5000" and ":5000" leave addr as the caller set it.
    if (!host.isEmpty()) {
        // Parsed into a local first, so a refused host changes neither addr nor port.
        QHostAddress a;
        // setAddress() reads numeric addresses and looks up no names, so this one name is mapped
        // by hand, to the IPv4 loopback.
        if (host == QLatin1String("localhost"))
            a = QHostAddress::LocalHost;
        else if (!a.setAddress(host))
            return false;
        addr = a;
    }
    port = *p;
    return true;
}

// Decimal digits alone, at most `hi`: no sign, no blanks and no base
// prefix, so "010" is ten and "0x1F" is refused rather than read in
// another base.
std::optional<long long> decimalNumber(const QString &text, long long hi)
{
    if (text.isEmpty())
        return std::nullopt;
    long long v = 0;
    for (const QChar c : text) {
        // Compared with the ASCII range, because QChar's own digit test would also take digits of
        // other scripts.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        v = v * 10 + (c.unicode() - '0');
        // Tested after every digit, so a long text is refused before v can overflow: v never
        // exceeds hi when the next digit is added, and the largest limit used here is 4294967295.
        if (v > hi)
            return std::nullopt;
    }
    return v;
}

// A finite number in lo..hi (lo itself only when `withLo`); "nan" and
// "inf" are words toDouble() takes but no setting.
std::optional<double> realNumber(const QString &text, double lo, bool withLo, double hi)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    // The finite test cannot be left to the range: every comparison with a NaN is false, so it
    // would pass all three.
    if (!ok || !std::isfinite(v) || v < lo || (!withLo && v == lo) || v > hi)
        return std::nullopt;
    return v;
}

} // namespace

// Neither prints nor exits; the caller decides what to do with the result.
ParsedOptions parseOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulated VANTOR colour sensor: answers the sensor protocol over TCP and/or a\n"
                       "pseudo-terminal. Without --tcp or --pty it listens on TCP 127.0.0.1:5000.\n"
                       "Prints one line per transport (\"TCP addr:port\", \"PTY /dev/pts/N\") and runs until killed."));
    const QCommandLineOption helpOpt({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    parser.addOption(helpOpt);
    const QCommandLineOption versionOpt(QStringLiteral("version"), QStringLiteral("Print the program's version."));
    parser.addOption(versionOpt);

    // With a value name the option takes an argument; without one it is a plain switch.
    const auto opt = [](const char *name, const char *help, const char *value = nullptr) {
        return value ? QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(help),
                                          QString::fromLatin1(value))
                     : QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(help));
    };
    const auto tcp = opt("tcp", "Listen on TCP [addr:]port (port 0: any free port).", "[addr:]port");
    const auto pty = opt("pty", "Open a pseudo-terminal and print its device path.");
    const auto pace = opt("pace", "Pace the pty in both directions as a 19200-baud 8N1 line carries bytes.");
    const auto seed = opt("seed", "Seed of the noise generator (default 1).", "N");
    const auto scene = opt("scene", "demo (default) or fixed:RRGGBB.", "scene");
    const auto noise = opt("noise", "Receiver noise, standard deviation in counts.", "counts");
    // This variable stands for --version-text; the switch --version is versionOpt above.
    const auto version = opt("version-text", "Reply to the version request (36 characters).", "text");
    const auto silence = opt("silence-after", "Answer N frames, then nothing.", "N");
    const auto delay = opt("delay", "Hold every reply back MS milliseconds.", "MS");
    const auto corrupt = opt("corrupt-echo", "Flip the lowest bit of reply word WORD (0-17).", "WORD");
    const auto corruptCmd = opt("corrupt-command", "... only in replies to command CMD.", "CMD");
    const auto startWord = opt("start-word", "Send VALUE (decimal) instead of 170 (0x00AA) as reply word 0.", "VALUE");
    const auto split = opt("split", "Write every reply in K pieces.", "K");
    const auto splitGap = opt("split-gap", "Milliseconds between the pieces (default 5).", "MS");
    const auto extra = opt("extra-bytes", "Append N bytes to every reply.", "N");
    const auto disconnect = opt("disconnect-after", "Answer N frames, then drop the link.", "N");
    const auto garbage = opt("garbage-ms", "Send unsolicited bytes every M milliseconds.", "M");
    const auto garbageBytes = opt("garbage-bytes", "Bytes sent each time (default 3).", "N");
    const auto truncate =
        opt("truncate-after", "Answer N frames, then send only part of the next reply and nothing more.", "N");
    const auto truncateBytes = opt("truncate-bytes", "Bytes of that reply that are sent, 1-35 (default 18).", "K");
    const auto autoRate = opt("auto-rate",
                              "Automatic sending (command 50) at FPS frames a second instead of on trigger events, up "
                              "to what the link carries.",
                              "FPS");
    parser.addOptions({tcp,     pty,        pace,    seed,         scene,     noise,         version,
                       silence, delay,      corrupt, corruptCmd,   startWord, split,         splitGap,
                       extra,   disconnect, garbage, garbageBytes, truncate,  truncateBytes, autoRate});

    ParsedOptions out;
    // Taken after the last option is added, so the help lists them all, and before parsing, so it
    // is filled in on every return.
    out.usage = parser.helpText();
    // parse() only reports a failure, where process() would print and end the program itself. An
    // unknown option is an error even next to --help.
    if (!parser.parse(arguments)) {
        out.error = parser.errorText();
        return out;
    }
    // Checked before any value is read, so --help works next to a bad number.
    if (parser.isSet(helpOpt)) {
        out.help = true;
        return out;
    }
    if (parser.isSet(versionOpt)) {
        out.version = true;
        return out;
    }
    if (!parser.positionalArguments().isEmpty()) {
        out.error = QStringLiteral("Unexpected argument: %1").arg(parser.positionalArguments().first());
        return out;
    }

    Options &o = out.options;
    // Integer options: name, target, smallest accepted value, largest.
    const auto number = [&](const QCommandLineOption &option, auto &target, long long lo, long long hi) {
        // An option not given keeps its default, and once an error is set nothing more is read, so
        // the first message survives.
        if (!parser.isSet(option) || !out.error.isEmpty())
            return;
        const std::optional<long long> v = decimalNumber(parser.value(option), hi);
        // decimalNumber() has already enforced the upper limit; the lower one is tested here.
        // --split 0 passes the first and fails the second. The limits must also fit the target's
        // type, as the cast below does not check.
        if (!v || *v < lo)
            out.error = QStringLiteral("Invalid value for --%1: %2 (wants a decimal number %3..%4)")
                            .arg(option.names().first(), parser.value(option))
                            .arg(lo)
                            .arg(hi);
        else
            target = static_cast<std::remove_reference_t<decltype(target)>>(*v);
    };

    if (parser.isSet(tcp)) {
        o.tcp = true;
        if (!parseTcp(parser.value(tcp), o.tcpAddress, o.tcpPort))
            out.error = QStringLiteral("Invalid value for --tcp: %1").arg(parser.value(tcp));
    }
    o.pty = parser.isSet(pty);
    // TCP is the default only when no transport is named: --pty alone opens no socket.
    if (!o.tcp && !o.pty)
        o.tcp = true;
    o.pace = parser.isSet(pace);
    // The full range of a 32-bit seed; 4294967296 is refused, not wrapped to 0.
    number(seed, o.seed, 0, 0xFFFFFFFFLL);
    if (parser.isSet(scene) && out.error.isEmpty()) {
        o.scene = Scene::parse(parser.value(scene));
        if (!o.scene)
            out.error = QStringLiteral("Invalid value for --scene: %1 (demo or fixed:RRGGBB)").arg(parser.value(scene));
    }
    if (parser.isSet(autoRate) && out.error.isEmpty()) {
        // Zero is excluded here, unlike for --noise: a rate of 0 frames a second has no interval
        // between frames.
        const std::optional<double> fps = realNumber(parser.value(autoRate), 0, false, 1e7);
        if (!fps)
            out.error = QStringLiteral("Invalid value for --auto-rate: %1 (wants a number above 0, at most 10000000)")
                            .arg(parser.value(autoRate));
        else
            o.autoRate = *fps;
    }
    if (parser.isSet(noise) && out.error.isEmpty()) {
        const std::optional<double> sd = realNumber(parser.value(noise), 0, true, 1000);
        if (!sd)
            out.error =
                QStringLiteral("Invalid value for --noise: %1 (wants a number 0..1000)").arg(parser.value(noise));
        else {
            // The noise level is part of the scene, so --noise alone has to create one, the demo,
            // and replace its 6 counts. This has to follow --scene, which assigns a whole new
            // scene and would overwrite the level.
            if (!o.scene)
                o.scene = Scene::demo();
            o.scene->noise = *sd;
        }
    }
    if (parser.isSet(version))
        o.versionText = parser.value(version).toLatin1();

    // The order of these calls decides which message appears when several values are wrong.
    Faults &f = o.faults;
    number(silence, f.silenceAfter, 0, 1'000'000'000);
    number(delay, f.delayMs, 0, 600'000);
    // Words count from 0, so the last valid one is kWords - 1.
    number(corrupt, f.corruptWord, 0, frame::kWords - 1);
    number(corruptCmd, f.corruptCommand, 0, 0xFFFF);
    number(startWord, f.startWord, 0, 0xFFFF);
    // No more pieces than bytes, so each piece can carry at least one.
    number(split, f.splitPieces, 1, frame::kBytes);
    number(splitGap, f.splitGapMs, 0, 60'000);
    number(extra, f.extraBytes, 0, 1024);
    number(disconnect, f.disconnectAfter, 0, 1'000'000'000);
    number(garbage, f.garbageMs, 1, 3'600'000);
    number(garbageBytes, f.garbageBytes, 1, 1024);
    number(truncate, f.truncateAfter, 0, 1'000'000'000);
    // One byte short of a whole frame at most, so the reply it applies to is really cut.
    number(truncateBytes, f.truncateBytes, 1, frame::kBytes - 1);
    return out;
}

} // namespace sim
