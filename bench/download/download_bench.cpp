// Figures of a whole download on the virtual PC: how well each payload phase
// fills the line at every bit rate, how close the whole download comes to its
// lower bound, and how fast the simulation runs against the wall clock.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "modem/modem_options.h"
#include "payload/payload.h"
#include "sim/sim_run.h"

namespace {

const double tick_s = 65536.0 / 1193182.0;

struct Rate {
    const char* name;
    uint32_t bits_per_second;
};
const Rate rates[] = {{"96", 9600}, {"19", 19200}, {"38", 38400}, {"57", 57600}, {"11", 115200}};

uint64_t milestone_ns(const modem::ModemRecord& r, modem::Milestone m, uint8_t phase) {
    for (const auto& e : r.milestones)
        if (e.milestone == m && e.phase == phase) return e.time_ns;
    return 0;
}

uint64_t code_length() {
    uint64_t n = 0;
    for (const ImagePiece& piece : CodeImage) n += piece.length;
    return n;
}

// From the arrival of the erase status that opens the phase to the end of the
// payload's last character on the line.
double phase_utilisation(const modem::ModemRecord& r, uint8_t phase, uint64_t bytes,
                         uint32_t rate) {
    const double frame_s = 10.0 / rate;
    const double start = milestone_ns(r, modem::Milestone::erase_done, phase) * 1e-9 + frame_s;
    const double end = milestone_ns(r, modem::Milestone::payload_complete, phase) * 1e-9;
    return bytes * frame_s / (end - start);
}

// What no program can beat: the payload bytes at the line rate, and every pause
// that the program or the modem takes by its rules.
double lower_bound_s(uint32_t rate, const modem::ModemOptions& m, bool print) {
    const double payload = (loader_image_length + code_length()) * 10.0 / rate;
    const double settle = 12 * tick_s, reset = 23 * tick_s;
    const double erase = 2 * (m.erase_start_ms + m.erase_ms) / 1000.0;
    const double handshake = 2 * (m.wake_reply_ms + m.probe_answer_ms + m.ident_gap_ms) / 1000.0;
    const double verdicts = 2 * m.verdict_ms / 1000.0;
    if (print)
        printf("  lower bound parts: payload %.3f s, settle %.3f s, reset pause %.3f s, erases "
               "%.3f s, wake/probe/ident %.3f s, verdicts %.3f s\n",
               payload, settle, reset, erase, handshake, verdicts);
    return payload + settle + reset + erase + handshake + verdicts;
}

sim::SimResult run(const std::string& rate, const std::string& modem_options) {
    sim::SimConfig config;
    config.arguments = {"/Q", "/B=" + rate};
    std::string error;
    if (!modem::parse_modem_options(modem_options, config.modem, error)) {
        fprintf(stderr, "download_bench: --modem=%s: %s\n", modem_options.c_str(), error.c_str());
        exit(2);
    }
    return sim::run_sim(config);
}

} // namespace

int main() {
    modem::ModemOptions defaults;
    printf("line utilisation (modem with flow=0), payload bytes x 10 bits / phase time:\n");
    for (const Rate& rate : rates) {
        sim::SimResult r = run(rate.name, "flow=0");
        if (r.exit_code != 0) {
            printf("  %u bit/s: download failed with exit code %d\n", rate.bits_per_second,
                   r.exit_code);
            return 1;
        }
        printf("line utilisation %6u bit/s: loader %.2f%%, code %.2f%%\n", rate.bits_per_second,
               100 * phase_utilisation(r.modem, 1, loader_image_length, rate.bits_per_second),
               100 * phase_utilisation(r.modem, 2, code_length(), rate.bits_per_second));
    }

    printf("\nwhole download against its lower bound (flow=0; the default modem's flash\n"
           "writes, 256 bytes per 40 ms, hold the line back above 51,200 bit/s):\n");
    for (const Rate& rate : rates) {
        sim::SimResult r = run(rate.name, "flow=0");
        sim::SimResult paced = run(rate.name, "");
        const double bound = lower_bound_s(rate.bits_per_second, defaults, false);
        printf("download %6u bit/s: %.3f s virtual, lower bound %.3f s, ratio %.4f; default "
               "modem %.3f s\n",
               rate.bits_per_second, r.virtual_ns * 1e-9, bound, r.virtual_ns * 1e-9 / bound,
               paced.virtual_ns * 1e-9);
    }
    lower_bound_s(57600, defaults, true);

    const int repeats = 10;
    double virtual_s = 0, wall_s = 0;
    for (int i = 0; i < repeats; i++) {
        auto begin = std::chrono::steady_clock::now();
        sim::SimResult r = run("57", "");
        wall_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        virtual_s += r.virtual_ns * 1e-9;
    }
    printf("\nsimulation speed: %.0f virtual seconds per wall second (%d quiet downloads, "
           "%.3f s wall each)\n",
           virtual_s / wall_s, repeats, wall_s / repeats);
    return 0;
}
