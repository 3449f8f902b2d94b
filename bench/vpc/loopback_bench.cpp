// Simulation speed: a loopback through the driver at 57,600 bit/s (the peer
// echoes every byte), as virtual seconds per wall second.
#include <benchmark/benchmark.h>

#include <chrono>

#include "platform/hardware.h"
#include "serial/keyboard_lock.h"
#include "serial/port_settings.h"
#include "serial/serial_port.h"
#include "serial/tick_timers.h"
#include "vpc/machine.h"
#include "vpc/scripted_peer.h"

namespace {

struct Loopback {
    uint64_t virtual_ns;
    uint32_t errors;
};

// Byte number n carries n * 7 modulo 256, so byte 37 is 3. Neighbouring bytes differ, so a shifted
// stream shows up as errors just as a damaged byte does.
Loopback run_loopback(uint32_t length, uint64_t seed) {
    vpc::MachineConfig config;
    config.seed = seed;
    vpc::Machine machine(config);
    machine.bind();
    serial_state_init();
    port_settings_init(); // COM 2, divisor 2: 57,600 bit/s
    tick_timers_init();
    keyboard_lock_init();
    vpc::ScriptedPeer peer(machine, 0x2F8);
    peer.echo = true;
    peer.keep_chars = false;
    port_open();
    uint32_t queued = 0, received = 0, errors = 0;
    uint64_t start = machine.now_ns();
    // Each round tops up the transmit queue while at most 10 bytes are pending, then empties the
    // receiver before idling. The loop ends on the count of bytes received, whether or not they
    // matched.
    while (received < length) {
        while (queued < length && tx_pending() <= 10) tx_put(static_cast<uint8_t>(queued++ * 7));
        tx_kick();
        uint8_t b;
        while (rx_get(b)) errors += b != static_cast<uint8_t>(received++ * 7);
        cpu_idle();
    }
    port_close();
    // The clock starts after port_open and is read after port_close, so closing the port is part
    // of the virtual time.
    return Loopback{machine.now_ns() - start, errors};
}

void LoopbackOneMebibyte(benchmark::State& state) {
    const uint32_t length = static_cast<uint32_t>(state.range(0));
    double virtual_s = 0, wall_s = 0;
    uint64_t seed = 1;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        // Seeds restart at 1 and rise by one per iteration: the runs differ from each other but
        // use the same seeds every time.
        Loopback result = run_loopback(length, seed++);
        auto t1 = std::chrono::steady_clock::now();
        if (result.errors != 0) state.SkipWithError("loopback corrupted");
        virtual_s += result.virtual_ns * 1e-9;
        wall_s += std::chrono::duration<double>(t1 - t0).count();
    }
    state.counters["virtual_per_wall"] = virtual_s / wall_s;
    // Ideal time for the characters in one direction over the virtual time taken; 1 means no gaps.
    // At ten bits a character, 1,048,576 characters need about 182 s, so a run of 200 s would give
    // 0.91.
    state.counters["line_utilisation"] =
        virtual_s > 0
            ? (double(length) * state.iterations() * vpc::frame_ns(57600) * 1e-9) / virtual_s
            : 0;
}
BENCHMARK(LoopbackOneMebibyte)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
