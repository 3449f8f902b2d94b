// An 8250/16450 at register level. FIFOs are never enabled; no loopback mode.
#pragma once
#include <stdint.h>

#include "vpc/clock.h"
#include "vpc/line.h"

namespace vpc {

class Board;
class Diagnostics;
struct UartStart;

// The transmitter is an event source of the clock: its time is the end of the character in
// the shift register.
class Uart final : public TimedSource {
  public:
    Uart(Clock& clock, Board& board, Diagnostics& diagnostics, Line& line, uint8_t index,
         uint16_t base, uint8_t irq, const UartStart& start);
    void set_source(uint8_t source) { source_ = source; }

    uint8_t read(uint8_t offset);
    void write(uint8_t offset, uint8_t value);
    // The character in the shift register has gone out.
    void transmit_done();
    // The line, which had held a character back, takes one now.
    void line_free();
    // A character completes in the receiver.
    void receive(uint8_t byte, bool framing_error);

    uint64_t next_time() const override { return tx_done_at_; }
    void run() override { transmit_done(); }

    uint8_t index() const { return index_; }
    uint16_t base() const { return base_; }
    uint8_t irq() const { return irq_; }
    uint32_t divisor() const { return divisor_ == 0 ? 65536u : divisor_; }
    uint32_t bit_rate() const { return bit_rate_; }
    // 10 bit times at the UART's rate.
    uint64_t frame_time_ns() const { return frame_time_ns_; }

    // Inspection without the side effects of a register read.
    uint8_t ier() const { return ier_; }
    uint8_t lcr() const { return lcr_; }
    uint8_t mcr() const { return mcr_; }
    uint8_t lsr() const;
    uint8_t scratch() const { return scratch_; }
    bool interrupt_output() const { return output_; }
    bool transmitter_busy() const { return shifting_; }
    uint64_t tx_done_at() const { return tx_done_at_; }
    uint32_t overruns() const { return overruns_; }
    uint32_t framing_errors() const { return framing_errors_; }
    uint64_t bytes_sent() const { return bytes_sent_; }
    uint64_t bytes_received() const { return bytes_received_; }
    // Received characters read from RBR while data was ready: with overruns() and a
    // character still waiting, every received character is accounted for.
    uint64_t bytes_taken() const { return bytes_taken_; }
    bool data_ready() const { return (causes_ & cause_received) != 0; }

  private:
    static const uint8_t cause_received = 0x01, cause_thre = 0x02, cause_line_status = 0x04;
    void set_cause(uint8_t cause, bool on) {
        causes_ = static_cast<uint8_t>(on ? causes_ | cause : causes_ & ~cause);
    }
    // The causes that the IER lets through (the modem status cause is never raised).
    uint8_t pending() const { return static_cast<uint8_t>(causes_ & ier_ & 0x07); }
    uint8_t identification() const;
    void update_output();
    void output_changed(bool level);
    void start_shift(uint8_t byte);
    bool start_if_line_free(uint8_t byte);
    void move_to_shifter();
    void set_divisor(uint16_t divisor);

    Clock& clock_;
    Board& board_;
    Diagnostics& diagnostics_;
    Line& line_;
    uint8_t source_ = 0; // the transmitter's number at the clock
    uint8_t index_;
    uint16_t base_;
    uint8_t irq_;

    uint16_t divisor_ = 12;
    // The divisor's rate and frame time, set with the divisor: not registers, but what the
    // line and the receiver's sampling work with.
    uint32_t bit_rate_ = 9600;
    uint64_t frame_time_ns_ = 0;
    uint8_t ier_ = 0;
    uint8_t lcr_ = 0;
    uint8_t mcr_ = 0;
    uint8_t scratch_ = 0;
    uint8_t rbr_ = 0; // the last character received: a new one overwrites it (overrun)
    uint8_t thr_ = 0; // the holding register's byte, while thr_full_
    // The interrupt causes standing, as the IER bits that enable them (received data, THR
    // empty, line status), so that the pending ones are causes_ & ier_.
    // - received data is LSR DR: set by a received character, cleared by reading RBR;
    // - THR empty is apart from LSR THRE: reading the IIR that reports it clears it while the
    //   register stays empty, so only a new empty (a byte moved on to the shifter, or the
    //   interrupt enabled while empty) raises it again;
    // - line status stands while LSR OE or FE does.
    uint8_t causes_ = 0;
    // The LSR is made from these flags when read, so it cannot disagree with them.
    bool overrun_ = false; // LSR OE: a character came while DR was set; reading LSR clears
    bool framing_ = false; // LSR FE: no stop bit (a character at another rate); likewise
    // LSR THRE clear: a byte waits behind the one being shifted, or for the line to be free.
    bool thr_full_ = false;
    bool shifting_ = false; // LSR TEMT clear: the shift register is sending a character
    // The interrupt output's level (OUT2 and a cause): the bus line is told only when it
    // changes, as the 8259 sees edges.
    bool output_ = false;
    // The shift register's character with its times: the line gets it whole at its end.
    LineChar shifting_char_ = {};
    uint64_t tx_done_at_ = UINT64_MAX; // when the shifter's character ends: the clock asks
    uint32_t overruns_ = 0;
    uint32_t framing_errors_ = 0;
    uint64_t bytes_sent_ = 0;
    uint64_t bytes_received_ = 0;
    uint64_t bytes_taken_ = 0;
};

} // namespace vpc
