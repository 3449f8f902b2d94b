// zep-modem: the simulated modem as a real-time server on a new pty or a TCP port, so that
// zep (and the DOS build in DOSBox) can be tried end to end without a modem.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "linux/modem_log.h"
#include "linux/modem_save.h"
#include "linux/modem_session.h"
#include "linux/monotonic_clock.h"
#include "linux/pc_connection.h"
#include "modem/fault_catalogue.h"
#include "modem/modem_options.h"

namespace {

const char* const help_text =
    "usage: zep-modem [--modem=OPTIONS] [--fault=NAME] [--pty | --tcp=PORT] [--save=DIR] "
    "[--once]\n"
    "Serves the simulated modem in real time, for zep or a DOS PC to download into.\n"
    "\n"
    "  --pty             open a new pty and serve on it (the default); the first line of\n"
    "                    standard output is the path to give zep: zep --device=PATH\n"
    "  --tcp=PORT        listen on 127.0.0.1:PORT, one connection at a time (0: any free\n"
    "                    port); the first line of standard output is 127.0.0.1:PORT. For\n"
    "                    DOSBox: serial2=nullmodem server:127.0.0.1 port:PORT transparent:1\n"
    "  --modem=OPTIONS   the modem: key=value,... as zep-sim takes them (see --modem-help)\n"
    "  --fault=NAME      one entry of zep-sim's fault catalogue (zep-sim --list-faults)\n"
    "  --save=DIR        after each download write DIR/loader.bin and DIR/code.bin (the\n"
    "                    streams received) and DIR/summary.json\n"
    "  --once            end after one download (the PC closing the line ends it)\n"
    "  --modem-help      the modem's option keys\n"
    "  --help, -h        this text\n"
    "  --version         the version\n"
    "\n"
    "On a pty the modem hears each character at the speed the PC set on it, so a character\n"
    "sent at a rate the modem is not listening at is misread; over TCP no speed is carried\n"
    "and every character is heard at the rate the modem listens at. Its log on standard\n"
    "error says what it received, phase by phase. SIGINT or SIGTERM ends it, saving first.\n";

volatile sig_atomic_t stop_requested = 0;

void on_stop_signal(int) {
    stop_requested = 1;
}

int usage_error(const std::string& message) {
    fprintf(stderr, "zep-modem: %s (see zep-modem --help)\n", message.c_str());
    return 2;
}

struct Options {
    std::string modem, fault_options, save_dir;
    bool tcp = false;
    uint16_t port = 0;
    bool once = false;
};

// --name=VALUE or --name VALUE; true when arg is that option, with its value.
bool option_value(int argc, char** argv, int& i, const char* name, std::string& value,
                  bool& missing) {
    size_t n = strlen(name);
    const char* arg = argv[i];
    if (strncmp(arg, name, n) != 0) return false;
    if (arg[n] == '=') {
        value = arg + n + 1;
        missing = value.empty();
        return true;
    }
    if (arg[n] != '\0') return false;
    missing = i + 1 >= argc;
    if (!missing) value = argv[++i];
    return true;
}

// 0: go on; otherwise the exit code (after help, or a usage error).
int parse(int argc, char** argv, Options& o, bool& done) {
    done = false;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        std::string value;
        bool missing = false;
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            fputs(help_text, stdout);
            done = true;
            return 0;
        } else if (strcmp(arg, "--version") == 0) {
            printf("zep-modem %s\n", ZEP_VERSION);
            done = true;
            return 0;
        } else if (strcmp(arg, "--modem-help") == 0) {
            fputs(modem::describe_options().c_str(), stdout);
            done = true;
            return 0;
        } else if (strcmp(arg, "--pty") == 0) {
            o.tcp = false;
        } else if (strcmp(arg, "--once") == 0) {
            o.once = true;
        } else if (option_value(argc, argv, i, "--tcp", value, missing)) {
            char* end = nullptr;
            errno = 0;
            unsigned long port = missing ? 0 : strtoul(value.c_str(), &end, 10);
            if (missing || *end != '\0' || errno != 0 || port > 65535 || value[0] == '-')
                return usage_error("--tcp wants a port number, 0 to 65535");
            o.tcp = true;
            o.port = static_cast<uint16_t>(port);
        } else if (option_value(argc, argv, i, "--modem", value, missing)) {
            if (missing) return usage_error("--modem wants key=value,...");
            o.modem = value;
        } else if (option_value(argc, argv, i, "--fault", value, missing)) {
            const modem::CatalogueEntry* entry =
                missing ? nullptr : modem::find_catalogue_entry(value.c_str());
            if (!entry)
                return usage_error("no fault named '" + value + "' (zep-sim --list-faults)");
            o.fault_options = entry->options;
        } else if (option_value(argc, argv, i, "--save", value, missing)) {
            if (missing) return usage_error("--save wants a directory");
            o.save_dir = value;
        } else {
            return usage_error(std::string("unknown option '") + arg + "'");
        }
    }
    return 0;
}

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
    while (!stop_requested) {
        if (pty && endpoint->peer_present()) return true;
        pollfd p = {fd, POLLIN, 0};
        // A pty without a PC reports a hang-up at once: look again a little later.
        timespec pause = {0, 20'000'000};
        int ready = ppoll(pty ? nullptr : &p, pty ? 0 : 1, pty ? &pause : nullptr, &wait_mask);
        if (!pty && ready > 0) return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    bool done = false;
    int code = parse(argc, argv, o, done);
    if (code != 0 || done) return code;

    modem::ModemOptions modem_options;
    std::string error;
    std::string option_text = o.fault_options;
    if (!o.modem.empty()) option_text += (option_text.empty() ? "" : ",") + o.modem;
    if (!modem::parse_modem_options(option_text, modem_options, error))
        return usage_error("--modem: " + error + " (see --modem-help)");
    if (!o.save_dir.empty() && mkdir(o.save_dir.c_str(), 0777) != 0 && errno != EEXIST) {
        fprintf(stderr, "zep-modem: %s: %s\n", o.save_dir.c_str(), strerror(errno));
        return 2;
    }

    // The stop signals are let through only while waiting, so none is lost between a test
    // of the flag and the wait.
    sigset_t stop_signals, wait_mask;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    sigprocmask(SIG_BLOCK, &stop_signals, &wait_mask);
    struct sigaction action = {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    linuxhost::PtyEndpoint pty;
    linuxhost::TcpEndpoint tcp;
    if (o.tcp ? !tcp.listen_on(o.port, error) : !pty.open(error)) {
        fprintf(stderr, "zep-modem: %s\n", error.c_str());
        return 1;
    }
    if (o.tcp)
        printf("127.0.0.1:%u\n", tcp.port());
    else
        printf("%s\n", pty.slave_path().c_str());
    fflush(stdout);

    linuxhost::ModemLog log(stderr);
    bool saved_all = true;
    while (!stop_requested) {
        int fd = o.tcp ? tcp.listening_fd() : pty.fd();
        if (!wait_for_pc(fd, !o.tcp, &pty, wait_mask)) break;
        int line = fd;
        if (o.tcp) {
            line = tcp.accept_one();
            if (line < 0) continue;
            fprintf(stderr, "zep-modem: a PC connected\n");
        } else {
            fprintf(stderr, "zep-modem: a PC opened %s\n", pty.slave_path().c_str());
        }
        log.reset();
        std::function<uint32_t()> rate;
        if (!o.tcp) rate = [&pty] { return pty.pc_rate(); };
        auto session = std::make_unique<linuxhost::ModemSession>(line, rate, modem_options, log);
        linuxhost::SessionEnd end = session->run(wait_mask, stop_requested);
        if (o.tcp) close(line);
        if (!finish_session(o, *session, end)) saved_all = false;
        if (o.once || end == linuxhost::SessionEnd::failed) break;
    }
    return saved_all ? 0 : 1;
}
