/*
 * Builds a virtual PC from the configuration, attaches the line and runs the program on it in the
 * caller's thread. The program keeps its state in globals, which are copied into the result as
 * soon as it returns. The machine moves into the result too, so the caller can still question it
 * afterwards. Because of those globals, and the payload table that may be altered for a run, two
 * runs must not overlap.
 */
#include "front/run_program.h"

#include <chrono>
#include <vector>

#include "control/program_state.h"
#include "control/run_download.h"
#include "host/host_file.h"
#include "host/real_time_clock.h"
#include "payload/payload.h"
#include "serial/port_settings.h"
#include "status/run_state.h"

namespace front {

namespace {

// Points one CodeImage piece at a damaged copy for the length of a run.
class DamagedPiece {
  public:
    // Walks the pieces, taking each length off the offset until it falls inside one. With lengths
    // 100 and 50, offset 120 becomes byte 20 of the second piece. One bit of that byte is flipped
    // in the copy. A negative offset, or one past the last piece, changes nothing.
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
        // The destructor body runs before copy_ is freed, so the table never points at released
        // memory.
        if (piece_ >= 0) CodeImage[piece_].start = original_;
    }
    // A second object would restore the same piece again and might point into the other's copy.
    DamagedPiece(const DamagedPiece&) = delete;
    DamagedPiece& operator=(const DamagedPiece&) = delete;

  private:
    int piece_ = -1;
    PayloadLocation original_ = nullptr;
    std::vector<uint8_t> copy_;
};

} // namespace

RunResult run_program(const RunConfig& config) {
    RunResult result;
    vpc::MachineConfig machine_config;
    // Applied before the single settings below, so that those have the last word over the profile.
    vpc::apply_pc_profile(config.pc, machine_config);
    machine_config.uart_start = config.uart_start;
    machine_config.seed = config.seed;
    machine_config.max_hold_windows = config.max_hold_windows;
    machine_config.trace = config.trace;
    machine_config.identify_only = config.identify_only;
    machine_config.break_checking = config.break_checking_before;
    if (!config.host_directory.empty())
        machine_config.file_source = std::make_shared<host::HostDirectory>(config.host_directory);
    machine_config.keep_stdout = config.keep_output;
    // Time spent waiting for an operator is not the run's.
    // (Shared, as the machine and its key source outlive this call.)
    auto operator_seconds = std::make_shared<double>(0);
    if (config.key_source) {
        // The key source is copied into the lambda because the machine may outlive config.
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
    // The caller's own clock wins over realtime. A clock made here is owned by the result, since
    // the machine gets only a bare pointer to it.
    if (config.real_clock) {
        machine_config.real_clock = config.real_clock;
    } else if (config.realtime) {
        result.real_clock = std::make_unique<host::RealTimeClock>();
        machine_config.real_clock = result.real_clock.get();
    }
    // Comes after the other settings so that it sees and can override them, and before the machine
    // is built from them.
    if (config.configure_machine) config.configure_machine(machine_config);
    result.machine = std::make_unique<vpc::Machine>(machine_config);
    vpc::Machine& machine = *result.machine;
    machine.bind();
    for (const auto& file : config.files) machine.dos().add_file(file.first, file.second);
    if (config.on_stdout) machine.dos().set_stdout_listener(config.on_stdout);

    if (config.attach_line) {
        result.error = config.attach_line(machine);
        // On this return the machine exists but the program has not run, so exit_code keeps its
        // -1.
        if (!result.error.empty()) {
            result.error_see = "--help";
            return result;
        }
    }
    type_key_script(machine, config.keys);
    if (config.before_run) config.before_run(machine);

    CleanUpCheck clean_up(machine);
    std::vector<const char*> argv;
    // The program expects its own name in argv[0]. The other pointers borrow from
    // config.arguments.
    argv.push_back("ZEP.EXE");
    for (const std::string& argument : config.arguments) argv.push_back(argument.c_str());

    // Lasts until this function returns, so a report written later computes its CRCs over the
    // undamaged image.
    DamagedPiece damage(config.damaged_code_byte);
    program_state_init();
    auto wall_start = std::chrono::steady_clock::now();
    result.exit_code = run_download(static_cast<int>(argv.size()), argv.data());
    auto wall_end = std::chrono::steady_clock::now();

    result.program_end.status = run_status;
    result.program_end.modem_status_byte = modem_status_byte;
    result.program_end.com_port = PortSettings.com_port;
    result.program_end.base_address = PortSettings.base_address;
    result.program_end.irq = PortSettings.irq;
    // The setting counts hundreds: 1152 gives 115200.
    result.program_end.bit_rate = static_cast<uint32_t>(PortSettings.rate_hundreds) * 100;

    result.operator_seconds = *operator_seconds;
    result.wall_seconds =
        std::chrono::duration<double>(wall_end - wall_start).count() - *operator_seconds;
    result.virtual_ns = machine.now_ns();
    result.output = machine.dos().stdout_host();
    result.output_raw = machine.dos().stdout_raw();
    result.clean_up = clean_up.check();
    return result;
}

} // namespace front
