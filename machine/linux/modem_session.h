// One download served in real time: the simulated modem on the descriptor of a pty's
// master or of a TCP connection, with every timing of its options.
#pragma once
#include <signal.h>
#include <stdint.h>

#include <deque>
#include <functional>
#include <vector>

#include "linux/modem_log.h"
#include "modem/modem_on_line.h"

namespace linuxhost {

// What the host saw of the line, beside the modem's own record.
struct LineFigures {
    // Most bytes that arrived between an XOFF leaving the modem and the next XON.
    uint32_t most_after_xoff = 0;
    // The same for each XOFF in turn.
    std::vector<uint32_t> after_each_xoff;
    uint32_t sent_dropped = 0;   // the PC's side would not take them
    uint64_t latest_wake_ns = 0; // most the host let a due character or timer wait
    uint32_t largest_read = 0;   // most characters one read brought
    uint64_t loader_first_ns = 0, loader_last_ns = 0;
    uint64_t code_first_ns = 0, code_last_ns = 0;
};

enum class SessionEnd { hung_up, stopped, failed };

class ModemSession : public modem::ModemLink {
  public:
    // pc_rate: the speed the PC's side set now, or 0 when the connection carries none (the
    // modem then hears every character at the rate it listens at).
    ModemSession(int fd, std::function<uint32_t()> pc_rate, const modem::ModemOptions& options,
                 ModemLog& log);
    ModemSession(const ModemSession&) = delete;
    ModemSession& operator=(const ModemSession&) = delete;

    // Serves until the PC hangs up or `stop` is set by a signal that wait_mask lets through.
    SessionEnd run(const sigset_t& wait_mask, const volatile sig_atomic_t& stop);

    const modem::ModemRecord& record() const { return modem_.record(); }
    const LineFigures& figures() const { return figures_; }

    // modem::ModemLink
    uint64_t now_ns() const override;
    void transmit(uint8_t byte, uint32_t bit_rate) override;
    uint64_t transmit_idle_at() const override;
    void wake_at(uint64_t t_ns) override;

  private:
    struct Outgoing {
        uint8_t byte;
        uint32_t bit_rate;
        uint64_t end_ns;
    };
    bool take_input(uint64_t now);
    void hear(uint8_t byte, uint64_t now);
    void send_due(uint64_t now);
    void put_on_line(const Outgoing& c);
    uint64_t next_deadline() const;

    int fd_;
    std::function<uint32_t()> pc_rate_;
    ModemLog& log_;
    uint64_t start_ns_;
    std::deque<Outgoing> outgoing_;
    uint64_t line_free_ns_ = 0;
    uint64_t wake_ns_ = ~uint64_t{0};
    bool xoff_out_ = false;
    uint32_t after_xoff_ = 0;
    LineFigures figures_;
    modem::ModemOnLine modem_; // last: it may use the link while it is built
};

} // namespace linuxhost
