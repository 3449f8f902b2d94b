// A busy-wait loop's turns: the program's cpu_idle() is one turn of the CPU, so a loop that
// only idles takes every interrupt (and every withdrawn one) at the same time and turn, with
// the same host polls, as one that takes the CPU's turns itself; one that does something each
// turn sees every turn.
#include <gtest/gtest.h>

#include <vector>

#include "platform/hardware.h"
#include "vpc/machine.h"

namespace {

const int requests = 60;

struct Taken {
    uint64_t time_ns;
    uint64_t idle_calls;
    bool operator==(const Taken& o) const {
        return time_ns == o.time_ns && idle_calls == o.idle_calls;
    }
};

std::vector<Taken> taken;

void irq3_routine() {
    vpc::Machine* m = vpc::Machine::bound();
    taken.push_back(Taken{m->now_ns(), m->cpu().idle_calls()});
    io_write(0x20, 0x20);
}

enum class Loop { idles_only, primitive_turns, reads_a_port };

struct Outcome {
    std::vector<Taken> taken;
    uint64_t host_polls = 0;
    uint64_t loop_turns = 0;
    uint64_t idle_calls = 0;
    uint32_t spurious = 0;
    std::vector<uint32_t> at_timers; // interrupts taken and the 8259's in-service, at each timer
};

Outcome run(uint64_t seed, Loop loop) {
    vpc::MachineConfig config;
    config.seed = seed;
    config.initial_pic_mask = 0xF7; // IRQ 3 on
    Outcome out;
    config.host_poll = [&out] { out.host_polls++; };
    vpc::Machine machine(config);
    machine.bind();
    taken.clear();
    vector_set(0x0B, irq3_routine);
    for (int i = 0; i < requests; i++) {
        // Some requests come from a callback that then reads a port itself: that access is a
        // window of its own, not a turn of the loop.
        const bool reads = i % 4 == 1;
        machine.schedule(100'000 + i * 37'000ull, [&machine, reads] {
            machine.pic().raise(3);
            if (reads) (void)io_read(0x21);
        });
        // Noise between them: requests that fall again while they are held back.
        machine.board().pulse_bus_irq(3, 118'000 + i * 37'000ull, 300);
        // Timers due just as a held-back request would be taken: the timer comes first, before
        // the 8259 puts the request in service.
        if (i % 4 == 0)
            for (uint64_t turn = 1; turn <= 3; turn++)
                machine.clock().schedule_watch(
                    100'000 + i * 37'000ull + turn * config.idle_cost_ns, [&out, &machine] {
                        out.at_timers.push_back(static_cast<uint32_t>(taken.size() << 8) |
                                                machine.pic().isr());
                    });
    }
    while (taken.size() < static_cast<size_t>(requests)) {
        out.loop_turns++;
        if (loop == Loop::reads_a_port) (void)io_read(0x21);
        if (loop == Loop::primitive_turns)
            machine.cpu().cpu_idle(); // the CPU's turn, as a host's own loop takes it
        else
            cpu_idle();
    }
    out.taken = taken;
    out.idle_calls = machine.cpu().idle_calls();
    out.spurious = machine.cpu().spurious_interrupts();
    return out;
}

TEST(IdleTurns, ALoopThatOnlyIdlesTakesEachInterruptWhenATurnByTurnLoopWould) {
    for (uint64_t seed = 1; seed <= 40; seed++) {
        const Outcome quiet = run(seed, Loop::idles_only);
        const Outcome turns = run(seed, Loop::primitive_turns);
        ASSERT_EQ(quiet.taken, turns.taken) << "seed " << seed;
        EXPECT_EQ(quiet.idle_calls, turns.idle_calls) << "seed " << seed;
        EXPECT_EQ(quiet.host_polls, turns.host_polls) << "seed " << seed;
        EXPECT_EQ(quiet.spurious, turns.spurious) << "seed " << seed;
        EXPECT_EQ(quiet.at_timers, turns.at_timers) << "seed " << seed;
        EXPECT_EQ(turns.loop_turns, turns.idle_calls) << "seed " << seed;
        EXPECT_EQ(quiet.loop_turns, quiet.idle_calls) << "seed " << seed;
    }
}

TEST(IdleTurns, ALoopThatDoesSomethingEachTurnSeesEveryTurn) {
    for (uint64_t seed = 1; seed <= 10; seed++) {
        const Outcome o = run(seed, Loop::reads_a_port);
        EXPECT_EQ(o.loop_turns, o.idle_calls) << "seed " << seed;
        EXPECT_GE(o.taken.size(), static_cast<size_t>(requests));
    }
}

} // namespace

// What a character's end sets off (the next character, a timer the peer starts, even one
// due at that very moment) wakes the idling program at its own time.
class SchedulingPeer : public vpc::LinePeer {
  public:
    explicit SchedulingPeer(vpc::Machine& machine) : machine_(machine) {
        machine.attach_peer(0x2F8, this);
    }
    void on_char(const vpc::LineChar& c) override {
        for (uint64_t after : {uint64_t{0}, uint64_t{500}})
            machine_.schedule(c.end_ns + after, [this] { fired++; });
        ends.push_back(c.end_ns);
    }
    int fired = 0;
    std::vector<uint64_t> ends;

  private:
    vpc::Machine& machine_;
};

TEST(IdleTurns, WhatACharactersEndSetsOffWakesTheProgramOnTime) {
    vpc::Machine machine;
    machine.bind();
    SchedulingPeer peer(machine);
    io_write(0x2F8 + 3, 0x03);
    std::vector<uint64_t> seen; // when the program found both of a character's timers fired
    for (uint8_t b = 0; b < 5; b++) {
        io_write(0x2F8, b);
        while (peer.fired < 2 * (b + 1)) cpu_idle();
        seen.push_back(machine.now_ns());
    }
    ASSERT_EQ(peer.ends.size(), 5u);
    for (size_t i = 0; i < seen.size(); i++) {
        EXPECT_GE(seen[i], peer.ends[i] + 500) << "character " << i;
        EXPECT_LE(seen[i], peer.ends[i] + 500 + 10'000) << "character " << i;
    }
}
