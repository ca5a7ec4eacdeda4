// vantor-cli: the sensor from a script. Reads the identification text, reads
// and writes the whole configuration as a parameter file, streams data
// frames as CSV, and publishes the frames of a line of sensors to an MQTT
// broker. Qt Core only, so it runs where there is no display.
#include "cli/backup.h"
#include "cli/changes.h"
#include "cli/descriptors.h"
#include "cli/framequeue.h"
#include "cli/line.h"
#include "cli/linecmd.h"
#include "cli/linkfaults.h"
#include "cli/modbusserver.h"
#include "cli/payloads.h"
#include "cli/publisher.h"
#include "cli/sensors.h"
#include "cli/sparkplug.h"
#include "cli/stats.h"
#include "cli/stopsignals.h"
#include "cli/watchfiles.h"
#include "core/backupfile.h"
#include "core/base.h"
#include "core/checkedsave.h"
#include "core/commands.h"
#include "core/connfiles.h"
#include "core/dataframe.h"
#include "core/frame.h"
#include "core/image.h"
#include "core/inputfile.h"
#include "core/link.h"
#include "core/paramformat.h"
#include "core/port.h"
#include "core/recordfile.h"
#include "core/scan.h"
#include "core/sensorconfig.h"
#include "core/transactions.h"
#include "core/transport.h"
#include "mqtt/brokerurl.h"
#include "mqtt/credentials.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sysexits.h>

namespace
{

// The --help text, printed by runCli as it stands, so a percent sign in it needs no doubling. The
// raw literal ends at the first closing parenthesis followed by a double quote, so that pair must
// not appear inside the text. parseArgs leaves its own option descriptions empty; a new option or
// a changed limit has to be written here by hand.
const char kUsage[] = R"(Usage: vantor-cli [--tcp HOST:PORT | --serial DEVICE] COMMAND [options]
       vantor-cli (--tcp HOST:PORT[=NAME] | --serial DEVICE)... watch|publish [options]
       vantor-cli (--tcp HOST:PORT[=NAME] | --serial DEVICE[=NAME])... get|send|backup|restore|diff|recipe ...

Commands:
  version                    print the sensor's identification text
  get [--eeprom] [-o FILE]   read the whole configuration and write it as a
                             parameter file (to standard output without -o)
  send [--eeprom] FILE       write a parameter file into the sensor, every frame
                             echo-checked ("-" reads standard input); the file is
                             checked first, and nothing is sent when it is refused
  watch [-n N] [--interval S] [-o PATTERN [--split-minutes N | --split-mb N]]
                             print data frames as CSV until N frames were printed
                             or Ctrl-C; S seconds between requests (default 0.01).
                             With two or more --tcp and --serial, the sensors are
                             polled side by side, each at its own pace; -n counts
                             the frames of each, the first column, sensor, names
                             the sensor, and one that fails is named on standard
                             error and tried again every 2 s while the others go on.
                             -o PATTERN writes one sensor's frames into that
                             file instead, in the form its name gives (.csv: the
                             CSV below; any other: the recorder's .dat), header
                             first; with --split-minutes N or --split-mb N a new
                             file begins every N minutes, or before a line that
                             would take it past N MB (1 000 000 bytes), each
                             named after PATTERN with its start time
                             (record_2026-03-01T06-00-00.csv) and each with its
                             header; every frame is in one file. A file that
                             cannot be made or written ends watch with status 1,
                             the files written kept as they are
  publish --broker URL [options]
                             poll every sensor given side by side and send each
                             data frame as one JSON message to the MQTT broker on
                             P/NAME/frame, with the fields of the CSV of watch (X,
                             Y, INT named s, i, M in the s/i calculation modes).
                             Each sensor has its own broker connection and its
                             state, retained, on P/NAME/status: "online" with its
                             version text and calculation mode, "lost: REASON"
                             while it is tried again every 2 s, "offline" after
                             -n, Ctrl-C or SIGTERM, and as the connection's last
                             will 10 s after it ended (a reconnection within
                             them cancels it). NAME is the place with its
                             separators replaced (127.0.0.1_5000, ttyUSB0)
                             unless given as --tcp HOST:PORT=NAME. At QoS 0 an
                             empty QoS 1 message on P/NAME/marker now and then
                             tells which frames reached the broker. A broker
                             that is down or lost
                             is tried again after 1, 2, 4 ... 30 s; the frames
                             meanwhile wait in the queue (--queue) and are sent
                             first when it is back, in order, with their own
                             times and "historical":true; a frame leaves the
                             queue only once the broker acknowledged it, so a
                             reader may get one twice after a reconnection or a
                             restart (seq tells). seq goes on across restarts.
                             With -n, the program ends once N frames of each
                             sensor reached the broker. Nothing the broker sends
                             reaches a sensor.
                             With --modbus HOST:PORT, alone or beside --broker,
                             every sensor given is served over Modbus TCP (the
                             sensors are then polled from the start, broker or
                             not): the Nth sensor given is unit id N, with
                             input registers (function 4) from
                             address 0: 0 link state (1 online, 0 not), 1 R, 2 G,
                             3 B, 4 X (or s), 5 Y (or i), 6 INT (or M), 7 colour
                             number, 8 group, 9 temperature, 10 trigger, 11 and
                             12 the frames counted (high word, low word), 13 the
                             age of the last frame in ms (65535 at most). Read
                             only: every other function, writes above all, is
                             answered with exception 1, a unit id that is no
                             sensor with 10, an address past 13 with 2. At most
                             16 clients at once (the 17th is closed); a client
                             is closed when a request it began is not whole
                             within 2 s or it asks nothing for 60 s.
                             With --sparkplug GROUP/EDGE the program is one
                             Sparkplug B (3.0) edge node over one broker
                             connection and each sensor a device named as above:
                             NBIRTH (bdSeq, Node Control/Rebirth) and the NDEATH
                             with the same bdSeq as the connection's last will, a
                             DBIRTH per sensor with every metric and its alias
                             (R, G, B, X, Y, INT or s, i, M, colour, group,
                             temperature, trigger, version, calcmode, link) at its
                             first frame, DDATA per frame, DDEATH while its link is
                             lost; seq counts 0 to 255 over the node's messages,
                             NBIRTH at 0. Of the node's NCMD only Node
                             Control/Rebirth is acted upon (NBIRTH and every
                             DBIRTH again); other commands and every DCMD are
                             ignored and said on standard error. With
                             --primary-host ID it publishes only while
                             spBv1.0/STATE/ID says {"online": true}. Each
                             sensor's frames go through its queue (--queue, in
                             a folder apart from the JSON publisher's): while
                             the broker or the primary host is away they wait
                             there, and after the next births they go first as
                             DDATA with their own times and is_historical, then
                             the live ones; a frame leaves the queue once the
                             QoS 1 message on vantor-cli/sparkplug/GROUP/EDGE/
                             marker written after it was acknowledged
  scan                       look for sensors: every serial port the system lists,
                             the addresses of VANTOR-Scope's server history with
                             the server port of its settings, and every --serial
                             and --tcp given (both may be repeated); prints one
                             line per place tried, TAB-separated:
                               serial|tcp  PLACE  answered|no-answer|not-opened  TEXT
                             TEXT is the sensor's version text or why there is none
  backup [-o FILE]           write everything the sensor holds that can be read
                             into one text file (standard output without -o): its
                             version text, calibration factors, RAM and EEPROM
                             configuration, one "name = value" a line in sections
                             ([sensor] [ram] [eeprom] [factors]), and VANTOR-Scope's
                             row names and colours ([attributes]) when it keeps a
                             startup file; teach-table cells are named by position,
                             "row 5 w1" .. "row 5 w5", "row 5 group". A value
                             outside its control's range is kept as it is, with a
                             warning and a comment beside it
  restore [--eeprom] [--factors] [--force] FILE
                             write a backup file (or a parameter file) into the
                             sensor: its RAM section; with --eeprom its EEPROM
                             section first, stored, then the RAM section; with
                             --factors also the calibration factors and the
                             cube-root table. A damaged or incomplete file is
                             refused whole and nothing is sent, as is a value
                             outside its control's range unless --force. What was
                             written is read back and compared; 0 only when all
                             is equal
  diff A B                   compare two configurations by name, one line per
                             difference ("power: 777 -> 654"); A and B are each a
                             backup or parameter file, or ram or eeprom for the
                             sensor's (./ram for a file of that name). A backup
                             is taken by its RAM section against ram or a
                             parameter file, by its EEPROM section against eeprom,
                             section by section against another backup. A
                             maxcolno above 31 counts as 31, as every read takes it.
                             Exit status 0 equal, 1 different, 2 trouble
  log [--sensor NAME] [--since DATE] [--json]
                             print the change log, oldest record first: each
                             write of send and restore, when, by whom on which
                             host, to which sensor and memory, from which file,
                             each value it changed as old -> new ("?" where the
                             old value was not read) and how it ended: "started"
                             (while it runs, or it never finished), "written,
                             every frame echo-checked" (send), "read back equal",
                             "read back different in N values", "written, not
                             read back", "stopped at WHERE: REASON". With --json
                             one JSON object a line (JSON Lines) with the fields
                             id, time, user, host, program, command, sensor,
                             place, version, memory, source, changes (a list of
                             {"name", "old", "new"}, old null where not read)
                             and outcome
  stats FILE [--from TIME] [--to TIME] [--json]
                             sum up a record file, .dat or CSV, in one pass: the
                             lines read and the damaged lines skipped, the first
                             and last time, per column (by the file's own labels,
                             RED .. TEMP in a .dat) count, mean, min, max and the
                             sample standard deviation, and the lines per colour
                             number and per row name (where the CSV has names).
                             Only the lines from --from to --to (both included)
                             count. With --json one object: {"lines": N,
                             "damaged": N, "from": TIME, "to": TIME, "columns":
                             {"RED": {"count": N, "mean": x, "min": x, "max": x,
                             "sd": x}, ...}, "colours": {"3": N, ...}, "names":
                             {"NAME": N, ...} (named CSV only)}; null for a time,
                             a mean, a min or a max of no lines and an sd of
                             fewer than two. A file that is no record file is
                             refused (status 1)
  export FILE [--from TIME] [--to TIME] [--columns LIST] -o OUT.csv
                             write the lines of a record file (.dat or CSV) from
                             --from to --to as the CSV of watch: its header, the
                             time with milliseconds and offset where the file has
                             them (a .dat has neither), the ten numbers (group and
                             trigger 0 where the file has none) and the row's
                             name. --columns R,G,B,name keeps those columns, in
                             that order, after the time. OUT is written beside
                             itself and renamed over the old file only when every
                             byte reached the disk; a pipe or a device is
                             written as it is. Damaged lines are skipped and
                             counted on standard error
  recipe list|save NAME|apply NAME|diff NAME [--recipes DIR]
                             recipes are backups with a name, NAME.backup in
                             the per-user data directory's VANTOR-Scope/recipes
                             or in DIR (a folder a plant may keep under version
                             control): list prints their names; save takes one
                             from one sensor (as backup does); apply restores it
                             into every sensor given (as restore does; --eeprom,
                             --only, --dry-run and --force as there); diff
                             compares each sensor's RAM with it, "power: 654 ->
                             777" where apply would change the sensor

Several sensors at once: get, send, backup, restore, diff and recipe take any
number of --tcp HOST:PORT[=NAME] and --serial DEVICE[=NAME] and work on all of
them at once, each over its own link. Each sensor gets one line on standard
output, in the order given, its name first and then its outcome ("inlet:
restored, read back equal", "outlet: stopped at row 12: echo differs; the
sensor's RAM holds rows 0-11 of the file", "gone: cannot connect to ..."),
followed by its differences, if any, each with its name first; a sensor that
fails leaves the others going on. Exit status 0 when every sensor succeeded, 1
when any failed (diff: 1 when any differs, 2 when any could not be read), 2 on
a usage error. get and backup of several sensors want -o DIR and write one
file per sensor named after it, DIR/NAME.txt (get) or DIR/NAME.backup. With one
sensor everything is as above. --factors is for one sensor only.

Only what you choose: restore --only ITEMS and send --only ITEMS write just
those items of the file: general parameter names (power,average), row N, rows
N-M (0..30), groups (the colour group of every row) or a cell by its backup
name (row 5 w1), separated by commas. The sensor is read first, the items put
in place, and only the frames that carry them written (a general parameter the
general frame, a row its row frame), then read back and compared. Rows chosen
without calcmode are written only into a sensor in the file's calculation
mode. An item that names nothing is a usage error; --only writes the RAM, so
it does not go with --eeprom. diff --only compares just those items. restore
--dry-run reads each sensor and prints what a restore would change ("inlet:
power: 654 -> 777"), and writes nothing. A file that is damaged is refused with
its line and the reason before any sensor is opened, one whose rows are of
another calculation mode before anything is written to that sensor.

Reading the EEPROM (backup, restore --eeprom, diff with eeprom) loads it into
the sensor's RAM: for some 2.4 s at 19200 baud the sensor evaluates with the
EEPROM's configuration and its outputs may switch; then the RAM is written
back as it was (echo-checked, not stored). If that fails, the sensor's RAM
holds the EEPROM's configuration, and vantor-cli says so. get --eeprom reads
the EEPROM in the same way.

send, restore and recipe apply record each write in the change log before it
begins ($XDG_DATA_HOME/VANTOR-Scope/changes.sqlite, or --change-log FILE) and
its outcome when it is over. A sensor (by its place) whose last write never
finished, as when the program was killed, is named on standard error before
the next write to it. The old values are what the RAM held, read just before
the write; the EEPROM's are not read, as that would load it into the RAM. Each
sensor of several gets its own record, with its name, place and version text;
recipe apply records "recipe NAME" as where the values came from. A change log
that cannot be used is a warning; the sensor is written all the same.

SIGINT (Ctrl-C), SIGTERM and SIGHUP stop get, send, backup, restore and diff
between two frames: after an EEPROM load the RAM is written back first (a
second signal ends the program at once), then vantor-cli says what the
sensor holds and which frames were written and confirmed, and exits with
128 + the signal's number (130 for Ctrl-C). watch ends its line and exits 0.

Options:
  --tcp HOST:PORT    connect to the sensor over TCP/IP ([ADDRESS]:PORT for IPv6);
                     watch, publish: HOST:PORT=NAME gives the sensor its name
  --serial DEVICE    use the serial port DEVICE (19200 baud 8N1), e.g. /dev/ttyUSB0
  --eeprom           get: read the EEPROM's configuration (the RAM is written back);
                     send: also store the configuration in the EEPROM;
                     restore: the file's EEPROM section too
  --factors          restore: the calibration factors too; they belong to one
                     sensor's optics, so only to put a sensor back as it was
  --force            restore: write a value outside its control's range (one
                     that the sensor held when it was backed up) as it stands
  -o, --output FILE  get, backup, export: write the file to FILE; get and backup
                     of several sensors: the folder DIR of their files;
                     watch: the frames into FILE (the PATTERN of the files)
  --split-minutes N  watch: with -o, a new file every N minutes (1..10000)
  --split-mb N       watch: with -o, a new file before it would pass N MB (1..10000)
  --only ITEMS       send, restore, diff, recipe: only these items (apply, diff)
  --dry-run          restore, recipe: print what would change, write nothing
  --recipes DIR      recipe: the folder of the recipes
  --change-log FILE  send, restore, log: the change log's database (default
                     $XDG_DATA_HOME/VANTOR-Scope/changes.sqlite)
  --sensor NAME      log: only the records of this sensor, by its name or place
                     (tcp:HOST:PORT or the serial device)
  --since DATE       log: only the records from DATE on: 2025-03-01 (from local
                     midnight) or 2025-03-01T14:00:00, with an offset or local
  --json             log: one JSON object a line; stats: one JSON object
  --from TIME        stats, export: only the lines from TIME on, ISO 8601 with a date and
                     a time, 2024-03-07T14:05:09[.123][+01:00|Z]. Without an
                     offset TIME is the file's local time, as its lines are
                     written; with one it is an instant, compared with the
                     offsets of the CSV's lines and, for lines without an
                     offset (a .dat), taken as this computer's local time
  --to TIME          stats, export: only the lines up to TIME, as --from
  --columns LIST     export: the columns after the time, by the CSV's names
                     (R,G,B,X,Y,INT or s,i,M,colour,group,temperature,trigger,
                     name) or the file's labels (RED,...,TEMP), any case
  -n, --frames N     watch, publish: stop after N frames from each sensor
  --interval S       watch, publish: pause after each reply in seconds
  --broker URL       publish: the MQTT broker, mqtt://HOST[:PORT] (port 1883) or
                     mqtts://HOST[:PORT] (TLS, port 8883)
  --topic-prefix P   publish: the first levels of every topic (default vantor)
  --qos Q            publish: 0 or 1, the quality of service of every message
                     (default 0)
  --username U       publish: the user name at the broker
  --password-file FILE
                     publish: the file whose one line is the password (it is
                     never taken from the command line)
  --cafile FILE      publish: the certificate authorities (PEM) that vouch for
                     an mqtts:// broker (default: the system's)
  --modbus HOST:PORT
                     publish: serve the sensors over Modbus TCP on that
                     address (0.0.0.0:1502 on every IPv4 address, [::]:1502
                     on every address; 502, the usual port, needs the right
                     to bind ports below 1024); one that cannot be bound ends
                     the program with status 1 before any sensor is asked
  --sparkplug GROUP/EDGE
                     publish: as the Sparkplug B edge node EDGE of the group
                     GROUP (neither may hold '/', '+' or '#'); not with
                     --topic-prefix or --qos. The latest bdSeq is kept in
                     $STATE_DIRECTORY or $XDG_STATE_HOME/VANTOR-Scope
                     (sparkplug-GROUP.EDGE.bdseq), for the next run
  --primary-host ID  publish, with --sparkplug: publish only while the primary
                     host ID is online
  --queue DIR        publish: the folder of the store and forward queue (default
                     $XDG_STATE_HOME/VANTOR-Scope/queue); a sensor's frames wait
                     there until the broker has acknowledged them, also across
                     a restart, and are then sent in order with "historical":true
                     (with --sparkplug as DDATA with is_historical)
  --queue-limit SIZE
                     publish: the most the queue holds, all sensors together
                     (default 1G; K, M, G, T are powers of 1024); past it the
                     oldest frames are dropped and counted in "dropped"
  -h, --help         show this text
  --version          print the program's version

Without --tcp or --serial, the connection VANTOR-Scope keeps in ComSettings.cfg
beside this program (or in the per-user configuration directory) is used.

CSV columns: time,R,G,B,X,Y,INT,colour,group,temperature,trigger,name
  (s,i,M for X,Y,INT in the s/i calculation modes; name is the matched row's,
  empty here), the CSV form of VANTOR-Scope's .csv record files, UTF-8;
  time in local ISO 8601 with milliseconds and offset, 2025-03-01T14:05:09.123+01:00
  with two or more sensors the sensor's name comes first: sensor,time,R,...
Exit status: 0 done, 1 the link, the sensor, a file or the --modbus address
failed, 2 bad command line;
scan: 0 when a sensor answered, 1 when none did; publish: 78 (EX_CONFIG) when the
broker URL, the password file, the certificate authority file or, without --tcp
and --serial, the connection settings cannot be used, or the broker refuses the
user name, the password or its certificate (a broker that is down is tried again),
1 for a --sparkplug or --primary-host id that Sparkplug does not allow.
A link or a socket that cannot be opened for want of file descriptors says so,
"out of file descriptors (limit N): ..."; the soft limit is raised to the hard one.
)";

// Ends the program with a one-line reason.
struct Failure {
    // The exit status main returns: 1 from fail, 2 from usageError, 78 from configError, and for
    // commands that report an Outcome the status of that outcome, 128 + N after signal N.
    int status;
    QString reason;
};

// Throws where it could exit, so that destructors on the way to main run, among them the one of
// CaughtSignals that takes the stop check off. Status 1 is also the one for which main passes the
// reason through WithDescriptorShortage. Inside the event loop it must not be used; writeLine
// returns false there.
[[noreturn]] void fail(const QString &reason)
{
    throw Failure{1, reason};
}
[[noreturn]] void usageError(const QString &reason)
{
    throw Failure{2, reason + QStringLiteral(" (see vantor-cli --help)")};
}
// A setting that cannot work: a service manager that starts the program
// again would only meet the same one.
[[noreturn]] void configError(const QString &reason)
{
    throw Failure{EX_CONFIG, reason};
}

// A new command touches several places: its name in parseArgs, the onlyFor lists of the options it
// takes, the branch of parseArgs that reads --tcp and --serial, and the dispatch in runCli, whose
// last switch names every value.
enum class Command { Version, Get, Send, Watch, Scan, Backup, Restore, Diff, Publish, Log, Stats, Export, Recipe };

// Where the one sensor of a command is. Settings means that no place was given, and
// linkFromSettings has to turn it into Tcp or Serial before openLink or placeOf gets it, as both
// take everything that is not Tcp for a serial device. host and port count for Tcp, device for
// Serial.
struct Link {
    enum Kind { Settings, Tcp, Serial } kind = Settings;
    QString host;
    int port = 0;
    QString device;
};

// What parseArgs made of the command line, checked as far as that goes without opening a sensor.
// Commands for one sensor read link, those over several read places. When one sensor was given to
// a command that exists in both forms, parseArgs fills link from places; for watch, runCli does
// that.
struct Args {
    Command command = Command::Version;
    Link link;
    bool eeprom = false;
    bool factors = false;
    bool force = false;
    QString output;
    QString file;
    QString other;  // diff: the second configuration
    int frames = 0; // 0: until stopped
    double interval = 0.01;
    bool help = false;
    QList<Link> scanAlso;      // scan: the places given besides those it finds
    QList<SensorPlace> places; // watch, publish: every sensor given
    // publish
    QString broker, topicPrefix = QStringLiteral("vantor"), username, passwordFile, caFile;
    int qos = 0;
    // Set when publish has a broker to send to; with --modbus alone it stays false and
    // publishModbus does not look at the broker's settings.
    bool withBroker = false;
    std::optional<QString> modbus; // HOST:PORT, checked as it is bound
    sparkplug::NodeOptions sparkplug;
    QString queueDir;
    qint64 queueLimit = qint64(1) << 30;
    // the change log
    QString changeLog, logSensor;
    QDateTime since;
    bool json = false;
    cli::RecordWindow window; // stats, export
    QStringList columns;      // export
    // several sensors at once, a part of a configuration, the recipes
    std::optional<QString> only;
    bool dryRun = false;
    QString recipesDir, recipeVerb, recipeName;
    splitfiles::Rule split; // watch -o
};

// get, send, backup, restore and diff on several sensors at once (or with
// --only, --dry-run), and every recipe command.
bool isLineCommand(const Args &a)
{
    // The commands that exist in both forms. get with one --tcp gives false and runs over the
    // single link; get with two gives true; restore --dry-run gives true even with no place given,
    // and commandLineJob then takes the one from the settings.
    const bool config = a.command == Command::Get || a.command == Command::Send || a.command == Command::Backup ||
                        a.command == Command::Restore || a.command == Command::Diff;
    return a.command == Command::Recipe || (config && (a.places.size() > 1 || a.only || a.dryRun));
}

// "host:port" or "[v6-address]:port"; the port strictly a number.
std::optional<Link> parseTcp(const QString &text)
{
    // The last colon, since an IPv6 address has colons of its own: in "[::1]:5000" it is the one
    // at index 5, which leaves "[::1]" as the host and 5000 as the port.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    // Covers both a text without a colon (-1) and one that begins with its only colon (0), which
    // would leave an empty host.
    if (colon <= 0)
        return std::nullopt;
    QString host = text.left(colon);
    // The brackets only set the address off from the port, so the host goes on without them.
    // "[]:5000" becomes an empty host here and is refused below.
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    const std::optional<uint16_t> port = parsePort(QStringView(text).mid(colon + 1));
    if (host.isEmpty() || !port)
        return std::nullopt;
    return Link{Link::Tcp, host, *port, {}};
}

// The sensors in the order they were given, --tcp and --serial mixed, from
// the option names in the order the parser met them: a sensor's unit id on
// Modbus is its place on the command line.
QList<SensorPlace> inGivenOrder(const QStringList &optionNames, const QList<SensorPlace> &places)
{
    // Each kind keeps its own order, and the option names say which kind comes next. For --serial
    // A --tcp B --tcp C the places may come in as B, C, A; the names serial, tcp, tcp then take A,
    // B, C. Names of other options match neither branch and take nothing.
    QList<SensorPlace> tcp, serial, out;
    for (const SensorPlace &place : places)
        (place.kind == SensorPlace::Tcp ? tcp : serial) << place;
    qsizetype nextTcp = 0, nextSerial = 0;
    for (const QString &name : optionNames) {
        if (name == QLatin1String("tcp") && nextTcp < tcp.size())
            out << tcp[nextTcp++];
        else if (name == QLatin1String("serial") && nextSerial < serial.size())
            out << serial[nextSerial++];
    }
    // When names and places do not match in number, a sensor would be missing from out; the list
    // is then returned in the order it came in.
    return out.size() == places.size() ? out : places;
}

// Works in a fixed order, each step resting on the one before: the raw parse, --help, the command,
// its positional arguments, the options that do not go with it, and last the values. A problem
// leaves by exception, so a returned Args is complete, except after --help, where only help is
// set. Nothing is sent to a sensor here.
Args parseArgs(const QStringList &arguments)
{
    QCommandLineParser p;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, {});
    const QCommandLineOption tcp(QStringLiteral("tcp"), {}, QStringLiteral("HOST:PORT"));
    const QCommandLineOption serial(QStringLiteral("serial"), {}, QStringLiteral("DEVICE"));
    const QCommandLineOption eeprom(QStringLiteral("eeprom"), {});
    const QCommandLineOption factors(QStringLiteral("factors"), {});
    const QCommandLineOption force(QStringLiteral("force"), {});
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")}, {}, QStringLiteral("FILE"));
    const QCommandLineOption frames({QStringLiteral("n"), QStringLiteral("frames")}, {}, QStringLiteral("N"));
    const QCommandLineOption interval(QStringLiteral("interval"), {}, QStringLiteral("S"));
    const QCommandLineOption broker(QStringLiteral("broker"), {}, QStringLiteral("URL"));
    const QCommandLineOption topicPrefix(QStringLiteral("topic-prefix"), {}, QStringLiteral("P"));
    const QCommandLineOption qos(QStringLiteral("qos"), {}, QStringLiteral("Q"));
    const QCommandLineOption username(QStringLiteral("username"), {}, QStringLiteral("U"));
    const QCommandLineOption passwordFile(QStringLiteral("password-file"), {}, QStringLiteral("FILE"));
    const QCommandLineOption caFile(QStringLiteral("cafile"), {}, QStringLiteral("FILE"));
    const QCommandLineOption changeLog(QStringLiteral("change-log"), {}, QStringLiteral("FILE"));
    const QCommandLineOption sensorName(QStringLiteral("sensor"), {}, QStringLiteral("NAME"));
    const QCommandLineOption since(QStringLiteral("since"), {}, QStringLiteral("DATE"));
    const QCommandLineOption json(QStringLiteral("json"), {});
    const QCommandLineOption from(QStringLiteral("from"), {}, QStringLiteral("TIME"));
    const QCommandLineOption to(QStringLiteral("to"), {}, QStringLiteral("TIME"));
    const QCommandLineOption columns(QStringLiteral("columns"), {}, QStringLiteral("LIST"));
    const QCommandLineOption modbus(QStringLiteral("modbus"), {}, QStringLiteral("HOST:PORT"));
    p.addOptions({help,       tcp,    serial,      eeprom, factors,  force,        output, frames,
                  interval,   broker, topicPrefix, qos,    username, passwordFile, caFile, changeLog,
                  sensorName, since,  json,        from,   to,       columns});
    p.addOption(modbus);
    const QCommandLineOption only(QStringLiteral("only"), {}, QStringLiteral("ITEMS"));
    const QCommandLineOption dryRun(QStringLiteral("dry-run"), {});
    const QCommandLineOption recipesDir(QStringLiteral("recipes"), {}, QStringLiteral("DIR"));
    p.addOptions({only, dryRun, recipesDir});
    const QCommandLineOption sparkplugNode(QStringLiteral("sparkplug"), {}, QStringLiteral("GROUP/EDGE"));
    const QCommandLineOption primaryHost(QStringLiteral("primary-host"), {}, QStringLiteral("ID"));
    p.addOption(sparkplugNode);
    p.addOption(primaryHost);
    const QCommandLineOption splitMinutes(QStringLiteral("split-minutes"), {}, QStringLiteral("N"));
    const QCommandLineOption splitMb(QStringLiteral("split-mb"), {}, QStringLiteral("N"));
    p.addOptions({splitMinutes, splitMb});
    const QCommandLineOption queue(QStringLiteral("queue"), {}, QStringLiteral("DIR"));
    const QCommandLineOption queueLimit(QStringLiteral("queue-limit"), {}, QStringLiteral("SIZE"));
    p.addOptions({queue, queueLimit});
    // parse and not process: process would print a message of its own and end the program, while
    // parse returns false and leaves the wording and the status to usageError.
    if (!p.parse(arguments)) {
        QString reason = p.errorText();
        if (reason.endsWith(QLatin1Char('.')))
            reason.chop(1);
        usageError(reason);
    }

    Args a;
    // Before the command is asked for, so that --help works alone and also beside a command whose
    // arguments are wrong.
    if (p.isSet(help)) {
        a.help = true;
        return a;
    }
    QStringList rest = p.positionalArguments();
    if (rest.isEmpty())
        usageError(QStringLiteral("no command given"));
    const QString name = rest.takeFirst();
    if (name == QLatin1String("version"))
        a.command = Command::Version;
    else if (name == QLatin1String("get"))
        a.command = Command::Get;
    else if (name == QLatin1String("send"))
        a.command = Command::Send;
    else if (name == QLatin1String("watch"))
        a.command = Command::Watch;
    else if (name == QLatin1String("scan"))
        a.command = Command::Scan;
    else if (name == QLatin1String("backup"))
        a.command = Command::Backup;
    else if (name == QLatin1String("restore"))
        a.command = Command::Restore;
    else if (name == QLatin1String("diff"))
        a.command = Command::Diff;
    else if (name == QLatin1String("publish"))
        a.command = Command::Publish;
    else if (name == QLatin1String("log"))
        a.command = Command::Log;
    else if (name == QLatin1String("stats"))
        a.command = Command::Stats;
    else if (name == QLatin1String("export"))
        a.command = Command::Export;
    else if (name == QLatin1String("recipe"))
        a.command = Command::Recipe;
    else
        usageError(QStringLiteral("unknown command \"%1\"").arg(name));

    // Each command takes its own arguments out of rest. send A B is refused here for the count,
    // while version A passes by all these branches and is refused further down for the argument
    // left over.
    if (a.command == Command::Send) {
        if (rest.size() != 1)
            usageError(QStringLiteral("send takes exactly one parameter file"));
        a.file = rest.takeFirst();
    }
    if (a.command == Command::Restore) {
        if (rest.size() != 1)
            usageError(QStringLiteral("restore takes exactly one backup or parameter file"));
        a.file = rest.takeFirst();
    }
    if (a.command == Command::Diff) {
        if (rest.size() != 2)
            usageError(QStringLiteral("diff takes exactly two configurations: files, ram or eeprom"));
        a.file = rest.takeFirst();
        a.other = rest.takeFirst();
    }
    if (a.command == Command::Stats || a.command == Command::Export) {
        if (rest.size() != 1)
            usageError(QStringLiteral("%1 takes exactly one record file").arg(name));
        a.file = rest.takeFirst();
    }
    if (a.command == Command::Recipe) {
        static const QStringList verbs = {QStringLiteral("list"), QStringLiteral("save"), QStringLiteral("apply"),
                                          QStringLiteral("diff")};
        if (rest.isEmpty() || !verbs.contains(rest.first()))
            usageError(QStringLiteral("recipe wants list, save NAME, apply NAME or diff NAME"));
        a.recipeVerb = rest.takeFirst();
        if (a.recipeVerb != QLatin1String("list")) {
            if (rest.size() != 1)
                usageError(QStringLiteral("recipe %1 takes exactly one recipe name").arg(a.recipeVerb));
            a.recipeName = rest.takeFirst();
        }
    }
    if (!rest.isEmpty())
        usageError(QStringLiteral("unexpected argument \"%1\"").arg(rest.first()));

    // An option that the command would ignore is more likely a mistake
    // than a wish.
    const auto onlyFor = [&](const QCommandLineOption &o, std::initializer_list<Command> commands) {
        // The last name is the long one, as options with a short form list that first: for o and
        // output the message says --output. An option that is not set passes for any command, so
        // the lists below need only name where it is allowed.
        if (p.isSet(o) && std::find(commands.begin(), commands.end(), a.command) == commands.end())
            usageError(QStringLiteral("--%1 does not go with %2").arg(o.names().last(), name));
    };
    onlyFor(eeprom, {Command::Get, Command::Send, Command::Restore, Command::Recipe});
    onlyFor(factors, {Command::Restore});
    onlyFor(force, {Command::Restore, Command::Recipe});
    onlyFor(only, {Command::Send, Command::Restore, Command::Diff, Command::Recipe});
    onlyFor(dryRun, {Command::Restore, Command::Recipe});
    onlyFor(recipesDir, {Command::Recipe});
    // Kept as an optional so that an empty text still counts as given. It then reaches the line
    // job, where the items are dealt with, and does not turn silently into a restore of the whole
    // file.
    if (p.isSet(only))
        a.only = p.value(only);
    a.dryRun = p.isSet(dryRun);
    a.recipesDir = p.value(recipesDir);
    if (p.isSet(recipesDir) && a.recipesDir.isEmpty())
        usageError(QStringLiteral("--recipes wants a folder"));
    if (a.command == Command::Recipe && a.recipeVerb == QLatin1String("list") && (p.isSet(tcp) || p.isSet(serial)))
        usageError(QStringLiteral("recipe list reads the recipe folder, not a sensor"));
    onlyFor(output, {Command::Get, Command::Backup, Command::Export, Command::Watch});
    onlyFor(splitMinutes, {Command::Watch});
    onlyFor(splitMb, {Command::Watch});
    onlyFor(frames, {Command::Watch, Command::Publish});
    onlyFor(interval, {Command::Watch, Command::Publish});
    for (const QCommandLineOption *o : {&broker, &topicPrefix, &qos, &username, &passwordFile, &caFile})
        onlyFor(*o, {Command::Publish});
    onlyFor(modbus, {Command::Publish});
    onlyFor(changeLog, {Command::Send, Command::Restore, Command::Log, Command::Recipe});
    for (const QCommandLineOption *o : {&sparkplugNode, &primaryHost})
        onlyFor(*o, {Command::Publish});
    for (const QCommandLineOption *o : {&queue, &queueLimit})
        onlyFor(*o, {Command::Publish});
    for (const QCommandLineOption *o : {&sensorName, &since})
        onlyFor(*o, {Command::Log});
    onlyFor(json, {Command::Log, Command::Stats});
    for (const QCommandLineOption *o : {&from, &to})
        onlyFor(*o, {Command::Stats, Command::Export});
    onlyFor(columns, {Command::Export});
    if ((a.command == Command::Stats || a.command == Command::Export) && (p.isSet(tcp) || p.isSet(serial)))
        usageError(QStringLiteral("%1 reads a record file, not a sensor").arg(name));
    // One loop for both ends of the window: each pair joins an option to the field it fills, and
    // bound points into a.window, so the assignment lands there. An option not given leaves its
    // field untouched.
    for (const auto &[o, bound] : {std::pair{&from, &a.window.from}, std::pair{&to, &a.window.to}}) {
        if (!p.isSet(*o))
            continue;
        *bound = recordstats::parseTimeBound(p.value(*o));
        if (!*bound)
            usageError(QStringLiteral("--%1 wants a date and a time, 2024-03-07T14:05:09, with or without an "
                                      "offset (+01:00, Z), not \"%2\"")
                           .arg(o->names().first(), p.value(*o)));
    }
    if (a.command == Command::Log && (p.isSet(tcp) || p.isSet(serial)))
        usageError(QStringLiteral("log reads the change log, not a sensor: give --sensor NAME to choose one"));
    a.changeLog = p.value(changeLog);
    if (p.isSet(changeLog) && a.changeLog.isEmpty())
        usageError(QStringLiteral("--change-log wants a file"));
    a.logSensor = p.value(sensorName);
    if (p.isSet(since)) {
        a.since = cli::parseSince(p.value(since));
        if (!a.since.isValid())
            usageError(QStringLiteral("--since wants a date, 2025-03-01, or a date and time, 2025-03-01T14:00:00, "
                                      "not \"%1\"")
                           .arg(p.value(since)));
    }
    a.json = p.isSet(json);
    if (p.isSet(columns)) {
        // split keeps empty parts, so R,,G gives three names, the middle one empty, and is
        // refused. Only emptiness is tested here; the names go to cli::Export as they were typed,
        // blanks included.
        a.columns = p.value(columns).split(QLatin1Char(','));
        if (std::any_of(a.columns.begin(), a.columns.end(), [](const QString &c) { return c.trimmed().isEmpty(); }))
            usageError(QStringLiteral("--columns wants names separated by commas, of %1")
                           .arg(cli::exportColumnNames().join(QLatin1Char(','))));
    }
    if (a.command == Command::Export && (!p.isSet(output) || p.value(output).isEmpty()))
        usageError(QStringLiteral("export wants -o OUT.csv"));
    // Both would set the one rule in a.split, and the loop below would let the later one,
    // --split-mb, win.
    if (p.isSet(splitMinutes) && p.isSet(splitMb))
        usageError(QStringLiteral("--split-minutes and --split-mb exclude each other"));
    for (const QCommandLineOption *o : {&splitMinutes, &splitMb}) {
        if (!p.isSet(*o))
            continue;
        if (!p.isSet(output))
            usageError(
                QStringLiteral("--%1 wants -o PATTERN, the name the files are named after").arg(o->names().first()));
        const cli::SplitOption n = cli::parseSplitEvery(o->names().first(), p.value(*o));
        if (!n.problem.isEmpty())
            usageError(n.problem);
        a.split = o == &splitMinutes ? splitfiles::everyMinutes(n.every) : splitfiles::everyMegabytes(n.every);
    }
    // Counted from the raw option values, as a.places is filled only further down. No place at all
    // passes, and the settings then give the one sensor.
    if (a.command == Command::Watch && p.isSet(output) && p.values(tcp).size() + p.values(serial).size() > 1)
        usageError(QStringLiteral("watch -o writes the frames of one sensor: give one --tcp or --serial"));

    // scan has no names and no limit of one sensor. The places are only collected here;
    // commandScan adds them to those it finds by itself and drops a --tcp that is among them
    // already.
    if (a.command == Command::Scan) {
        for (const QString &device : p.values(serial)) {
            if (device.isEmpty())
                usageError(QStringLiteral("--serial wants a device"));
            a.scanAlso << Link{Link::Serial, {}, 0, device};
        }
        for (const QString &place : p.values(tcp)) {
            const auto link = parseTcp(place);
            if (!link)
                usageError(QStringLiteral("--tcp wants HOST:PORT with a port 1..65535, not \"%1\"").arg(place));
            a.scanAlso << *link;
        }
    } else if (a.command == Command::Watch || a.command == Command::Publish || a.command == Command::Get ||
               a.command == Command::Send || a.command == Command::Backup || a.command == Command::Restore ||
               a.command == Command::Diff || a.command == Command::Recipe) {
        // True for the commands that can also run as a line job. They take --serial DEVICE=NAME,
        // while watch and publish hand the text to parseSerialPlace.
        const bool line = a.command != Command::Watch && a.command != Command::Publish;
        for (const QString &place : p.values(tcp)) {
            const PlaceParse parsed = parseTcpPlace(place);
            if (!parsed.ok())
                usageError(parsed.reason);
            a.places << parsed.place;
        }
        QList<SensorPlace> serials;
        for (const QString &device : p.values(serial)) {
            const PlaceParse parsed = line ? cli::parseNamedSerialPlace(device) : parseSerialPlace(device);
            if (!parsed.ok())
                usageError(parsed.reason);
            serials << parsed.place;
        }
        if (line) {
            // Each sensor's line comes in the order the sensors were given.
            QList<SensorPlace> tcps = a.places;
            a.places.clear();
            // Both spellings count, --tcp PLACE and --tcp=PLACE. Each hit takes the next place of
            // its kind, so --tcp A --serial B --tcp C gives A, B, C.
            for (const QString &arg : arguments) {
                if ((arg == QLatin1String("--tcp") || arg.startsWith(QLatin1String("--tcp="))) && !tcps.isEmpty())
                    a.places << tcps.takeFirst();
                else if ((arg == QLatin1String("--serial") || arg.startsWith(QLatin1String("--serial="))) &&
                         !serials.isEmpty())
                    a.places << serials.takeFirst();
            }
            a.places << tcps;
        }
        a.places << serials;
        // The name is what tells sensors apart in the output lines, in the file names of get and
        // backup and in the topics of publish, so two alike are refused before anything is opened.
        const QString twice = duplicateNameProblem(a.places);
        if (!twice.isEmpty())
            usageError(twice);
        // The lists were read kind by kind, TCP first, so for watch and publish this is where the
        // given order comes back. A list in that order already, as the block above leaves it,
        // comes out unchanged.
        a.places = inGivenOrder(p.optionNames(), a.places);
        // One sensor is talked to as it always was.
        if (line && a.places.size() == 1 && !isLineCommand(a)) {
            // The paths for one sensor, commandConfiguration and the end of runCli, read a.link.
            // With no place given link stays Settings, and the settings file is read when the link
            // is to be opened.
            const SensorPlace &one = a.places.first();
            a.link = one.kind == SensorPlace::Tcp ? Link{Link::Tcp, one.host, one.port, {}}
                                                  : Link{Link::Serial, {}, 0, one.device};
        }
    } else if (p.isSet(tcp) && p.isSet(serial)) {
        // Of the commands that come this far only version talks to a sensor: log, stats and export
        // have refused both options above. One link is all it can use.
        usageError(QStringLiteral("--tcp and --serial exclude each other"));
    } else if (p.values(tcp).size() > 1 || p.values(serial).size() > 1) {
        usageError(QStringLiteral("%1 talks to one sensor: give one --tcp or --serial").arg(name));
    } else if (p.isSet(tcp)) {
        const auto link = parseTcp(p.value(tcp));
        if (!link)
            usageError(QStringLiteral("--tcp wants HOST:PORT with a port 1..65535, not \"%1\"").arg(p.value(tcp)));
        a.link = *link;
    } else if (p.isSet(serial)) {
        if (p.value(serial).isEmpty())
            usageError(QStringLiteral("--serial wants a device"));
        a.link = Link{Link::Serial, {}, 0, p.value(serial)};
    }

    a.eeprom = p.isSet(eeprom);
    a.factors = p.isSet(factors);
    a.force = p.isSet(force);
    // An empty output means standard output to the commands, so -o with an empty name has to be
    // refused here, where the two can still be told apart.
    a.output = p.value(output);
    if (p.isSet(output) && a.output.isEmpty())
        usageError(QStringLiteral("-o wants a file name"));
    if (p.isSet(frames)) {
        bool ok = false;
        // Zero is refused below, since a.frames uses it for no limit.
        a.frames = p.value(frames).toInt(&ok);
        if (!ok || a.frames < 1)
            usageError(QStringLiteral("-n wants a number of frames of 1 or more, not \"%1\"").arg(p.value(frames)));
    }
    if (p.isSet(interval)) {
        bool ok = false;
        a.interval = p.value(interval).toDouble(&ok);
        // isfinite is needed beside the limits: not-a-number fails both comparisons and would pass
        // as a pause. The upper limit is one day.
        if (!ok || !std::isfinite(a.interval) || a.interval < 0 || a.interval > 86400)
            usageError(QStringLiteral("--interval wants seconds from 0 to 86400, not \"%1\"").arg(p.value(interval)));
    }
    if (a.command == Command::Publish && p.isSet(modbus)) {
        a.modbus = p.value(modbus);
        // A sensor's unit id is its place in the list, counted from 1, so the list may be no
        // longer than the ids there are.
        if (a.places.size() > kMaxModbusUnits)
            usageError(QStringLiteral("--modbus serves at most %1 sensors, the unit ids 1..%1").arg(kMaxModbusUnits));
        // With --modbus alone there is no broker connection these could apply to, and the block
        // below that reads them is skipped. They are refused rather than dropped without a word.
        if (!p.isSet(broker))
            for (const QCommandLineOption *o : {&topicPrefix, &qos, &username, &passwordFile, &caFile})
                if (p.isSet(*o))
                    usageError(QStringLiteral("--%1 goes with --broker").arg(o->names().last()));
    }
    // Entered with a broker, and also with neither --broker nor --modbus, where the first test
    // ends the program. With --modbus alone the whole block is skipped and withBroker stays false.
    if (a.command == Command::Publish && (p.isSet(broker) || !p.isSet(modbus))) {
        if (!p.isSet(broker))
            usageError(QStringLiteral(
                "publish wants --broker mqtt://HOST[:PORT] or mqtts://HOST[:PORT], --modbus HOST:PORT, or both"));
        a.broker = p.value(broker);
        a.withBroker = true;
        if (p.isSet(topicPrefix)) {
            a.topicPrefix = p.value(topicPrefix);
            const QString problem = topicPrefixProblem(a.topicPrefix);
            if (!problem.isEmpty())
                usageError(problem);
        }
        if (p.isSet(qos)) {
            // Compared as text, so that spellings such as 01 or +1 are refused and the conversion
            // after it cannot fail.
            if (p.value(qos) != QLatin1String("0") && p.value(qos) != QLatin1String("1"))
                usageError(QStringLiteral("--qos wants 0 or 1, not \"%1\"").arg(p.value(qos)));
            a.qos = p.value(qos).toInt();
        }
        a.username = p.value(username);
        if (p.isSet(username) && a.username.isEmpty())
            usageError(QStringLiteral("--username wants a name"));
        a.passwordFile = p.value(passwordFile);
        // The user name has to be read before this test, which refuses a password file that comes
        // without one.
        if (p.isSet(passwordFile) && (a.passwordFile.isEmpty() || a.username.isEmpty()))
            usageError(QStringLiteral("--password-file wants a file, and --username with it"));
        a.caFile = p.value(caFile);
        if (p.isSet(caFile) && a.caFile.isEmpty())
            usageError(QStringLiteral("--cafile wants a file"));
        a.queueDir = p.isSet(queue) ? p.value(queue) : defaultQueueDir();
        if (a.queueDir.isEmpty())
            usageError(QStringLiteral("--queue wants a folder"));
        if (p.isSet(queueLimit)) {
            a.queueLimit = parseQueueSize(p.value(queueLimit));
            // The floor is 64 * 1024 = 65536 bytes, the 64K of the message: 65535 is below it,
            // 65536 is not.
            if (a.queueLimit < 64 * 1024)
                usageError(QStringLiteral("--queue-limit wants a size of 64K or more, 65536, 512M, 1G, not \"%1\"")
                               .arg(p.value(queueLimit)));
        }
        // Prefix and sensor name together make the topics, so this has to wait until the prefix is
        // settled.
        for (const SensorPlace &place : a.places) {
            const QString problem = sensorTopicsProblem(a.topicPrefix, place.name);
            if (!problem.isEmpty())
                usageError(problem);
        }
        if (p.isSet(primaryHost) && !p.isSet(sparkplugNode))
            usageError(QStringLiteral("--primary-host goes with --sparkplug"));
        if (p.isSet(sparkplugNode)) {
            // Sparkplug names its own topics and sends at QoS 0.
            for (const QCommandLineOption *o : {&topicPrefix, &qos})
                if (p.isSet(*o))
                    usageError(QStringLiteral("--%1 does not go with --sparkplug").arg(o->names().last()));
            const sparkplug::NodeIdParse node = sparkplug::parseNodeId(p.value(sparkplugNode));
            // fail and not usageError: an id that Sparkplug does not allow ends with status 1, as
            // the help says, and not with 2.
            if (!node.ok())
                fail(node.reason);
            a.sparkplug.id = node.id;
            a.sparkplug.stateFile = sparkplug::stateFileFor(node.id);
            if (p.isSet(primaryHost)) {
                const QString problem = sparkplug::idProblem(QStringLiteral("primary host id"), p.value(primaryHost));
                if (!problem.isEmpty())
                    fail(QStringLiteral("--primary-host: %1").arg(problem));
                a.sparkplug.primaryHost = p.value(primaryHost);
            }
            // Each sensor is a device of the node under its own name, so the names have to hold as
            // Sparkplug ids too, besides the check of their topics above.
            for (const SensorPlace &place : a.places) {
                const QString problem = sparkplug::idProblem(QStringLiteral("device id"), place.name);
                if (!problem.isEmpty())
                    fail(problem);
            }
        }
    }
    return a;
}

// ---------------------------------------------------------------- parameter file

// A parameter file as `send` accepts it: exactly the image, every general
// parameter one the program itself could have written. Refused with the
// file line that is wrong.
std::vector<uint16_t> loadParameterFile(const QString &name)
{
    const QString shown = name == QLatin1String("-") ? QStringLiteral("<stdin>") : name;
    QFile file;
    QString why;
    // openInputFile serves named files only; for standard input why stays empty, and the message
    // below takes the file object's own error text.
    const bool opened =
        name == QLatin1String("-") ? file.open(stdin, QIODevice::ReadOnly) : openInputFile(file, name, &why);
    if (!opened)
        fail(QStringLiteral("cannot read %1: %2").arg(shown, why.isEmpty() ? file.errorString() : why));
    // A parameter file is a few kilobytes; a limit keeps a wrong name such
    // as a device from being read forever.
    constexpr qint64 kLimit = 1 << 20;
    // One byte past the limit is asked for: exactly 1048576 bytes are still taken, and a read of
    // 1048577 shows that there is more.
    const QByteArray bytes = file.read(kLimit + 1);
    if (bytes.size() > kLimit)
        fail(QStringLiteral("%1 is far too large to be a parameter file").arg(shown));

    // Filled by the parser when it returns no image. The message can say that nothing was sent
    // because runCli loads the file before it opens the link.
    LineFault fault;
    const auto image = backup::parseParameterFile(bytes, &fault);
    if (!image)
        fail(QStringLiteral("%1:%2: %3; nothing was sent").arg(shown).arg(fault.line).arg(fault.reason));
    // Handed on as a vector of exactly the image's length; commandSend copies all of it into an
    // image and into pp and relies on that length.
    return {image->begin(), image->end()};
}

// ---------------------------------------------------------------- the link

Link linkFromSettings()
{
    // Sets the file names that Program() gives, so it comes before the first use of them.
    SetProgramFiles();
    QFile file;
    // Asked first, so that a user who has no settings file is told to give a place, and not that a
    // file cannot be read.
    if (!QFile::exists(Program().conSettings))
        fail(QStringLiteral("no --tcp or --serial given and no connection settings in %1").arg(Program().conSettings));
    QString why;
    if (!openInputFile(file, Program().conSettings, &why))
        fail(QStringLiteral("cannot read %1: %2").arg(Program().conSettings, why));
    bool damaged = false;
    const ComSettings s = readComSettings(file.read(64 * 1024), {}, &damaged);
    // Defaults in place of damaged lines could reach a different sensor.
    if (damaged)
        fail(QStringLiteral("%1 is damaged; give --tcp or --serial").arg(Program().conSettings));
    if (s.protocol == PROTOCOL_TCP) {
        const int port = serverPortFromText(s.portText);
        if (port == 0)
            fail(QStringLiteral("%1 holds no usable server port (\"%2\")").arg(Program().conSettings, s.portText));
        return Link{Link::Tcp, s.address, port, {}};
    }
    return Link{Link::Serial, {}, 0, s.device.isEmpty() ? serialDeviceForPort(s.port) : s.device};
}

SensorPlace placeOf(const Link &link);

// Opens the link that the single-sensor commands share through CurrentLink(). The argument must be
// of kind Tcp or Serial; a Settings link has to go through linkFromSettings first. It returns only
// with an open link, otherwise it throws with the reason.
void openLink(const Link &link)
{
    const SensorPlace place = placeOf(link);
    cli::aimLink(CurrentLink(), place);
    if (link.kind == Link::Tcp)
        InitTCP_IP();
    else
        InitRS232();
    // A negative ret is the sign of a failed attempt. openProblem reads ret and the status text of
    // the same link, so nothing may use the link in between.
    if (CurrentLink().ret < 0)
        fail(cli::openProblem(CurrentLink(), place, kConnectTimeoutMs));
}

// Goes by the protocol that aimLink put into the link and so needs no argument. It belongs after
// an openLink that succeeded.
void closeLink()
{
    if (CurrentLink().comprotocol == PROTOCOL_TCP)
        CloseTCP_IP();
    else
        CloseRS232();
}

// What a request is about, for a failure: "writing row 3".
QString doing(uint16_t command, uint16_t row)
{
    const frame::CommandInfo *c = frame::commandInfo(command);
    if (!c)
        return QStringLiteral("command %1").arg(command);
    const QString what = QString::fromLatin1(c->doing);
    // Only some of the texts have a place for the row; arg on a text without one would change
    // nothing and have Qt print a warning.
    return what.contains(QLatin1String("%1")) ? what.arg(row) : what;
}

// Why the last frame exchange failed, from what it left behind. A read
// goes on for row 0 past a failed general read, so the read's own record
// (`stop`, when given) names the general parameters in its place.
QString exchangeFailure(const TransferStop *stop = nullptr)
{
    // Command and row are taken from the request still in the write buffer, words 1 and 2, so this
    // must be called before another frame is filled in. The cases go from the special to the
    // general: a read that failed at the general parameters, a serial device that is gone, a whole
    // reply with wrong words, and last what cli::exchangeProblem says of the bytes.
    const uint16_t command = frame::getWord(CurrentLink().szWriteBuf, 1);
    const uint16_t row = frame::getWord(CurrentLink().szWriteBuf, 2);
    const QString what = doing(command, row);
    // (A wrong reply to it is told from the replies below.)
    if (stop && stop->step == TransferStop::General && !stop->interrupted && command == frame::kReadRow) {
        // Reached when the stop names the general step while the write buffer already holds the
        // read of a row. The link's own failure then belongs to that row, so the cause is found by
        // comparing the stop's text with the texts of exchangeFailureText. A reason worded
        // elsewhere would match none of them and fall through.
        const QString general = doing(frame::kReadGeneral, 0);
        if (stop->reason == exchangeFailureText(ExchangeFailure::Timeout))
            return QStringLiteral("time-out: no whole reply to %1").arg(general);
        if (stop->reason == exchangeFailureText(ExchangeFailure::Closed))
            return QStringLiteral("the sensor closed the connection during %1").arg(general);
        if (stop->reason == exchangeFailureText(ExchangeFailure::NotSent) ||
            stop->reason == exchangeFailureText(ExchangeFailure::NotOpen))
            return QStringLiteral("could not send %1").arg(general);
    }
    // A serial adapter pulled out leaves its device gone: not a sensor
    // that is slow to answer.
    if (CurrentLink().comprotocol == PROTOCOL_RS232 && !CurrentLink().comportPath.isEmpty() &&
        !QFile::exists(CurrentLink().comportPath))
        return QStringLiteral("the serial device %1 went away during %2").arg(CurrentLink().comportPath, what);
    const SensorLink &link = CurrentLink();
    // These three mean that the exchange itself did not take place in full, whatever bytesToRead
    // says, so they are kept out of the look at the reply's words.
    const bool failed = link.lastFailure() == ExchangeFailure::Closed ||
                        link.lastFailure() == ExchangeFailure::NotOpen ||
                        link.lastFailure() == ExchangeFailure::NotSent;
    // Nothing left to read means that all 36 bytes came, and yet the caller was not content: the
    // reply's words have to tell why.
    if (!failed && link.bytesToRead == 0) {
        const frame::Words reply = frame::decode(CurrentLink().szReadBuf);
        const QString began = cli::replyBegan(CurrentLink().szReadBuf);
        if (command == frame::kDataRequest && reply[0] != frame::kReplyStart)
            return cli::wrongReplyProblem(CurrentLink().szReadBuf, what, frame::kDataRequest);
        if (command == frame::kReadRow || command == frame::kReadGeneral) {
            // A read goes on past a bad answer to the general parameters
            // and stops after row 0, so a good last reply points there.
            if (reply[0] == frame::kReplyStart && reply[1] == command &&
                (command != frame::kReadRow || reply[2] == row))
                return QStringLiteral("no parameter reply to reading the general parameters");
            // began quotes the first two words and reply[2] is the third, which for a row read is
            // the row number, so all three can be set against the request's command and row.
            return QStringLiteral("the replies are not parameter replies (%1 began %2 %3 where 0x00AA %4 %5 was "
                                  "due); nothing was written")
                .arg(what, began, QString::number(reply[2]), QString::number(command), QString::number(row));
        }
        // For a frame that is neither a read nor a data request, the reply has to repeat what was
        // sent; whole but different, it is a wrong echo.
        return QStringLiteral("wrong echo to %1").arg(what);
    }
    return cli::exchangeProblem(link, what);
}

// A sensor left sending frames on trigger events would answer into the
// middle of an exchange.
void quietSensor()
{
    // To be called before the first exchange of a command. One 36-byte frame takes 360 bits at
    // 8N1, about 19 ms at 19200 baud, so a frame already under way when the stop is sent has ended
    // well within the 0.1 s.
    StopAutoSend();
    PauseProcessingEvents(0.1);
}

// ---------------------------------------------------------------- commands

void writeStdout(const QByteArray &bytes)
{
    // The flush belongs to the test: a write to a full disk or a closed pipe may fail only there.
    // It also hands each line on at once to a program that reads watch through a pipe. The failure
    // is thrown, so code that runs inside the event loop uses writeLine.
    if (std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout) !=
            static_cast<size_t>(bytes.size()) ||
        std::fflush(stdout) != 0)
        fail(QStringLiteral("cannot write to standard output: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
}

void commandVersion()
{
    // Two separate tests: whether the exchange succeeded, and whether what came is a version text.
    // The first takes its reason from the link, the second from the reply's own bytes.
    if (!ReadVersion())
        fail(exchangeFailure());
    const QString problem = versionReplyProblem(CurrentLink().version, frame::kBytes);
    if (!problem.isEmpty())
        fail(problem);
    // The reply is 36 raw bytes, padded with blanks; a control byte would
    // only upset the terminal.
    writeStdout(versionLine(CurrentLink().version, frame::kBytes).toLocal8Bit() + '\n');
}

// For files that may well be absent: no reason is kept, only found. The content alone would not
// do, as an existing file can be empty. Nothing past 65536 bytes is read.
QByteArray readSmallFile(const QString &name, bool *found)
{
    QFile f;
    *found = openInputFile(f, name, nullptr);
    return *found ? f.read(64 * 1024) : QByteArray();
}

// The places VANTOR-Scope's SEARCH would try, and those given.
int commandScan(const Args &a)
{
    // Three sources are put together: the ports the system lists, the settings with the address
    // history, and the places given. Files that cannot be opened are passed over and damaged ones
    // give a warning, so scan goes on with what is left; it fails when no place is left to try or
    // when none answered.
    SetProgramFiles();
    QStringList devices = systemSerialDevices();
    QStringList addresses;
    int serverPort = 0;
    bool found = false;
    bool damaged = false;
    const QByteArray settings = readSmallFile(Program().conSettings, &found);
    if (found) {
        const ComSettings s = readComSettings(settings, {}, &damaged);
        if (damaged)
            std::fprintf(stderr, "vantor-cli: warning: %s is damaged; its settings are not used\n",
                         qPrintable(Program().conSettings));
        else if (s.protocol == PROTOCOL_TCP)
            addresses << s.address;
        else
            devices << (s.device.isEmpty() ? serialDeviceForPort(s.port) : s.device);
        // Taken from serial settings too, as the addresses of the history below need a port
        // whatever link is set at the moment. Damaged or missing settings leave it 0.
        if (!damaged)
            serverPort = serverPortFromText(s.portText);
    }
    const QByteArray history = readSmallFile(Program().ipComboBox, &found);
    if (found) {
        // What could be read is used even from a damaged history, unlike damaged settings, which
        // are dropped whole: one more address here only means one more place tried.
        addresses << readIpHistory(history, &damaged);
        if (damaged)
            std::fprintf(stderr,
                         "vantor-cli: warning: %s is damaged; only the addresses that could be read are tried\n",
                         qPrintable(Program().ipComboBox));
    }
    QList<ScanTarget> targets;
    // Serial places go in before scanTargets and TCP places after it, because scanTargets takes
    // one server port for all addresses, while each --tcp brings a port of its own.
    for (const Link &l : a.scanAlso)
        if (l.kind == Link::Serial)
            devices << l.device;
    targets = scanTargets(devices, addresses, serverPort);
    for (const Link &l : a.scanAlso) {
        if (l.kind != Link::Tcp)
            continue;
        ScanTarget t;
        t.protocol = PROTOCOL_TCP;
        t.host = l.host;
        t.port = l.port;
        // Host names do not depend on case, so Plc:5000 and plc:5000 are one target. The same host
        // on another port, or by its address in place of its name, counts as another.
        const bool twice = std::any_of(targets.begin(), targets.end(), [&](const ScanTarget &o) {
            return o.protocol == PROTOCOL_TCP && o.port == t.port && o.host.compare(t.host, Qt::CaseInsensitive) == 0;
        });
        if (!twice)
            targets << t;
    }
    if (targets.isEmpty())
        fail(QStringLiteral("no serial port, no server address and nothing given to try"));

    int answered = 0;
    for (const ScanResult &r : ScanForSensors(targets)) {
        // Indexed by the value of ScanOutcome, so the words must stay in the order of its
        // enumerators.
        static const char *const outcome[] = {"answered", "no-answer", "not-opened"};
        answered += r.outcome == ScanOutcome::Answered;
        writeStdout((QStringLiteral("%1\t%2\t%3\t")
                         .arg(r.target.protocol == PROTOCOL_TCP ? QStringLiteral("tcp") : QStringLiteral("serial"),
                              r.target.where(), QLatin1String(outcome[static_cast<int>(r.outcome)])) +
                     r.text)
                        .toLocal8Bit() +
                    '\n');
    }
    if (answered == 0)
        fail(QStringLiteral("no sensor answered at the %1 places tried").arg(targets.size()));
    return 0;
}

// A command that changes the sensor, and watch: SIGINT, SIGTERM and SIGHUP
// end it where it can say what the sensor holds, not wherever they land.
struct CaughtSignals {
    StopSignals stops;
    // The check keeps the this pointer, so the object has to stay where it was built: copying is
    // deleted, and runCli builds it in place inside an optional.
    CaughtSignals()
    {
        SetTransferStopCheck([this] { return stops.requested(); });
    }
    // Takes the check back before stops is destroyed, as a destructor's body runs before the
    // members go; a transfer after that would otherwise call into a dead object.
    ~CaughtSignals() { SetTransferStopCheck({}); }
    CaughtSignals(const CaughtSignals &) = delete;
    CaughtSignals &operator=(const CaughtSignals &) = delete;
};

// Ends a command after a caught signal, with a status of 128 + N: SIGINT, signal 2, gives 130.
// held says what the sensor is left with, and each caller words it for its own step.
[[noreturn]] void stoppedBy(const CaughtSignals &caught, const QString &held)
{
    const cli::Outcome o = cli::stoppedOutcome(caught.stops.signalNumber(), held);
    throw Failure{o.status, o.reason};
}

void writeParameterImage(const Args &a);

// get --eeprom reads the EEPROM as backup does, and leaves the sensor's RAM
// as it ran.
void readEepromInto(const CaughtSignals &caught)
{
    // cli::ReadEepromConfiguration is given the link's use through these callbacks. runCli has
    // opened the link already, so open has nothing left to do here.
    cli::SensorAccess sensor;
    sensor.open = [] { return QString(); };
    sensor.whyFailed = [](const TransferStop *stop) { return exchangeFailure(stop); };
    sensor.stopSignal = [&] { return caught.stops.signalNumber(); };
    // Read into a buffer first and copied to pp below only when the outcome's status is 0, so that
    // no half-read configuration gets from here into a file.
    std::array<uint16_t, frame::kParaWords> eeprom{};
    const cli::Outcome o = cli::ReadEepromConfiguration(eeprom, sensor);
    if (o.status != 0)
        throw Failure{o.status, o.reason + QStringLiteral("; no file was written")};
    std::copy(eeprom.begin(), eeprom.end(), CurrentSensor().pp);
}

void commandGet(const Args &a, const CaughtSignals &caught)
{
    quietSensor();
    if (a.eeprom) {
        readEepromInto(caught);
        writeParameterImage(a);
        return;
    }
    TransferStop stop;
    if (!ReadParameters(a.eeprom, &stop)) {
        // A signal makes the read return false like a fault, so it is asked about first; otherwise
        // Ctrl-C would be told as a link failure.
        if (caught.stops.requested())
            stoppedBy(caught, QStringLiteral("the sensor was not changed; no file was written"));
        fail(exchangeFailure(&stop));
    }
    // writeParameterImage reads pp, so the values just read have to be copied there first.
    CopyVarsToPP();
    writeParameterImage(a);
}

// `pp` as get's parameter file.
void writeParameterImage(const Args &a)
{
    const Sensor &sensor = CurrentSensor();
    // These bytes are the whole of what goes to standard output; the warning below goes to
    // standard error, so that redirected output stays usable for send.
    const QByteArray bytes = writeNumberColumn(sensor.pp, anzpara);
    if (a.output.isEmpty()) {
        writeStdout(bytes);
    } else {
        QString error;
        if (!saveFileChecked(a.output, bytes, &error))
            fail(QStringLiteral("cannot write %1: %2").arg(a.output, error));
    }
    // Checked after writing and only warned about: the sensor may hold values that send does not
    // take, and get still keeps them as they are. The status stays 0.
    if (const auto bad = checkParameterImage(sensor.pp))
        std::fprintf(stderr, "vantor-cli: warning: line %d: %s; send will refuse this file\n", bad->line,
                     qPrintable(bad->reason));
}

// The order carries the log: the version and the RAM's old values are read first, the record is
// begun before the first frame is written, and it is finished with whatever came of the write. A
// failure before the record begins leaves the sensor's configuration as it was. image must have
// the length that loadParameterFile gives it.
void commandSend(const Args &a, const std::vector<uint16_t> &image, const CaughtSignals &caught,
                 cli::ChangeJournal &changes)
{
    Sensor &sensor = CurrentSensor();
    quietSensor();
    // The version and what the RAM held, for the change log; the EEPROM is
    // not loaded to be read.
    if (!ReadVersion())
        fail(exchangeFailure());
    // A reply that is not a version text does not stop the send; the record is then without one.
    if (versionReplyProblem(CurrentLink().version, frame::kBytes).isEmpty())
        changes.setVersion(versionLine(CurrentLink().version, frame::kBytes));
    std::optional<backup::Image> before;
    if (!a.eeprom) {
        backup::Image held{};
        TransferStop readStop;
        if (!sensorconfig::ReadRam(held, &readStop)) {
            if (caught.stops.requested())
                stoppedBy(caught, QStringLiteral("the sensor was not changed"));
            fail(exchangeFailure(&readStop) + QStringLiteral("; the sensor was not changed"));
        }
        before = held;
    }
    backup::Image written{};
    std::copy(image.begin(), image.end(), written.begin());
    // Begun before the write, so that a program killed in the middle leaves a record without an
    // end, by which the next write to this sensor can tell. The id ties the calls of finished to
    // this record.
    const qint64 id = changes.started(a.eeprom ? QStringLiteral("EEPROM") : QStringLiteral("RAM"), before, written);
    // WriteParameters is given no values, so they have to stand in pp. This comes after the read
    // of the old values, which go to an image of their own.
    std::copy(image.begin(), image.end(), sensor.pp);
    TransferStop stop;
    if (!WriteParameters(a.eeprom, &stop)) {
        // Read from the link before anything else can use it, then needed twice, for the log and
        // for the message.
        const QString why = exchangeFailure();
        // The log is told the signal's name when one asked to stop, since the link's state would
        // then give the wrong cause.
        changes.finished(
            id,
            cli::stoppedOutcome(stop, caught.stops.requested() ? StopSignals::name(caught.stops.signalNumber()) : why));
        const QString held = cli::writeStoppedText(stop, a.eeprom, QStringLiteral("the file"));
        if (caught.stops.requested())
            stoppedBy(caught, held);
        fail(why + QStringLiteral("; ") + held);
    }
    // Reached only when WriteParameters has succeeded. No read-back follows, so the record claims
    // the echo check and no more.
    changes.finished(id, QString::fromLatin1(cli::kWrittenEchoChecked));
}

// The pause between requests, in short slices so that Ctrl-C does not wait
// for a long interval to run out.
void pauseUnlessStopped(double seconds, const StopSignals &stops)
{
    // The end is fixed once, so slices that run long do not add up. For 0.25 s the slices are
    // about 0.1, 0.1 and 0.05 s; for 0 the loop is not entered. A signal is noticed when the slice
    // in progress ends, and the caller has to ask again whether one came.
    const double end = Timer() + seconds;
    for (double left = seconds; left > 0 && !stops.requested(); left = end - Timer())
        PauseProcessingEvents(std::min(left, 0.1));
}

// The calculation mode names the CSV's X, Y, INT (or s, i, M) columns. A
// sensor that does not tell gets X, Y, INT: its data request, next, fails
// or not with a reason of its own.
int watchedCalcMode()
{
    // One bare exchange in place of a full read: the general parameters are asked for, and only
    // the mode is taken from the reply.
    CurrentSensor().order = frame::kReadGeneral;
    FillTxBuf(frame::kReadGeneral, 0, 0, 0);
    if (!ExchangeFrame())
        return 0;
    // A reply without a usable mode gives a negative number, which becomes 0, the mode of the X,
    // Y, INT columns.
    return std::max(calcModeFromGeneralReply(CurrentLink().szReadBuf), 0);
}

// Ctrl-C lets the frame in progress finish; a second one ends the program
// at once, for a sensor that keeps it waiting.
void commandWatch(const Args &a, const StopSignals &stops)
{
    Sensor &sensor = CurrentSensor();
    quietSensor();
    // Asked once, before any output: the header needs the column names, and they stay as they are
    // for the whole run.
    const int calcmode = watchedCalcMode();
    // -o: the frames go to a file, or a row of them, instead.
    std::optional<cli::WatchFiles> files;
    if (!a.output.isEmpty()) {
        files.emplace();
        const QString problem = files->open(a.output, a.split, calcmode, QDateTime::currentDateTime());
        if (!problem.isEmpty())
            fail(problem);
    } else {
        writeStdout(record::csvHeader(calcmode));
    }
    // n counts the frames written so far; 0 in a.frames leaves a signal as the only regular end.
    for (int n = 0; !stops.requested() && (a.frames == 0 || n < a.frames); ++n) {
        // The pause stands before each frame but the first, so -n 3 pauses twice and ends right
        // after the third frame.
        if (n > 0) {
            pauseUnlessStopped(a.interval, stops);
            // The pause ends early on a signal, so without this test one more frame would still be
            // asked for.
            if (stops.requested())
                break;
        }
        if (!GetDataFrame(sensor))
            fail(exchangeFailure());
        // A row of the wrong words would look as good as any other.
        if (!isDataReply(CurrentLink().szReadBuf))
            fail(cli::wrongReplyProblem(CurrentLink().szReadBuf, QStringLiteral("the data request"),
                                        frame::kDataRequest));
        const DataValues d = decodeDataReply(CurrentLink().szReadBuf);
        // Filled by position: temperature comes before group and trigger here, which is not the
        // order of the CSV's columns.
        const record::Values v{d.dataR,   d.dataG,   d.dataB,    d.dataX,     d.dataY,
                               d.dataINT, d.dataCOL, d.dataTemp, d.dataGroup, d.dataTrigger};
        if (!files) {
            // The time is taken once the reply has been decoded, not when the request went out.
            // The row's name is left empty.
            writeStdout(record::csvLine(isoTimestampNow(), v, {}));
        } else if (const QString problem = files->write(v, QDateTime::currentDateTime()); !problem.isEmpty()) {
            fail(problem);
        }
    }
    if (files)
        files->close();
}

// backup, restore and diff: the link is opened only when a configuration
// comes from the sensor, and diff says trouble with status 2.
int commandConfiguration(const Args &a)
{
    const CaughtSignals caught;
    bool opened = false;
    cli::SensorAccess sensor;
    sensor.stopSignal = [&] { return caught.stops.signalNumber(); };
    // Declared outside the if, because sensor.changes points at it while cli::Restore runs. backup
    // and diff leave it empty.
    std::optional<cli::ChangeJournal> changes;
    if (a.command == Command::Restore) {
        changes.emplace(a.changeLog, QStringLiteral("restore"), a.file);
        sensor.changes = &*changes;
    }
    // The settings file is read only in here, so a diff of two files works without one. A failure
    // is thrown through the cli function that called this and lands in the catch below.
    sensor.open = [&] {
        const Link link = a.link.kind == Link::Settings ? linkFromSettings() : a.link;
        openLink(link);
        // Set after openLink has returned, which it does only with an open link, so the close
        // below is not tried on one that failed.
        opened = true;
        if (changes)
            changes->setSensor(link.kind == Link::Tcp, link.host, link.port, link.device);
        return link.kind == Link::Tcp ? QStringLiteral("%1:%2").arg(link.host).arg(link.port) : link.device;
    };
    sensor.whyFailed = [](const TransferStop *stop) { return exchangeFailure(stop); };
    try {
        cli::Outcome o;
        if (a.command == Command::Backup)
            o = cli::Backup(a.output, sensor);
        else if (a.command == Command::Restore)
            o = cli::Restore(a.file, a.eeprom, a.factors, a.force, sensor);
        else
            o = cli::Diff(a.file, a.other, sensor);
        // Closed before the output is written, so a reader that is slow to take the output does
        // not hold the sensor's link open.
        if (opened)
            closeLink();
        if (!o.out.isEmpty())
            writeStdout(o.out);
        // A status without a reason is an answer and not a fault, as 1 from diff for
        // configurations that differ: it is returned, and no line goes to standard error.
        if (o.status != 0 && !o.reason.isEmpty())
            throw Failure{o.status, o.reason};
        return o.status;
    } catch (Failure &f) {
        // diff keeps 1 for different, so a fault, which fail gives as 1, becomes 2; a signal's
        // status, from kStoppedStatus up, stays. The object is caught by reference, so the bare
        // throw passes on the changed status.
        if (a.command == Command::Diff && f.status < cli::kStoppedStatus)
            f.status = 2;
        throw;
    }
}

// ---------------------------------------------------------------- a line of sensors

SensorPlace placeOf(const Link &link)
{
    // Everything but Tcp becomes a serial place, so a Settings link must be resolved before. The
    // name is made last, as it is worked out from the fields set above it.
    SensorPlace place;
    place.kind = link.kind == Link::Tcp ? SensorPlace::Tcp : SensorPlace::Serial;
    place.host = link.host;
    place.port = link.port;
    place.device = link.device;
    place.name = defaultSensorName(place);
    return place;
}

Link linkOf(const SensorPlace &place)
{
    if (place.kind == SensorPlace::Tcp)
        return Link{Link::Tcp, place.host, place.port, {}};
    return Link{Link::Serial, {}, 0, place.device};
}

// Everything about the broker that can be checked before the first
// connection; what is wrong ends the program with EX_CONFIG.
cli::PublishOptions publishOptions(const Args &a)
{
    cli::PublishOptions o;
    o.prefix = a.topicPrefix;
    o.sparkplug = a.sparkplug;
    // The URL comes first, because the test of the certificate file below needs to know whether it
    // asks for TLS.
    const BrokerUrlParse url = parseBrokerUrl(a.broker);
    if (!url.ok())
        configError(url.reason);
    o.broker.broker = url.url;
    o.broker.qos = a.qos;
    o.queueDir = a.queueDir;
    o.queueLimit = a.queueLimit;
    o.broker.username = a.username.toUtf8();
    if (!a.passwordFile.isEmpty()) {
        const PasswordRead password = readPasswordFile(a.passwordFile);
        if (!password.ok())
            configError(password.reason);
        o.broker.password = password.password;
    }
    if (!a.caFile.isEmpty()) {
        // Without TLS no certificate is checked, so the file would have no effect although the
        // user asked for it.
        if (!url.url.tls)
            configError(QStringLiteral("--cafile is for an mqtts:// broker, and %1 is not one").arg(a.broker));
        const QString problem = checkCaFile(a.caFile);
        if (!problem.isEmpty())
            configError(problem);
        o.broker.caFile = a.caFile;
    }
    return o;
}

// Inside the event loop, where a failure cannot be thrown.
bool writeLine(const QByteArray &bytes)
{
    return std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout) ==
               static_cast<size_t>(bytes.size()) &&
           std::fflush(stdout) == 0;
}

// The broker's settings are checked first, then the Modbus address is
// bound: both before any sensor is asked anything.
int publishModbus(const Args &a, const cli::LineOptions &line)
{
    cli::PublishOptions o;
    // With --modbus alone there is no URL to check, so publishOptions is not asked and o keeps its
    // defaults.
    if (a.withBroker)
        o = publishOptions(a);
    o.toBroker = a.withBroker;
    // One unit id for each sensor. The server is a local object that o points to, so it has to
    // live until PublishLine has returned its outcome.
    ModbusServer server(static_cast<int>(line.places.size()));
    const QString problem = server.listen(*a.modbus);
    if (!problem.isEmpty())
        fail(problem);
    o.modbus = &server;
    const cli::Outcome outcome = cli::PublishLine(line, o);
    if (outcome.status != 0)
        throw Failure{outcome.status, outcome.reason};
    return 0;
}

// Several sensors at once, a part of a configuration, the recipes.
int commandLineJob(const Args &a)
{
    const CaughtSignals caught;
    cli::LineArgs l;
    switch (a.command) {
    case Command::Get: l.command = QStringLiteral("get"); break;
    case Command::Send: l.command = QStringLiteral("send"); break;
    case Command::Backup: l.command = QStringLiteral("backup"); break;
    case Command::Restore: l.command = QStringLiteral("restore"); break;
    case Command::Diff: l.command = QStringLiteral("diff"); break;
    // Only recipe is left: isLineCommand lets no command through but the five above and this one.
    default: l.command = QStringLiteral("recipe"); break;
    }
    l.recipeVerb = a.recipeVerb;
    l.recipeName = a.recipeName;
    l.recipesFolder = a.recipesDir;
    l.places = a.places;
    // recipe list needs no sensor, so it must not fail for want of connection settings. For the
    // commands other than recipe the verb is empty, and the settings give the one sensor.
    if (l.places.isEmpty() && a.recipeVerb != QLatin1String("list"))
        l.places << placeOf(linkFromSettings());
    l.eeprom = a.eeprom;
    l.factors = a.factors;
    l.force = a.force;
    l.dryRun = a.dryRun;
    l.only = a.only;
    l.output = a.output;
    l.file = a.file;
    l.other = a.other;
    l.changeLog = a.changeLog;
    l.stopSignal = [&] { return caught.stops.signalNumber(); };
    const cli::Outcome o = cli::RunLineCommand(l);
    // Written before a failure is thrown: the sensors that succeeded have their lines here, also
    // when another one failed and the status is 1.
    writeStdout(o.out);
    if (o.status != 0 && !o.reason.isEmpty())
        throw Failure{o.status, o.reason};
    return o.status;
}

int commandLine(const Args &a)
{
    cli::LineOptions line;
    line.places = a.places;
    if (line.places.isEmpty()) {
        try {
            line.places << placeOf(linkFromSettings());
        } catch (const Failure &f) {
            // For publish, settings that cannot be used are a configuration error, status 78,
            // where the other commands give 1.
            if (a.command == Command::Publish)
                configError(f.reason);
            throw;
        }
    }
    line.frames = a.frames;
    line.times.pauseSeconds = a.interval;
    // publishModbus also takes care of a broker given beside --modbus, so both ways of publishing
    // at once go there.
    if (a.command == Command::Publish && a.modbus)
        return publishModbus(a, line);
    // publishOptions runs before PublishLine is entered, as its argument, so a bad broker setting
    // ends the program before a sensor is asked.
    const cli::Outcome o =
        a.command == Command::Publish ? cli::PublishLine(line, publishOptions(a)) : cli::WatchLine(line, writeLine);
    if (o.status != 0)
        throw Failure{o.status, o.reason};
    return 0;
}

// Sends each command down one path and returns the exit status, or throws a Failure. scan and the
// commands that work on files come first, then those over links of several sensors, then backup,
// restore and diff, which open the link themselves; version, get, send and watch of one sensor
// share the link opened at the end. The order counts, as the later tests rely on the earlier ones.
int runCli(const QStringList &arguments)
{
    Args a = parseArgs(arguments);
    if (a.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (a.command == Command::Scan)
        return commandScan(a);
    if (a.command == Command::Log) {
        const cli::Outcome o = cli::Log({a.changeLog, a.logSensor, a.since, a.json});
        if (o.status != 0)
            throw Failure{o.status, o.reason};
        writeStdout(o.out);
        return 0;
    }
    if (a.command == Command::Stats) {
        const cli::Outcome o = cli::Stats({a.file, a.window, a.json});
        if (o.status != 0)
            throw Failure{o.status, o.reason};
        writeStdout(o.out);
        return 0;
    }
    if (a.command == Command::Export) {
        const cli::Outcome o = cli::Export({a.file, a.output, a.window, a.columns});
        if (o.status != 0)
            throw Failure{o.status, o.reason};
        return 0;
    }
    if (a.command == Command::Publish || (a.command == Command::Watch && a.places.size() > 1))
        return commandLine(a);
    // One sensor's watch keeps its CSV and its way with faults.
    if (a.command == Command::Watch && a.places.size() == 1)
        a.link = linkOf(a.places.first());
    // Before the test for backup, restore and diff: restore --only, or diff on two sensors, would
    // otherwise run as the plain command and ignore the option or the second sensor.
    if (isLineCommand(a))
        return commandLineJob(a);
    if (a.command == Command::Backup || a.command == Command::Restore || a.command == Command::Diff)
        return commandConfiguration(a);
    // Loaded before the link is opened, so that a bad file is refused without a connection.
    std::vector<uint16_t> image;
    if (a.command == Command::Send)
        image = loadParameterFile(a.file);
    // An optional, because version runs without catching signals and a CaughtSignals object can be
    // neither copied nor moved into place. It is built before the link is opened, so a signal
    // during the connection is caught too.
    std::optional<CaughtSignals> caught;
    if (a.command == Command::Send || a.command == Command::Watch || a.command == Command::Get)
        caught.emplace();
    const Link link = a.link.kind == Link::Settings ? linkFromSettings() : a.link;
    openLink(link);
    // Built once the link is open, so a sensor that could not be reached gets no record from here.
    std::optional<cli::ChangeJournal> changes;
    if (a.command == Command::Send) {
        changes.emplace(a.changeLog, QStringLiteral("send"), a.file);
        changes->setSensor(link.kind == Link::Tcp, link.host, link.port, link.device);
    }
    // The dereferences rest on the ifs above: caught is set for get, send and watch, changes for
    // send. The other commands have returned already and are listed, in place of a default, so
    // that a compiler can point out a value that was forgotten.
    switch (a.command) {
    case Command::Version: commandVersion(); break;
    case Command::Get: commandGet(a, *caught); break;
    case Command::Send: commandSend(a, image, *caught, *changes); break;
    case Command::Watch: commandWatch(a, caught->stops); break;
    case Command::Scan:
    case Command::Backup:
    case Command::Restore:
    case Command::Diff:
    case Command::Publish:
    case Command::Log:
    case Command::Stats:
    case Command::Export:
    case Command::Recipe: break;
    }
    // Comes after a command that ended well; a Failure goes past it to main, and the link ends
    // with the program.
    closeLink();
    return 0;
}

} // namespace

// Sets the process up, calls runCli and turns a Failure into one line on standard error and the
// exit status. Exceptions of other types are not caught here.
int main(int argc, char **argv)
{
    // Before any link or socket is opened, so all of them fall under the raised limit.
    cli::RaiseDescriptorLimit();
    // Nothing here needs GLib's main loop, and Qt's own costs less on every
    // wake-up: a line of sensors wakes the loop twice per frame per sensor.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    // Comes after the variable is set, as Qt chooses its event dispatcher while the application
    // object is built. A value that the user has set, even an empty one, is kept.
    QCoreApplication app(argc, argv);
    // The program's name, so that a per-user settings directory is the
    // program's own.
    QCoreApplication::setApplicationName(QStringLiteral("VANTOR-Scope"));
    // Handled here because parseArgs knows no such option. It counts only as the sole argument;
    // beside others the parser refuses it as unknown.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("vantor-cli " VANTOR_VERSION);
        return 0;
    }
    // The one sensor that CurrentSensor() stands for. It lives in main, so it outlasts everything
    // runCli does with it.
    Sensor sensor;
    SetCurrentSensor(&sensor);
    try {
        return runCli(QCoreApplication::arguments());
    } catch (const Failure &f) {
        // Status 1 is the one that failed links and files give; reasons with another status are
        // printed as they are.
        const QString reason = f.status == 1 ? cli::WithDescriptorShortage(f.reason) : f.reason;
        std::fprintf(stderr, "vantor-cli: %s\n", qPrintable(reason));
        return f.status;
    }
}
