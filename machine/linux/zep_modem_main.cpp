// zep-modem: the simulated modem as a real-time server on a new pty or a TCP port, so that
// zep (and the DOS build in DOSBox) can be tried end to end without a modem.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "host/command_line.h"
#include "linux/modem_log.h"
#include "linux/modem_save.h"
#include "linux/modem_session.h"
#include "linux/monotonic_clock.h"
#include "linux/pc_connection.h"
#include "modem/fault_catalogue.h"
#include "modem/modem_options.h"

namespace {

const char* const help_head =
    "usage: zep-modem [--modem=OPTIONS] [--fault=NAME] [--pty | --tcp=PORT] [--save=DIR] "
    "[--once]\n"
    "Serves the simulated modem in real time, for zep or a DOS PC to download into.\n"
    "\n"
    "options (--opt=VALUE or --opt VALUE):\n";

const char* const help_tail =
    "\n"
    "On a pty the modem hears each character at the speed the PC set on it, and the PC\n"
    "hears the modem's at that speed, so a character sent at a rate the other side is not\n"
    "listening at is misread. TCP carries no speed: every character is heard at the rate\n"
    "the modem listens at. The log on standard error says what the modem received, phase\n"
    "by phase. SIGINT or SIGTERM ends zep-modem, saving first.\n"
    "\n"
    "exit codes: 0 served; 1 the pty, the port or --save could not be used; 2 usage.\n";

// Written by the signal handler, tested by the waiting loops and handed to each session's run().
volatile sig_atomic_t stop_requested = 0;

void on_stop_signal(int) {
    stop_requested = 1;
}

// What the command line asked for, filled in by the parser's callbacks. The action is carried out
// after parsing and its checks, so a usage error found there is reported instead of the help or
// version text.
struct Options {
    enum class Action { serve, help, version, modem_help };
    Action action = Action::serve;
    std::string modem, fault_options, save_dir;
    bool tcp = false;
    uint16_t port = 0;
    bool once = false;
};

// The callbacks keep a reference to o, so it must live as long as the parser is used. A value's
// callback returns the error text, empty when the value is accepted.
void describe_options(host::OptionParser& parser, Options& o) {
    parser.flag("--pty",
                "open a new pty and serve on it (the default); the first line of\n"
                "standard output is the path to give zep: zep --device=PATH",
                [&o] { o.tcp = false; });
    parser.value("--tcp", "PORT",
                 "listen on 127.0.0.1:PORT, one connection at a time (0: any free\n"
                 "port); the first line of standard output is 127.0.0.1:PORT. For\n"
                 "DOSBox: serial2=nullmodem server:127.0.0.1 port:PORT transparent:1",
                 [&o](const std::string& value) {
                     uint64_t port = 0;
                     // 65535 is the highest port number, so a value within the limit fits the
                     // uint16_t below.
                     std::string error = host::parse_decimal(value, 65535, port);
                     o.tcp = true;
                     o.port = static_cast<uint16_t>(port);
                     return error;
                 });
    host::OptionSpec& modem_option = parser.value(
        "--modem", "OPTIONS", "the modem: key=value,... as zep-sim takes them (see --modem-help)",
        [&o](const std::string& value) {
            // Parsed here for its errors alone, and the result dropped: main parses the text again
            // once it has been joined to the fault's settings.
            modem::ModemOptions checked;
            std::string error;
            if (!modem::parse_modem_options(value, checked, error)) return error;
            o.modem = value;
            return std::string();
        });
    // An empty list is accepted too: main then adds nothing to the fault's settings.
    modem_option.see = "--modem-help";
    modem_option.allow_empty = true;
    parser.value(
        "--fault", "NAME", "one entry of zep-sim's fault catalogue (zep-sim --list-faults)",
        [&o](const std::string& value) {
            // The name is exchanged for its entry's option text at once, so main handles a fault
            // as ordinary modem settings.
            const modem::CatalogueEntry* entry = modem::find_catalogue_entry(value.c_str());
            if (!entry) return "no fault named '" + value + "' (zep-sim --list-faults)";
            o.fault_options = entry->options;
            return std::string();
        });
    parser.value("--save", "DIR",
                 "after each download write DIR/loader.bin and DIR/code.bin (the\n"
                 "streams received) and DIR/summary.json",
                 [&o](const std::string& value) {
                     o.save_dir = value;
                     return std::string();
                 });
    parser.flag("--once", "end after one download (the PC closing the line ends it)",
                [&o] { o.once = true; });
    parser.flag("--modem-help", "the modem's option keys",
                [&o] { o.action = Options::Action::modem_help; });
    parser.flag("--version", "zep-modem's version", [&o] { o.action = Options::Action::version; });
    parser.flag("--help", "this text", [&o] { o.action = Options::Action::help; });
    parser.alias("-h", "--help");
}

// These words go into the message on standard error and, through finish_session, to save_download.
const char* end_text(linuxhost::SessionEnd end) {
    switch (end) {
    case linuxhost::SessionEnd::hung_up:
        return "hung up";
    case linuxhost::SessionEnd::stopped:
        return "stopped";
    default:
        return "failed";
    }
}

// Saves what one session received; false when it could not be written.
bool finish_session(const Options& o, const linuxhost::ModemSession& session,
                    linuxhost::SessionEnd end) {
    const char* ended = end_text(end);
    fprintf(stderr, "zep-modem: the PC %s\n",
            end == linuxhost::SessionEnd::hung_up ? "closed the line" : ended);
    // Nothing to save counts as success, so it does not turn the exit code into 1.
    if (o.save_dir.empty()) return true;
    std::string error;
    if (!linuxhost::save_download(o.save_dir, session.record(), session.figures(), ended, error)) {
        fprintf(stderr, "zep-modem: cannot save: %s\n", error.c_str());
        return false;
    }
    fprintf(stderr, "zep-modem: saved in %s\n", o.save_dir.c_str());
    return true;
}

// Waits until the descriptor is readable (TCP: a connection) or, on a pty, until a PC holds
// the slave open. False when stopped.
bool wait_for_pc(int fd, bool pty, const linuxhost::PtyEndpoint* endpoint,
                 const sigset_t& wait_mask) {
    // The stop signals are blocked outside ppoll, which swaps in wait_mask for the length of the
    // call. One that came earlier therefore interrupts the wait at once, and the loop's test then
    // sees stop_requested.
    while (!stop_requested) {
        if (pty && endpoint->peer_present()) return true;
        pollfd p = {fd, POLLIN, 0};
        // A pty without a PC reports a hang-up at once: look again a little later.
        timespec pause = {0, 20'000'000};
        // On a pty no descriptor is passed, so this is a plain sleep of 20 ms between looks at
        // peer_present(). On TCP there is no time limit: a connection or a signal ends the wait.
        int ready = ppoll(pty ? nullptr : &p, pty ? 0 : 1, pty ? &pause : nullptr, &wait_mask);
        if (!pty && ready > 0) return true;
    }
    return false;
}

// A pty keeps its exclusive flag after its last holder has closed it: a PC that died holding
// it (kill -9) would keep every ordinary user's next open out. Only the superuser can still
// open it to clear the flag.
void clear_exclusive(const std::string& slave_path) {
    // O_NOCTTY keeps the pty from becoming this process's controlling terminal, and O_NONBLOCK
    // keeps the open from waiting for a carrier.
    int slave = open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0) {
        if (errno == EBUSY)
            fprintf(stderr,
                    "zep-modem: %s is left exclusive by the PC that held it: only root "
                    "can open it now\n",
                    slave_path.c_str());
        return;
    }
    // The flag belongs to the tty and not to this descriptor, so it stays cleared after the close.
    ioctl(slave, TIOCNXCL);
    close(slave);
}

} // namespace

// Settles all options and the save directory before opening an endpoint, then prints the
// endpoint's name and serves one PC after another. Each turn of the loop waits for a PC, runs a
// new session on its line and saves the result, until a stop signal, --once or a failed session
// ends it.
int main(int argc, char** argv) {
    Options o;
    host::OptionParser parser("zep-modem");
    describe_options(parser, o);
    host::CommandLine line = parser.parse(argc, argv);
    if (!line.ok) return parser.report(line);
    if (!line.program_arguments.empty())
        return parser.report("unknown argument '" + line.program_arguments[0] + "'");
    // Checked by what was given, because the callbacks alone would let the later of the two win in
    // silence.
    if (parser.given("--pty") && parser.given("--tcp"))
        return parser.report("--pty and --tcp: give one");
    switch (o.action) {
    case Options::Action::help:
        fputs((help_head + parser.help() + help_tail).c_str(), stdout);
        return 0;
    case Options::Action::version:
        printf("zep-modem %s\n", ZEP_VERSION);
        return 0;
    case Options::Action::modem_help:
        fputs(modem::describe_options().c_str(), stdout);
        return 0;
    case Options::Action::serve:
        break;
    }

    // A fault's own settings first, so that explicit --modem settings win.
    modem::ModemOptions modem_options;
    std::string error;
    std::string option_text = o.fault_options;
    // A fault's "a=1" and a --modem of "b=2" become "a=1,b=2"; the comma is left out when there is
    // no fault.
    if (!o.modem.empty()) option_text += (option_text.empty() ? "" : ",") + o.modem;
    if (!modem::parse_modem_options(option_text, modem_options, error))
        return parser.report("--modem: " + error, "--modem-help");
    // Done before serving, so that an unusable directory is reported now and not after a whole
    // download.
    if (!o.save_dir.empty() && !linuxhost::prepare_save_directory(o.save_dir, error)) {
        fprintf(stderr, "zep-modem: --save: %s\n", error.c_str());
        return 1;
    }

    // The stop signals are let through only while waiting, so none is lost between a test
    // of the flag and the wait.
    sigset_t stop_signals, wait_mask;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    // Blocked before the handlers are installed. The mask from before goes to wait_mask, which
    // both wait_for_pc and the session use for their waits.
    sigprocmask(SIG_BLOCK, &stop_signals, &wait_mask);
    struct sigaction action = {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
    // Writing to a TCP connection the PC has closed then fails with EPIPE; the default action
    // would kill the process before it had saved.
    signal(SIGPIPE, SIG_IGN);

    linuxhost::PtyEndpoint pty;
    linuxhost::TcpEndpoint tcp;
    // One endpoint is opened. The other object stays unused, though wait_for_pc is handed &pty in
    // both cases and looks at it for a pty alone.
    if (o.tcp ? !tcp.listen_on(o.port, error) : !pty.open(error)) {
        fprintf(stderr, "zep-modem: %s\n", error.c_str());
        return 1;
    }
    if (o.tcp)
        printf("127.0.0.1:%u\n", tcp.port());
    else
        printf("%s\n", pty.slave_path().c_str());
    // Standard output is fully buffered on a pipe: without the flush, a script waiting for this
    // line would not get it while the server runs.
    fflush(stdout);

    linuxhost::ModemLog log(stderr);
    bool saved_all = true;
    while (!stop_requested) {
        int fd = o.tcp ? tcp.listening_fd() : pty.fd();
        if (!wait_for_pc(fd, !o.tcp, &pty, wait_mask)) break;
        // On a pty the line is the endpoint's own descriptor and stays open from one session to
        // the next; on TCP each connection has its own, closed after its session.
        int line = fd;
        if (o.tcp) {
            line = tcp.accept_one();
            // A connection that could not be accepted is passed over, and the loop waits for the
            // next.
            if (line < 0) continue;
            fprintf(stderr, "zep-modem: a PC connected\n");
        } else {
            fprintf(stderr, "zep-modem: a PC opened %s\n", pty.slave_path().c_str());
        }
        log.reset();
        // Left empty on TCP, which has no line speed to ask for; on a pty the session can ask what
        // speed the PC has set.
        std::function<uint32_t()> rate;
        if (!o.tcp) rate = [&pty] { return pty.pc_rate(); };
        // A new session for each PC, from the same modem_options, so that the record and figures
        // saved are those of one connection.
        auto session = std::make_unique<linuxhost::ModemSession>(line, rate, modem_options, log);
        linuxhost::SessionEnd end = session->run(wait_mask, stop_requested);
        if (o.tcp) close(line);
        // Done after a hang-up, when the PC has let go of the pty; after another end it may still
        // hold it, and its exclusive flag with it.
        if (!o.tcp && end == linuxhost::SessionEnd::hung_up) clear_exclusive(pty.slave_path());
        // A failed save does not end the serving; it is remembered for the exit code.
        if (!finish_session(o, *session, end)) saved_all = false;
        // A stop signal needs no test here: the session has been saved by now, and the loop's own
        // condition ends the run.
        if (o.once || end == linuxhost::SessionEnd::failed) break;
    }
    return saved_all ? 0 : 1;
}
