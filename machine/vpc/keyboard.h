// The keyboard controller (ports 0x60/0x64, IRQ 1) and the BIOS keyboard buffer.
#pragma once
#include <stdint.h>

#include <deque>
#include <vector>

#include "vpc/clock.h"

namespace vpc {

class Machine;

class Keyboard final : public EventTarget {
  public:
    explicit Keyboard(Machine& machine);

    // Scan codes that reach the controller from at_ns on, gap_ns apart.
    void scan_codes(uint64_t at_ns, const std::vector<uint8_t>& codes, uint64_t gap_ns = 2000000);
    void press_ctrl_break(uint64_t at_ns);
    // Whether a key is waiting or anything scheduled could still bring one (keyboard input or
    // a callback).
    bool key_can_arrive() const;

    // The controller.
    void byte_from_keyboard(uint8_t code); // a scan code arrives
    void load_next();                      // the controller takes its next queued byte
    uint8_t read_status() const { return output_full_ ? 0x1D : 0x1C; }
    uint8_t read_data();
    bool output_full() const { return output_full_; }
    bool input_waiting() const { return output_full_ || !queue_.empty(); }

    // The BIOS INT 09 work on one scan code.
    void bios_handle(uint8_t code);

    // The BIOS buffer: 16 words, one always free, as a real BIOS.
    bool buffer_empty() const { return head_ == tail_; }
    uint16_t buffer_peek() const { return buffer_[head_]; }
    uint16_t buffer_take();
    bool buffer_put(uint16_t word);
    void buffer_clear() { head_ = tail_; }
    uint8_t keys_waiting() const { return static_cast<uint8_t>((tail_ - head_) & 15); }
    uint32_t keys_dropped() const { return dropped_; }

    bool break_flag() const { return break_flag_; }
    bool shift() const { return (shift_flags_ & (right_shift_held | left_shift_held)) != 0; }
    bool ctrl() const { return (shift_flags_ & ctrl_held) != 0; }
    bool alt() const { return (shift_flags_ & alt_held) != 0; }

    // The BIOS data area's bytes of the keyboard, as the BIOS keeps them: the modifier keys
    // held down (0040:0017 bits 0-3, 0040:0018 bits 0-3, 0040:0096 bits 2-3). False for an
    // offset that this BIOS does not model.
    bool data_read(uint16_t offset, uint8_t& value) const;
    bool data_write(uint16_t offset, uint8_t value);
    static const uint16_t shift_flags_offset = 0x17;
    static const uint16_t shift_flags_2_offset = 0x18;
    static const uint16_t mode_flags_offset = 0x96;
    static const uint8_t right_shift_held = 0x01, left_shift_held = 0x02, ctrl_held = 0x04,
                         alt_held = 0x08;                               // 0040:0017
    static const uint8_t left_ctrl_held = 0x01, left_alt_held = 0x02;   // 0040:0018
    static const uint8_t right_ctrl_held = 0x04, right_alt_held = 0x08; // 0040:0096

    // ASCII to a set-1 make code and whether shift is needed; false if none.
    static bool scan_for(char c, uint8_t& scan, bool& shifted);

    void on_event(const Event& event) override; // a scan code arrives, or the next is taken

  private:
    Machine& machine_;
    std::deque<uint8_t> queue_;
    bool output_full_ = false;
    uint8_t data_ = 0;

    uint16_t buffer_[16] = {};
    uint8_t head_ = 0;
    uint8_t tail_ = 0;
    uint32_t dropped_ = 0;
    // Ctrl and Alt are held when the left or the right key is (bits 2, 3 of 0040:0017).
    void modifier(uint8_t& flags, uint8_t side_bit, bool down);
    void update_ctrl_alt();
    uint8_t shift_flags_ = 0;   // 0040:0017
    uint8_t shift_flags_2_ = 0; // 0040:0018
    uint8_t mode_flags_ = 0;    // 0040:0096
    bool extended_ = false;
    uint8_t pause_skip_ = 0;
    bool break_flag_ = false;
};

} // namespace vpc
