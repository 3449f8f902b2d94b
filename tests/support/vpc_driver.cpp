/*
 * Drives a machine from outside by moving its simulated clock forward. The run functions let the
 * CPU idle while events are near and jump over the empty stretch at the end. Key presses are only
 * scheduled, so they take effect during a later run, and output is checked through a watcher
 * registered with DOS.
 */
#include "vpc_driver.h"

#include <memory>
#include <vector>

namespace vpc {

void run_for(Machine& machine, uint64_t ns) {
    Clock& clock = machine.clock();
    const uint64_t target = clock.now_ns() + ns;
    while (clock.now_ns() < target) {
        if (!machine.cpu().interrupt_due() && clock.next_time() > target) {
            clock.jump_to(target);
            break;
        }
        machine.cpu().cpu_idle();
    }
}

bool run_until(Machine& machine, const std::function<bool()>& done, uint64_t timeout_ns) {
    Clock& clock = machine.clock();
    const uint64_t deadline = clock.now_ns() + timeout_ns;
    while (!done()) {
        if (clock.now_ns() >= deadline) return false;
        if (!machine.cpu().interrupt_due() && clock.next_time() > deadline) {
            // The loop then tests the condition once more, so one that holds exactly at the
            // deadline still counts as success.
            clock.jump_to(deadline);
            continue;
        }
        machine.cpu().cpu_idle();
    }
    return true;
}

void type_text(Machine& machine, uint64_t at_ns, const std::string& text, uint64_t gap_ns) {
    const uint64_t press_ns = gap_ns / 3; // key down, then up
    uint64_t at = at_ns;
    for (char c : text) {
        uint8_t scan;
        bool shifted;
        if (!Keyboard::scan_for(c, scan, shifted)) {
            machine.diagnostics().fault(std::string("no key types '") + c + "'");
            continue;
        }
        std::vector<uint8_t> codes;
        if (shifted) codes.push_back(0x2A);
        codes.push_back(scan);
        codes.push_back(static_cast<uint8_t>(scan | 0x80));
        if (shifted) codes.push_back(0xAA);
        // With the default gap, a plain key's two codes lie 5,000,001 ns apart and a shifted key's
        // four lie 2,500,001 ns apart.
        machine.keyboard().scan_codes(at, codes, press_ns / codes.size() + 1);
        at += gap_ns;
    }
}

void press_ctrl_c(Machine& machine, uint64_t at_ns) {
    machine.keyboard().scan_codes(at_ns, {0x1D, 0x2E, 0xAE, 0x9D});
}

namespace {
struct Expectation {
    std::string text;
    std::function<void()> callback;
    size_t searched; // how much of the output was looked at
    bool done;
};
} // namespace

void expect(Machine& machine, const std::string& text, std::function<void()> callback) {
    auto e = std::make_shared<Expectation>(Expectation{text, std::move(callback), 0, false});
    const Dos& dos = machine.dos();
    auto check = [e, &dos] {
        if (e->done) return;
        const std::string& out = dos.stdout_raw();
        // With 10 characters searched for a text of 4, the search resumes at 7, so a match split
        // across two writes is found.
        const size_t from = e->searched >= e->text.size() ? e->searched - e->text.size() + 1 : 0;
        e->searched = out.size();
        if (out.find(e->text, from) == std::string::npos) return;
        // Set before the callback runs, so a check started from inside it returns at once.
        e->done = true;
        std::function<void()> fire = e->callback; // may add expectations
        fire();
    };
    machine.dos().add_stdout_watcher(check);
    check();
}

} // namespace vpc
