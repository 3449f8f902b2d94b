// zep-station: several modems flashed at once, one port process each (the program's state
// is a process's own), drawn on one screen. Its own options come first; everything from the
// first argument that is not one of them on is the program's command line, the same on
// every port.
#include <errno.h>
#include <glob.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <set>
#include <string>
#include <vector>

#include "front/dos_directory.h"
#include "front/port_choice.h"
#include "host/command_line.h"
#include "host/exit_codes.h"
#include "host/printable.h"
#include "host/signal_wake.h"
#include "host/signals.h"
#include "host/standard_output.h"
#include "host/terminal.h"
#include "linux/device_choice.h"
#include "linux/station_port.h"
#include "linux/station_screen.h"
#include "linux/station_summary.h"
#include "payload/payload.h"

namespace {

using linuxhost::StationPort;

// The help text is put together in main(): this head, the parser's own option list, the tail, then
// the exit code table. The head therefore ends with the heading for the options.
const char* const help_head =
    "usage: zep-station [options] [program switches]\n"
    "Replaces the firmware of several Norvane modems at once, one per tty: each port runs\n"
    "the whole program as zep does, on a PC of its own, and the station draws them on one\n"
    "screen, a row per port (piped: a line per port at each milestone).\n"
    "\n"
    "The program's switches are the same on every port. Unless they hold /Q or /P, the\n"
    "station asks once for all ports before anything is sent.\n"
    "\n"
    "options (before the program's switches; --opt=VALUE or --opt VALUE):\n";

const char* const help_tail =
    "\n"
    "keys: Ctrl-C asks \"abort? (y/n)\" once for all ports. y stops every port that has not\n"
    "yet read its modem's identification, so its modem is left as it was; every other port\n"
    "goes on to its end, so that no modem is left half written. A second Ctrl-C at the\n"
    "question is y. SIGTERM ends every port's run at once, as it ends zep's.\n"
    "\n"
    "examples:\n"
    "  zep-station --devices='/dev/ttyUSB*' --report-dir=flashed /B=115200\n"
    "  zep-station --device=/dev/ttyS0 --device=/dev/ttyS1 --list\n"
    "\n";

// The action starts as run, and each of the other three choices overwrites it, so the one set last
// is what main() acts on.
struct StationOptions {
    enum class Action { run, list, help, version };
    Action action = Action::run;
    std::vector<std::string> devices;
    std::vector<std::string> globs;
    std::string report_dir;
    std::string directory = ".";
};

// The handlers keep a reference to o, so the options object has to outlive the parsing. main()
// declares it before the parser for that reason.
void describe_options(host::OptionParser& parser, StationOptions& o) {
    parser
        .value("--device", "PATH", "a modem's tty; once for each port",
               [&o](const std::string& value) {
                   o.devices.push_back(value);
                   return std::string();
               })
        .repeatable = true;
    parser
        .value("--devices", "GLOB", "every tty whose path matches: '/dev/ttyUSB*'",
               [&o](const std::string& value) {
                   o.globs.push_back(value);
                   return std::string();
               })
        .repeatable = true;
    parser.flag("--list", "the ports it would use, one a line; nothing is sent",
                [&o] { o.action = StationOptions::Action::list; });
    parser.value("--report-dir", "DIR",
                 "a report per port and summary.csv (a line per port) in DIR,\n"
                 "made when missing",
                 [&o](const std::string& value) {
                     o.report_dir = value;
                     return std::string();
                 });
    front::describe_dos_directory(parser, o.directory);
    parser.flag("--version", "zep-station's version",
                [&o] { o.action = StationOptions::Action::version; });
    parser.flag("--help", "this text", [&o] { o.action = StationOptions::Action::help; });
    parser.alias("-h", "--help");
}

// The monotonic clock does not jump when the system time is set, so the redraw interval and the
// ports' start and end times can be subtracted from each other.
double now_s() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The ports named and matched, in order, each once; "" or what is wrong.
std::string gather_devices(const StationOptions& o, std::vector<std::string>& devices) {
    devices = o.devices;
    for (const std::string& pattern : o.globs) {
        glob_t found = {};
        int result = glob(pattern.c_str(), 0, nullptr, &found);
        // A pattern without a match ends the whole run, even when other ports were named, so a
        // missing modem is noticed before anything starts.
        if (result == GLOB_NOMATCH) return "--devices: no device matches " + pattern;
        if (result != 0) return "--devices: cannot read " + pattern;
        for (size_t i = 0; i < found.gl_pathc; i++) devices.push_back(found.gl_pathv[i]);
        globfree(&found);
    }
    if (devices.empty()) return "name the ports with --device=PATH or --devices=GLOB";
    std::set<std::string> seen;
    for (const std::string& device : devices) {
        // Compares devices by their resolved path, so a by-id link and the /dev/ttyUSB0 it points
        // at count as the same port. A path that cannot be resolved is compared as spelled, and
        // free() accepts the null it leaves.
        char* real = realpath(device.c_str(), nullptr);
        std::string same = real ? real : device;
        free(real);
        if (!seen.insert(same).second) return device + " is named twice";
    }
    return "";
}

bool switch_given(const std::vector<std::string>& switches, char letter) {
    // Takes only the bare two-character switch, in either case; letter must be a capital. For 'Q'
    // the second test is 81 - 65 + 97 = 113, which is 'q', while "/B=115200" is too long to match
    // anything.
    for (const std::string& s : switches)
        if (s.size() == 2 && s[0] == '/' && (s[1] == letter || s[1] == letter - 'A' + 'a'))
            return true;
    return false;
}

// The exit code for what the station printed of its own (help, version, the list).
int after_printing() {
    std::string why;
    if (host::standard_output_ok(why)) return 0;
    fprintf(stderr, "zep-station: standard output could not be written: %s\n", why.c_str());
    return host::exit_output_failed;
}

bool say(const std::string& text) {
    return host::write_output(text.data(), text.size());
}

// y or n from standard input, a key at a terminal or a line elsewhere; a Ctrl-C or the
// input's end is no.
bool ask_yes(const std::string& question) {
    say(question);
    // Raw mode is tried only at a terminal, and raw remembers whether it was taken, so that only
    // then is it undone below.
    bool raw = host::input_is_terminal() && host::keyboard_raw();
    bool yes = false;
    for (;;) {
        host::Wake wake = host::wait_for_input(-1);
        if (wake == host::Wake::signal) {
            // The wake is drained before the flags are looked at. A signal that arrives after the
            // drain wakes the next wait, where the other order could swallow it.
            host::drain_signal_wake();
            if (host::take_ctrl_break() || host::end_requested()) break;
            continue;
        }
        uint8_t key = 0;
        int n = host::read_input(&key, 1);
        if (n < 0) break;
        // Nothing was read but the input is still open, unlike the negative result above, which
        // ends the question with no.
        if (n == 0) continue;
        if (key == 'y' || key == 'Y') {
            yes = true;
            break;
        }
        // Esc (0x1B) also declines. Other bytes, such as a line end, are passed over and the wait
        // goes on.
        if (key == 'n' || key == 'N' || key == 0x1B) break;
    }
    if (raw) host::keyboard_restore();
    say(yes ? "y\n" : "n\n");
    return yes;
}

// Runs all port processes from one thread. start() launches them, run() polls their pipes, the
// keyboard and the signal wake until every port has ended or poll() fails, and main() then reads
// the ports for the exit code and the summary. With screen_ set, the state is shown as rows
// redrawn in place; without it, as lines printed when something happens.
class Station {
  public:
    Station(std::vector<StationPort> ports, bool screen)
        : ports_(std::move(ports)), screen_(screen) {
        sizes_.loader = loader_image_length;
        for (uint16_t i = 0; i < image_piece_count; i++) sizes_.code += CodeImage[i].length;
    }

    // Starts every port's process; a port whose process cannot be had has failed.
    void start(const linuxhost::ZepRun& run);
    void run();
    std::vector<StationPort>& ports() { return ports_; }
    // "" while standard output takes every line, else why it did not.
    const std::string& output_error() const { return output_error_; }

  private:
    void print(const std::string& text) {
        // Only the first failure is kept, and errno is read before another call can replace it.
        if (!say(text) && output_error_.empty()) output_error_ = strerror(errno);
    }
    void port_line(const StationPort& port, const std::string& text) {
        // Silent in screen mode: draw() moves up by a counted number of lines, and a line printed
        // between two draws would put that count out.
        if (!screen_) print(host::printable(port.device) + ": " + host::printable(text) + "\n");
    }
    void stop_unflashed();
    void take_keys();
    void take_signals();
    void draw(bool last);
    bool running() const {
        for (const StationPort& port : ports_)
            if (!port.ended) return true;
        return false;
    }

    std::vector<StationPort> ports_;
    linuxhost::ImageSizes sizes_;
    bool screen_;
    std::string output_error_;
    // True while the abort question is open; take_keys() looks at keys only then.
    bool asking_ = false;
    // Once set it stays set, so a later Ctrl-C does not open the question again.
    bool stopping_ = false;
    // The first end signal passed on to the ports, 0 before that; it keeps the same signal from
    // being sent on every turn of the loop.
    int forwarded_signal_ = 0;
    // Takes standard input out of the poll list, where an ended input would be ready at once each
    // time and keep the loop spinning.
    bool input_ended_ = false;
    // How far the cursor must go up to reach the first row; 0 until the first draw.
    int drawn_lines_ = 0;
    double drawn_s_ = 0;
    bool dirty_ = true;
};

void Station::start(const linuxhost::ZepRun& run) {
    std::vector<int> started; // the pipes of the ports started so far
    for (StationPort& port : ports_) {
        std::string error;
        port.started_s = now_s();
        if (linuxhost::start_port(port, run, started, error)) {
            for (int fd : linuxhost::port_descriptors(port)) started.push_back(fd);
        } else {
            fprintf(stderr, "zep-station: %s: %s\n", host::printable(port.device).c_str(),
                    error.c_str());
            // A port that did not start counts as ended from the beginning, with equal start and
            // end times. The loop in run() passes over it while the others go on, and if no port
            // started, that loop is not entered at all.
            port.ended = true;
            port.exit_code = -1;
            port.errors.push_back(error);
            port.ended_s = port.started_s;
        }
    }
}

// Asks every live port with a stop descriptor, without judging here how far it has come; the
// port's own process decides whether it can still stop. stop_asked keeps a repeated call from
// writing a second byte.
void Station::stop_unflashed() {
    stopping_ = true;
    for (StationPort& port : ports_) {
        if (port.ended || port.stop_asked || port.stop_fd < 0) continue;
        port.stop_asked = true;
        char byte = 's';
        ssize_t ignored = write(port.stop_fd, &byte, 1);
        (void)ignored;
    }
    if (!screen_) print("zep-station: stopping every port not yet flashing; the others finish\n");
    dirty_ = true;
}

void Station::take_signals() {
    host::drain_signal_wake();
    if (host::take_ctrl_break()) {
        // At the first Ctrl-C with input open, the question is raised; at the second, asking_ is
        // true and the ports are told to stop. When input has ended, the first one already stops
        // them, as no y could arrive.
        if (asking_ || input_ended_) {
            asking_ = false;
            stop_unflashed(); // nobody else can answer: a second Ctrl-C is yes
        } else if (!stopping_) {
            asking_ = true;
            if (!screen_) print("zep-station: abort the ports not yet flashing? (y/n)\n");
        }
        dirty_ = true;
    }
    int end_signal = host::end_requested();
    if (end_signal && !forwarded_signal_) {
        forwarded_signal_ = end_signal;
        fprintf(stderr, "zep-station: %s: ending every port's run\n", strsignal(end_signal));
        // Passes the signal on and returns to the loop, which still collects each port's last
        // output and exit code. Ended ports are left out because their process number may belong
        // to another process by now, and kill() with 0 or a negative number would reach a whole
        // group.
        for (StationPort& port : ports_)
            if (!port.ended && port.pid > 0) kill(port.pid, end_signal);
    }
}

void Station::take_keys() {
    uint8_t keys[64];
    // Keys are read even when no question is open, and then dropped; left unread, they would make
    // every poll() return at once.
    int n = host::read_input(keys, sizeof keys);
    if (n < 0) {
        input_ended_ = true;
        return;
    }
    // Stops at the first answer: with "yn" in the buffer, y is acted on and n is discarded.
    for (int i = 0; i < n && asking_; i++) {
        if (keys[i] == 'y' || keys[i] == 'Y') {
            asking_ = false;
            stop_unflashed();
        } else if (keys[i] == 'n' || keys[i] == 'N' || keys[i] == 0x1B) {
            asking_ = false;
            if (!screen_) print("zep-station: every port goes on\n");
            dirty_ = true;
        }
    }
}

void Station::draw(bool last) {
    double now = now_s();
    // Draws at most once in 0.2 s, except for the last time. A change that comes too early leaves
    // dirty_ set, so a later turn of the loop shows it.
    if (!last && (!dirty_ || now - drawn_s_ < 0.2)) return;
    int columns = 80, rows = 25;
    host::output_terminal_size(columns, rows);
    std::string text;
    // Goes back to the first row of the previous draw. Three ports and the line under them make
    // four lines, each ended by a newline, so the next draw begins with a move of 4 up.
    if (drawn_lines_ > 0) text += "\x1b[" + std::to_string(drawn_lines_) + "A";
    std::vector<std::string> lines;
    for (const StationPort& port : ports_)
        lines.push_back(linuxhost::port_row(port, sizes_, columns - 1));
    if (last)
        lines.push_back(linuxhost::station_verdict(ports_));
    else if (asking_)
        lines.push_back("abort the ports not yet flashing? (y/n)");
    else if (stopping_)
        lines.push_back("stopping every port not yet flashing; the others finish");
    else
        lines.push_back("Ctrl-C: abort the ports not yet flashing");
    for (const std::string& line : lines) text += "\r\x1b[2K" + line + "\n";
    drawn_lines_ = static_cast<int>(lines.size());
    drawn_s_ = now;
    dirty_ = false;
    print(text);
}

void Station::run() {
    bool raw = screen_ && host::input_is_terminal() && host::keyboard_raw();
    if (screen_) {
        // The sequence that shows the cursor is registered before the cursor is hidden, so there
        // is no moment when it is hidden with nothing set to bring it back.
        host::set_output_restore("\x1b[?25h");
        print("\x1b[?25l");
    }
    while (running()) {
        std::vector<pollfd> fds;
        // The order of the list matters: the signal wake is entry 0 and, while input is open,
        // standard input is entry 1. The test of fds[1] below relies on it.
        fds.push_back({host::signal_wake_fd(), POLLIN, 0});
        if (!input_ended_) fds.push_back({STDIN_FILENO, POLLIN, 0});
        for (const StationPort& port : ports_)
            for (int fd : {port.out_fd, port.err_fd, port.progress_fd})
                if (fd >= 0) fds.push_back({fd, POLLIN, 0});
        // The time limit lets a redraw that was held back come through even when no port says
        // anything; piped output has no rows to refresh and can wait longer.
        int ready = poll(fds.data(), fds.size(), screen_ ? 250 : 1000);
        // An interrupted poll() is no failure: the signal is handled just below, and the revents
        // fields are still the zeros they were given.
        if (ready < 0 && errno != EINTR) break;
        take_signals();
        if (!input_ended_ && fds.size() > 1 && fds[1].revents) take_keys();
        for (StationPort& port : ports_) {
            if (port.ended) continue;
            std::vector<std::string> milestones;
            // read_port() appends to port.errors, so the size before the call marks where the new
            // ones begin and none is printed twice.
            size_t errors_before = port.errors.size();
            // Called for every live port, not only those poll() marked, so it must return at once
            // when there is nothing to read; otherwise one quiet port would hold up all the
            // others.
            linuxhost::read_port(port, milestones);
            for (const std::string& milestone : milestones) port_line(port, milestone);
            if (!screen_)
                for (size_t e = errors_before; e < port.errors.size(); e++)
                    fprintf(stderr, "%s: %s\n", host::printable(port.device).c_str(),
                            host::printable(port.errors[e]).c_str());
            if (!milestones.empty()) dirty_ = true;
            // Looked at after the read, so the last milestones and errors are out before the
            // closing line. reap_port() must set port.ended and the exit code: running() waits for
            // the first, and the line below prints the second.
            if (!port.open()) {
                linuxhost::reap_port(port);
                port.ended_s = now_s();
                port_line(port, std::string(linuxhost::port_outcome(port)) + ", exit " +
                                    std::to_string(port.exit_code) + ": " + port.status_text());
                dirty_ = true;
            }
            // While a port is in this phase its row is redrawn without waiting for a milestone, as
            // its progress moves between them.
            if (port.progress.phase == linuxhost::PortPhase::code) dirty_ = true;
        }
        if (screen_) draw(false);
    }
    if (screen_) {
        // The final draw ignores the interval and puts the verdict in place of the key hint. The
        // cursor comes back after it, and only then is the registered sequence cleared.
        draw(true);
        print("\x1b[?25h");
        host::set_output_restore("");
    } else {
        print("zep-station: " + linuxhost::station_verdict(ports_) + "\n");
    }
    if (raw) host::keyboard_restore();
}

} // namespace

int main(int argc, char** argv) {
    host::guard_standard_descriptors();
    StationOptions options;
    host::OptionParser parser("zep-station");
    describe_options(parser, options);
    host::CommandLine line = parser.parse(argc, argv);
    if (!line.ok) return parser.report(line);
    // Help and version are answered before the devices are gathered, so they work without naming a
    // port.
    switch (options.action) {
    case StationOptions::Action::help:
        fputs((help_head + parser.help() + help_tail + host::exit_code_table("zep-station", true))
                  .c_str(),
              stdout);
        return after_printing();
    case StationOptions::Action::version:
        printf("zep-station %s\n", ZEP_VERSION);
        return after_printing();
    default:
        break;
    }
    std::vector<std::string> devices;
    std::string error = gather_devices(options, devices);
    if (!error.empty()) return parser.report(error);
    // The list comes after gather_devices(), so a bad pattern or a device named twice is reported
    // here just as in a real run.
    if (options.action == StationOptions::Action::list) {
        for (const std::string& device : devices)
            if (!say(host::printable(device) + "\n")) return host::exit_output_failed;
        return 0;
    }
    if (!options.report_dir.empty()) {
        struct stat status;
        // mkdir() makes only the last folder of the path, so a missing parent is an error. The
        // second stat() catches a path that exists but is not a folder. All this happens before
        // the question and before any port starts.
        if (stat(options.report_dir.c_str(), &status) != 0 &&
            mkdir(options.report_dir.c_str(), 0777) != 0)
            return parser.report("--report-dir: " + options.report_dir + ": " + strerror(errno));
        if (stat(options.report_dir.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
            return parser.report("--report-dir: " + options.report_dir + ": not a directory");
    }

    // Has to precede the question, because ask_yes() waits for signals as well as for keys.
    host::install_signals(host::EndSignals::end_run);
    linuxhost::ZepRun run;
    run.switches = line.program_arguments;
    run.directory = options.directory;
    // The question is left out with /Q or /P, and also when the switches do not lead to the port
    // at all.
    bool asks = !switch_given(run.switches, 'Q') && !switch_given(run.switches, 'P') &&
                front::read_port_switches(run.switches).reaches_port;
    if (asks) {
        std::string question = "zep-station: the modems on these " +
                               std::to_string(devices.size()) + " ports get new firmware:\n";
        for (const std::string& device : devices) question += "  " + host::printable(device) + "\n";
        // Piped, the question is a line of its own, so that a reader line by line sees it.
        question +=
            host::output_is_terminal() ? "flash them all? (y/n) " : "flash them all? (y/n)\n";
        if (!ask_yes(question)) {
            say("zep-station: declined; nothing was sent\n");
            return 1;
        }
        run.switches.push_back("/P"); // asked once here, not again on every port
    }

    std::vector<StationPort> ports(devices.size());
    for (size_t i = 0; i < devices.size(); i++) {
        ports[i].device = devices[i];
        if (!options.report_dir.empty())
            ports[i].report_path = options.report_dir + "/" + linuxhost::report_name(devices[i]);
    }
    // Rows are redrawn in place only when they all fit, with the line under them.
    int columns = 0, rows = 0;
    // Counts the verdict line and the row the cursor rests on: with 24 rows, 22 ports give 23 < 24
    // and are drawn in place, while 23 ports give 24 and are shown as lines. If the size cannot be
    // had, the screen is used.
    bool screen = host::output_is_terminal() && (!host::output_terminal_size(columns, rows) ||
                                                 devices.size() + 1 < static_cast<size_t>(rows));
    Station station(std::move(ports), screen);
    station.start(run);
    station.run();

    // The flashes' outcome is the exit code, whatever became of the station's own output.
    int code = 0;
    // One port that did not succeed is enough to make the whole run fail.
    for (const StationPort& port : station.ports())
        if (!port.succeeded()) code = host::exit_station_failed;
    if (!station.output_error().empty())
        fprintf(stderr, "zep-station: standard output could not be written: %s\n",
                station.output_error().c_str());
    if (!options.report_dir.empty()) {
        std::string path = options.report_dir + "/summary.csv";
        // The summary covers every port, including those that did not start. A failure to write it
        // is told on standard error and leaves the exit code alone.
        std::string failure =
            linuxhost::write_whole_file(path, linuxhost::summary_csv(station.ports()));
        if (!failure.empty())
            fprintf(stderr, "zep-station: %s: %s\n", host::printable(path).c_str(),
                    failure.c_str());
    }
    return code;
}
