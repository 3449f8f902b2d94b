// zep-campaign --seeds=A..B [--jobs=N] [--trace=FILE] [--verbose]: the fault campaign.
// Each seed draws one whole run (campaign_draw.h), runs it and checks every invariant;
// the outcome counts by final status go to standard output. A failing seed prints what
// was drawn, what broke, and the command that replays it with its trace.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "campaign_run.h"

namespace {

// The starting values are what a bare command line runs: seeds 1 to 100 in one worker. Both ends
// of the range are included, and an empty trace_path means no trace was asked for.
struct Options {
    uint64_t first = 1, last = 100;
    unsigned jobs = 1;
    std::string trace_path;
    bool verbose = false;
};

// Takes decimal digits only, so the sign and leading blanks that strtoull would accept are turned
// away. The limit of 19 digits keeps the value within 64 bits: 9999999999999999999 is below 2^64,
// about 1.8e19. On failure value is left as it was.
bool parse_number(const std::string& text, uint64_t& value) {
    if (text.empty() || text.size() > 19 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::strtoull(text.c_str(), nullptr, 10);
    return true;
}

// Returns false at the first argument it can't take, with o perhaps partly filled; main then
// prints the usage and exits with 2. An option given twice keeps its later value.
bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a.rfind("--seeds=", 0) == 0) {
            std::string range = a.substr(8);
            size_t dots = range.find("..");
            // One number alone is a range of one seed, the form the replay command prints. For
            // 5..20 the dots are at 1, so the ends are read from 0 and from 3; a missing end is
            // empty text and fails.
            if (dots == std::string::npos) {
                if (!parse_number(range, o.first)) return false;
                o.last = o.first;
            } else if (!parse_number(range.substr(0, dots), o.first) ||
                       !parse_number(range.substr(dots + 2), o.last) || o.last < o.first) {
                return false;
            }
        } else if (a.rfind("--jobs=", 0) == 0) {
            uint64_t jobs;
            if (!parse_number(a.substr(7), jobs) || jobs < 1 || jobs > 1024) return false;
            o.jobs = static_cast<unsigned>(jobs);
        } else if (a.rfind("--trace=", 0) == 0 && a.size() > 8) {
            o.trace_path = a.substr(8);
        } else if (a == "--verbose") {
            o.verbose = true;
        } else {
            return false;
        }
    }
    return true;
}

// One line per seed on the pipe: seed, status, flags (v: violations, l: lying success).
void run_seeds(const Options& o, uint64_t first, uint64_t last, unsigned step, const char* program,
               FILE* report) {
    for (uint64_t seed = first; seed <= last; seed += step) {
        const campaign::Draw draw = campaign::draw_run(seed);
        // Without --trace each seed gets its own file name, so workers running side by side don't
        // share one.
        campaign::Replay replay{program, o.trace_path.empty()
                                             ? "campaign-" + std::to_string(seed) + ".trace"
                                             : o.trace_path};
        campaign::Outcome out = campaign::run_draw(draw, replay, !o.trace_path.empty());
        if (!out.violations.empty()) {
            std::fprintf(stderr, "campaign: seed %llu: status %d, exit code %d\n  %s\n",
                         static_cast<unsigned long long>(seed), out.status, out.exit_code,
                         campaign::describe(draw).c_str());
            for (const std::string& v : out.violations)
                std::fprintf(stderr, "  violation: %s\n", v.c_str());
            std::fprintf(stderr, "  replay: %s --seeds=%llu --trace=%s\n", program,
                         static_cast<unsigned long long>(seed), replay.trace_path.c_str());
            // The outcome of this second run is dropped; the report line below carries the first.
            // If the process ends in here, the seed has no report line and main counts it as a
            // hang.
            if (o.trace_path.empty()) { // run it again, traced, for the report
                campaign::run_draw(draw, replay, true);
            }
        } else if (o.verbose) {
            std::fprintf(stderr, "seed %llu: status %d in %.1f s virtual; %s\n",
                         static_cast<unsigned long long>(seed), out.status, out.virtual_ns / 1e9,
                         campaign::describe(draw).c_str());
        }
        // Seed 17 with status 0, two spurious IRQs and a lying success goes out as "17 0 2 l".
        std::fprintf(report, "%llu %d %u %s%s\n", static_cast<unsigned long long>(seed), out.status,
                     out.spurious, out.violations.empty() ? "" : "v", out.lying_success ? "l" : "");
        // Flushed per seed, because main works out which seed ended this process from the lines
        // that reached it.
        std::fflush(report);
        if (seed > last - step) break; // no wrap at the top of the range
    }
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: zep-campaign --seeds=A..B [--jobs=N] [--trace=FILE] [--verbose]\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    std::map<int, uint64_t> by_status;
    uint64_t runs = 0, failed = 0, lying = 0, hangs = 0, spurious = 0, spurious_runs = 0;
    // Adds one report line to the totals. Three fields are enough, since a run without flags has
    // no fourth and flags then stays empty. The width 7 leaves room for the terminator.
    auto take_line = [&](const char* line) {
        unsigned long long seed;
        int status;
        unsigned spurious_irqs = 0;
        char flags[8] = "";
        if (std::sscanf(line, "%llu %d %u %7s", &seed, &status, &spurious_irqs, flags) < 3) return;
        runs++;
        spurious += spurious_irqs;
        if (spurious_irqs) spurious_runs++;
        by_status[status]++;
        if (std::strchr(flags, 'v')) failed++;
        if (std::strchr(flags, 'l')) lying++;
    };

    // Each worker takes every jobs-th seed. A hang ends its process (there is no way back
    // into the program): the seed after its last report is counted as a hang, and a new
    // worker goes on after it.
    struct Worker {
        pid_t pid;
        int fd;
        uint64_t next; // the next seed it will report
        std::string pending;
    };
    const uint64_t count = o.last - o.first + 1;
    // No more workers than seeds, so each starts inside the range. Seeds 1..10 with 4 jobs are
    // dealt out as 1 5 9, 2 6 10, 3 7 and 4 8.
    const unsigned jobs = static_cast<unsigned>(count < o.jobs ? count : o.jobs);
    auto spawn = [&](uint64_t first) -> Worker {
        int fds[2];
        if (pipe(fds) != 0) std::exit(1);
        // Output still buffered here would be copied into the child and could come out twice.
        std::fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            FILE* report = fdopen(fds[1], "w");
            run_seeds(o, first, o.last, jobs, argv[0], report);
            std::fclose(report);
            std::_Exit(0);
        }
        // The parent must drop its write end, or read would never see the end of the pipe once the
        // child is gone.
        close(fds[1]);
        return Worker{pid, fds[0], first, ""};
    };
    std::vector<Worker> workers;
    for (unsigned j = 0; j < jobs; j++) workers.push_back(spawn(o.first + j));
    while (!workers.empty()) {
        std::vector<pollfd> polls;
        for (const Worker& w : workers) polls.push_back({w.fd, POLLIN, 0});
        if (poll(polls.data(), polls.size(), -1) < 0) continue;
        // Backwards, because an erase at i moves just the entries above it, already handled, and a
        // new worker goes to the end; the lower indexes still match polls.
        for (size_t i = workers.size(); i-- > 0;) {
            if (!(polls[i].revents & (POLLIN | POLLHUP))) continue;
            Worker& w = workers[i];
            char buffer[4096];
            ssize_t got = read(w.fd, buffer, sizeof buffer);
            if (got > 0) {
                // A read can stop in the middle of a line or bring several. Each whole line moves
                // next on by jobs, the same step run_seeds takes.
                w.pending.append(buffer, static_cast<size_t>(got));
                size_t end;
                while ((end = w.pending.find('\n')) != std::string::npos) {
                    take_line(w.pending.substr(0, end).c_str());
                    w.next += jobs;
                    w.pending.erase(0, end + 1);
                }
                continue;
            }
            close(w.fd);
            int wstatus = 0;
            waitpid(w.pid, &wstatus, 0);
            const bool finished = WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
            // Copied out before the erase, after which w no longer refers to this worker.
            const uint64_t dead = w.next;
            workers.erase(workers.begin() + static_cast<long>(i));
            if (finished || dead > o.last) continue;
            if (WIFSIGNALED(wstatus))
                std::fprintf(stderr,
                             "campaign: seed %llu: the run was ended by signal %d\n  replay: %s "
                             "--seeds=%llu\n",
                             static_cast<unsigned long long>(dead), WTERMSIG(wstatus), argv[0],
                             static_cast<unsigned long long>(dead));
            // The lost seed has no report line, so it is counted here, under -1000 for the hang
            // row. In the example of 1..10 with 4 jobs, a worker lost at seed 6 is followed by one
            // starting at 10.
            runs++;
            failed++;
            hangs++;
            by_status[-1000]++;
            if (dead + jobs <= o.last && dead + jobs > dead) workers.push_back(spawn(dead + jobs));
        }
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("seeds %llu..%llu: %llu runs, %llu with violations (%llu hangs), %llu lying-modem "
                "successes\n",
                static_cast<unsigned long long>(o.first), static_cast<unsigned long long>(o.last),
                static_cast<unsigned long long>(runs), static_cast<unsigned long long>(failed),
                static_cast<unsigned long long>(hangs), static_cast<unsigned long long>(lying));
    std::printf("spurious IRQ 7s: %llu in %llu runs\n", static_cast<unsigned long long>(spurious),
                static_cast<unsigned long long>(spurious_runs));
    std::printf("status  runs\n");
    for (const auto& entry : by_status) {
        if (entry.first == -1000)
            std::printf("  hang  %llu\n", static_cast<unsigned long long>(entry.second));
        else
            std::printf("%6d  %llu\n", entry.first, static_cast<unsigned long long>(entry.second));
    }
    std::printf("wall %.1f s, %u jobs: %.1f runs per core-second\n", wall, jobs,
                runs / (wall * jobs));
    // Lying successes alone don't fail the campaign; a violation or a hang does.
    return failed == 0 ? 0 : 1;
}
