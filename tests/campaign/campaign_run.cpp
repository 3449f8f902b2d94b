#include "campaign_run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "front/run_records.h"
#include "modem/earned_success.h"
#include "modem/line_faults.h"
#include "modem/modem_options.h"
#include "payload/payload.h"
#include "serial/port_settings.h"
#include "serial/serial_port.h"
#include "status/run_state.h"
#include "status_lines.h"
#include "vpc_driver.h"

namespace campaign {

namespace {

constexpr uint64_t tick_ns = 54925494;
constexpr uint64_t ms(uint64_t n) {
    return n * 1000000ULL;
}

int expected_exit_code(int16_t status) {
    if (status == 20) return 0;
    const int low = status & 0xFF;
    return low == 0 ? 31 : low;
}

// A fault that strikes only while the configuration script runs: the script never changes the
// status, so it cannot change the outcome either.
bool after_the_verdicts(const modem::Fault& fault) {
    modem::LineFault on_line;
    if (modem::line_fault_of(fault, on_line)) return on_line.phase == 3;
    return fault.kind == modem::FaultKind::config_silent ||
           fault.kind == modem::FaultKind::config_xoff ||
           fault.kind == modem::FaultKind::config_endless ||
           fault.kind == modem::FaultKind::config_late;
}

// The status a draw must end in when nothing in it may change the course of the run; -1 when
// the draw leaves several outcomes open.
int16_t certain_status(const Draw& draw, const modem::ModemOptions& options) {
    if (draw.lying_modem || draw.random_presses > 0) return -1;
    for (const modem::Fault& fault : options.faults)
        if (!after_the_verdicts(fault)) return -1;
    if (draw.asks_operator) {
        bool answered = false;
        for (const KeyPress& key : draw.keys) {
            if (key.letter == 'n' || key.letter == 'N') return answered ? -1 : 1;
            if (key.letter == 'y' || key.letter == 'Y') answered = true;
        }
        if (!answered) return 1; // the documented wait: no key will come, so N is handed over
    }
    if (!draw.with_modem || !draw.port_matches) return 15;
    const int8_t platform = static_cast<int8_t>(options.platform);
    const int8_t country = static_cast<int8_t>(options.country);
    if (platform != 13 && platform != 12) return 16;
    if (options.country != 0xE2 && country != 4 && country != 11 && country != 17) return 18;
    if (options.reserved != 0) return 15;
    // A modem as slow as the program's bounds leaves the outcome to the last milliseconds.
    if (options.erase_ms + options.erase_start_ms > 59000 || options.verdict_ms > 5000) return -1;
    return 20;
}

// Every status the program can end in: its own, and any byte from the modem, read as a
// signed status in the handshake and as itself in the payload's drain wait.
bool reachable(int16_t status) {
    return status >= 1 && status <= 32;
}

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

struct Watch {
    std::vector<std::string> violations;
    uint32_t keys_while_unlocked = 0;
    bool deadline_hit = false;
};

void check_rings(Watch& watch) {
    if (transmit_ring.read_position >= transmit_ring_size ||
        transmit_ring.write_position >= transmit_ring_size ||
        receive_ring.read_position >= receive_ring_size ||
        receive_ring.write_position >= receive_ring_size) {
        if (watch.violations.empty() || watch.violations.back() != "a ring index out of range")
            watch.violations.push_back("a ring index out of range");
    }
}

} // namespace

uint64_t time_bound_ns(const Draw& draw) {
    // Settle pause, two handshakes of 180 ticks with two erase waits of 1092 each, the reset
    // pause, two verdict waits of 108, the script's 252 + 72: under 2,800 ticks. On top: the
    // images on the line at the run's rate (three times over, for flow control and stalls of
    // up to 180 ticks), the time the drawn faults add, and the operator's last key.
    const uint64_t bytes = 6187 + 324061;
    const uint64_t line_ns = bytes * 10 * 1000000000ULL / draw.bit_rate;
    uint64_t last_key = 0;
    for (const KeyPress& key : draw.keys) last_key = std::max(last_key, key.at_ns);
    return 2800 * tick_ns + 3 * line_ns + 2 * draw.extra_time_ns + last_key + 8 * 180 * tick_ns;
}

Outcome run_draw(const Draw& draw, const Replay& replay, bool trace) {
    Outcome out;
    sim::SimConfig config = sim_config(draw);
    front::RunRecords records; // the trace, streamed as the run goes
    if (trace && !records.open_trace(replay.trace_path))
        std::fprintf(stderr, "campaign: %s: %s\n", replay.trace_path.c_str(),
                     records.error().c_str());
    Watch watch;
    const uint64_t bound = time_bound_ns(draw);
    config.on_stdout = [&watch](const char*, size_t) { check_rings(watch); };
    config.before_run = [&](vpc::Machine& machine) {
        if (records.tracing()) records.attach(machine, draw.modem_uart);
        for (const auto& pulse : draw.irq_pulses)
            machine.board().pulse_bus_irq(draw.port_irq, pulse.first, pulse.second);
        const InterruptVector bios_keyboard = machine.vector(0x09);
        for (const KeyPress& key : draw.keys) {
            machine.schedule(key.at_ns, [&machine, &watch, key, bios_keyboard] {
                check_rings(watch);
                if (machine.vector(0x09) == bios_keyboard) watch.keys_while_unlocked++;
                if (key.kind == KeyPress::ctrl_c)
                    press_ctrl_c(machine, machine.now_ns());
                else if (key.kind == KeyPress::ctrl_break)
                    machine.press_ctrl_break(machine.now_ns());
                else
                    type_text(machine, machine.now_ns(), std::string(1, key.letter));
            });
        }
        machine.clock().schedule_watch(bound, [&machine, &draw, &replay, &records] {
            // No way back into the program from here: report, keep the trace, and stop.
            std::fprintf(stderr, "campaign: seed %llu: HANG: still running at %.1f s virtual\n",
                         static_cast<unsigned long long>(draw.seed), machine.now_ns() / 1e9);
            std::fprintf(stderr, "  %s\n  replay: %s --seeds=%llu --trace=%s\n",
                         describe(draw).c_str(), replay.program.c_str(),
                         static_cast<unsigned long long>(draw.seed), replay.trace_path.c_str());
            records.flush();
            std::fflush(nullptr);
            std::_Exit(3);
        });
    };

    sim::SimResult result = sim::run_sim(config);
    if (records.tracing()) records.finish(result.virtual_ns);
    if (!result.error.empty()) {
        out.violations.push_back("the draw was refused: " + result.error);
        return out;
    }
    vpc::Machine& machine = *result.machine;
    out.status = run_status;
    out.exit_code = result.exit_code;
    out.virtual_ns = result.virtual_ns;
    std::vector<std::string>& v = out.violations;
    v.insert(v.end(), watch.violations.begin(), watch.violations.end());
    check_rings(watch);

    modem::ModemOptions options;
    std::string error;
    modem::parse_modem_options(draw.modem_options, options, error);

    // The status and what the program says and returns for it.
    if (!reachable(out.status))
        v.push_back("final status " + std::to_string(out.status) + " cannot be reached");
    if (out.exit_code != expected_exit_code(out.status))
        v.push_back("exit code " + std::to_string(out.exit_code) + " for status " +
                    std::to_string(out.status));
    const std::string message = expected::status_line(out.status, modem_status_byte);
    const bool shown = out.status == 1 ? result.output.find(message) != std::string::npos
                                       : ends_with(result.output, message);
    if (!shown)
        v.push_back("the message of status " + std::to_string(out.status) + " is not shown");
    const int16_t certain = certain_status(draw, options);
    if (certain >= 0 && certain != out.status)
        v.push_back("status " + std::to_string(out.status) + " where the draw allows only " +
                    std::to_string(certain));

    // Never a false success: what it needs is judged as after every simulated run.
    if (out.exit_code == 0 || out.status == 20) {
        const modem::SuccessJudgement judged = modem::judge_success(result.modem, options);
        if (judged.success == modem::Success::lie)
            out.lying_success = true;
        else if (judged.success == modem::Success::unearned)
            v.push_back("FALSE SUCCESS: exit code 0 but " + judged.why);
        if ((out.exit_code == 0) != (out.status == 20))
            v.push_back("status 20 and exit code 0 disagree");
    }

    // The machine as the program found it.
    for (const std::string& failure : result.clean_up.failures) v.push_back("clean-up: " + failure);
    if (vpc::Uart* uart = machine.uart(PortSettings.base_address)) {
        // A run that never opened the port leaves the UART as it found it.
        const bool opened = result.output.find("  Looking for modem...") != std::string::npos;
        if (opened && uart->ier() != 0) v.push_back("clean-up: the UART's interrupts left enabled");
        if (uart->bytes_received() !=
            uart->bytes_taken() + uart->overruns() + (uart->data_ready() ? 1 : 0))
            v.push_back("a received character lost without an overrun");
    }
    if (machine.keyboard().keys_waiting() > watch.keys_while_unlocked)
        v.push_back("a key typed during the lock left in the key buffer");
    // Only a BIOS that lets interrupts in before the tick hook nests one routine in another.
    if (machine.cpu().deepest_interrupt() > 1 && !machine.config().tick_hook_with_interrupts_on)
        v.push_back("an interrupt routine ran nested");
    out.spurious = machine.cpu().spurious_interrupts();
    if (machine.cpu().spurious_eois() > 0) v.push_back("an EOI sent for a spurious IRQ 7");
    if (machine.cpu().spurious_device_accesses() > 0)
        v.push_back("a routine served a spurious IRQ 7 (it touched a device)");
    if (machine.stuck() && !draw.asks_operator) v.push_back("waited for a key with none to come");
    if (out.virtual_ns > bound) v.push_back("ran past its time bound");
    return out;
}

} // namespace campaign
