#include "sim/sim_run.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "control/program_state.h"
#include "control/run_download.h"
#include "host/host_file.h"
#include "host/real_time_clock.h"
#include "payload/payload.h"
#include "serial/port_settings.h"
#include "sim/false_success.h"
#include "sim/key_script.h"
#include "sim/modem_attachment.h"
#include "vpc/pc_profile.h"

namespace sim {

namespace {

const uint8_t checked_vectors[] = {0x09, 0x1C, 0x24, 0x08, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};

// Points one CodeImage piece at a damaged copy for the length of a run.
class DamagedPiece {
  public:
    explicit DamagedPiece(int32_t offset) {
        if (offset < 0) return;
        uint32_t position = static_cast<uint32_t>(offset);
        for (uint16_t i = 0; i < image_piece_count; i++) {
            if (position < CodeImage[i].length) {
                piece_ = i;
                original_ = CodeImage[i].start;
                copy_.assign(CodeImage[i].start, CodeImage[i].start + CodeImage[i].length);
                copy_[position] ^= 0x01;
                CodeImage[i].start = copy_.data();
                return;
            }
            position -= CodeImage[i].length;
        }
    }
    ~DamagedPiece() {
        if (piece_ >= 0) CodeImage[piece_].start = original_;
    }
    DamagedPiece(const DamagedPiece&) = delete;
    DamagedPiece& operator=(const DamagedPiece&) = delete;

  private:
    int piece_ = -1;
    PayloadLocation original_ = nullptr;
    std::vector<uint8_t> copy_;
};

// What the run must leave as it found it, beyond the vectors.
struct FoundState {
    uint8_t master_mask;
    uint8_t slave_mask;
    bool break_checking;
};

FoundState found_state(vpc::Machine& machine) {
    return FoundState{machine.pic().mask(), machine.slave_pic().mask(),
                      machine.dos().break_checking()};
}

void check_clean_up(vpc::Machine& machine, const InterruptVector* before, const FoundState& found,
                    CleanUp& c) {
    for (size_t i = 0; i < sizeof checked_vectors; i++) {
        if (machine.vector(checked_vectors[i]) != before[i]) {
            c.vectors_restored = false;
            c.failures.push_back("vector " + std::to_string(checked_vectors[i]) + " not restored");
        }
    }
    const uint8_t irq_bit = static_cast<uint8_t>(1u << (PortSettings.irq & 7));
    if (((machine.pic().mask() ^ found.master_mask) & irq_bit) != 0) {
        c.irq_mask_as_found = false;
        c.failures.push_back("IRQ " + std::to_string(PortSettings.irq) + "'s mask bit changed");
    }
    // On an AT the bus's IRQ 2 is IRQ 9 at the slave; the master's IRQ 2 is the cascade.
    if (PortSettings.irq == 2 && machine.has_second_pic() &&
        ((machine.slave_pic().mask() ^ found.slave_mask) & 0x02) != 0) {
        c.irq_mask_as_found = false;
        c.failures.push_back("IRQ 9's mask bit changed");
    }
    if (machine.dos().break_checking() != found.break_checking) {
        c.break_checking_as_found = false;
        c.failures.push_back(std::string("Ctrl-Break checking left ") +
                             (found.break_checking ? "off" : "on"));
    }
    if (!machine.screen().cursor_visible()) {
        c.cursor_normal = false;
        c.failures.push_back("cursor left hidden");
    }
    if (machine.dos().open_files() != 0) {
        c.files_closed = false;
        c.failures.push_back("a file left open");
    }
    if (!machine.interrupt_flag()) {
        c.interrupts_on = false;
        c.failures.push_back("interrupts left off");
    }
}

} // namespace

SimResult run_sim(const SimConfig& config) {
    SimResult result;
    modem::ModemOptions modem_options;
    if (!modem::parse_modem_options(config.modem_options, modem_options, result.error)) {
        result.error_see = "--modem-help";
        return result;
    }

    vpc::MachineConfig machine_config;
    const vpc::PcProfile* pc = vpc::find_pc_profile(config.pc.c_str());
    if (!pc) {
        result.error = "no PC named '" + config.pc + "'";
        return result;
    }
    vpc::apply_pc_profile(*pc, machine_config);
    machine_config.uart_start = config.uart_start;
    machine_config.seed = config.seed;
    machine_config.max_hold_windows = config.max_hold_windows;
    machine_config.trace = config.trace;
    machine_config.break_checking = config.break_checking_before;
    if (!config.host_directory.empty())
        machine_config.file_source = std::make_shared<host::HostDirectory>(config.host_directory);
    machine_config.keep_stdout = config.keep_output;
    // Time spent waiting for an operator is not the simulation's.
    // (Shared, as the machine and its key source outlive this call.)
    auto operator_seconds = std::make_shared<double>(0);
    if (config.key_source) {
        machine_config.key_source = [source = config.key_source, operator_seconds] {
            auto asked = std::chrono::steady_clock::now();
            int key = source();
            *operator_seconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
            return key;
        };
    }
    machine_config.host_poll = config.host_poll;
    if (!config.uarts.empty()) machine_config.uarts = config.uarts;
    if (config.real_clock) {
        machine_config.real_clock = config.real_clock;
    } else if (config.realtime) {
        result.real_clock = std::make_unique<host::RealTimeClock>();
        machine_config.real_clock = result.real_clock.get();
    }
    if (config.configure_machine) config.configure_machine(machine_config);
    result.machine = std::make_unique<vpc::Machine>(machine_config);
    vpc::Machine& machine = *result.machine;
    machine.bind();
    for (const auto& file : config.files) machine.dos().add_file(file.first, file.second);
    if (config.on_stdout) machine.dos().set_stdout_listener(config.on_stdout);

    std::unique_ptr<ModemAttachment> modem;
    if (config.with_modem && !machine.uart(config.modem_uart)) {
        char base[8];
        snprintf(base, sizeof base, "0x%X", config.modem_uart);
        result.error =
            std::string("the virtual PC has no UART at ") + base + " to wire the modem to";
        result.error_see = "--help";
        return result;
    }
    if (config.with_modem)
        modem = std::make_unique<ModemAttachment>(machine, config.modem_uart, modem_options);
    if (!config.keys.empty()) {
        std::vector<KeyStroke> strokes;
        result.error = parse_key_script(config.keys, strokes);
        if (!result.error.empty()) {
            result.error = "--keys: " + result.error;
            result.error_see = "--help";
            return result;
        }
        type_key_script(machine, strokes);
    }
    if (config.before_run) config.before_run(machine);

    InterruptVector before[sizeof checked_vectors];
    for (size_t i = 0; i < sizeof checked_vectors; i++)
        before[i] = machine.vector(checked_vectors[i]);
    const FoundState found = found_state(machine);

    std::vector<const char*> argv;
    argv.push_back("ZEP.EXE");
    for (const std::string& argument : config.arguments) argv.push_back(argument.c_str());

    DamagedPiece damage(config.damaged_code_byte);
    program_state_init();
    auto wall_start = std::chrono::steady_clock::now();
    result.exit_code = run_download(static_cast<int>(argv.size()), argv.data());
    auto wall_end = std::chrono::steady_clock::now();

    result.operator_seconds = *operator_seconds;
    result.wall_seconds =
        std::chrono::duration<double>(wall_end - wall_start).count() - *operator_seconds;
    result.virtual_ns = machine.now_ns();
    result.output = machine.dos().stdout_host();
    result.output_raw = machine.dos().stdout_raw();
    check_clean_up(machine, before, found, result.clean_up);
    if (modem) result.modem = modem->record();
    // A modem outside the process (zep's, on a tty) keeps its own account.
    const std::string promise_broken =
        config.modem_outside
            ? std::string()
            : false_success(result.exit_code, modem ? &result.modem : nullptr, modem_options);
    if (!promise_broken.empty()) {
        result.clean_up.no_false_success = false;
        result.clean_up.failures.push_back(promise_broken);
    }
    return result;
}

} // namespace sim
