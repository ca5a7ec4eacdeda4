/*
 * Answers a lone help or version request from constants and hands every other command line to
 * WinMain. The same usage and version texts go along as arguments, so the output reads alike
 * whichever side prints it.
 */
#include "app/shell.h"

#include <cstdio>
#include <cstring>

namespace
{

const char kUsage[] = R"(Usage: vantor-scope [--help | --version] [--go | --view FILE] [Qt options]
       vantor-scope [--tcp HOST:PORT[=NAME] | --serial DEVICE[=NAME]]... [--go]

Configures and watches a VANTOR colour sensor over RS-232 or TCP/IP: reads and
writes its parameters (RAM, EEPROM or a parameter file), shows its measured
frames in numeric displays, level bars and charts, teaches colours into its
colour teach table and records frames to a file. At start it connects with the
settings that ACCEPT on the CONNECT panel stored.

Options:
  -h, --help         show this text
  --version          print the program's version
  --go               start GO once the sensor answered at start (for a
                     demonstration; not kept for the next start)
  --view FILE        open the record viewer on FILE alone, without a sensor
  --tcp HOST:PORT[=NAME], --serial DEVICE[=NAME]
                     a line of sensors in one window, each connected and read
                     at start side by side; the LINE panel lists them and
                     chooses the one the other panels show. Without them the
                     line of Line.cfg (kept by ADD SENSOR and REMOVE SENSOR),
                     else the one sensor of ComSettings.cfg
  -platform NAME     the Qt platform plugin to draw with: xcb, wayland or offscreen
                     (QT_QPA_PLATFORM does the same); the other options of the
                     Qt toolkit are taken too
)";

} // namespace

// Help and version are answered before the toolkit starts, so they work
// without a display (the manual page is made from this text at build time).
int main(int argc, char **argv)
{
    // Only an option standing alone is taken here. With --help --go argc is 3, so WinMain gets it
    // and prints the same text once the toolkit has taken out its own options.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        // VANTOR_VERSION has to be a string literal macro, since it is joined to the name at
        // compile time. puts adds the line end that kUsage already carries for fputs.
        std::puts("vantor-scope " VANTOR_VERSION);
        return 0;
    }
    return WinMain(argc, argv, kUsage, "vantor-scope " VANTOR_VERSION);
}
