/*
 * Carries scan codes from clock events through a one-byte controller latch into the BIOS's ring of
 * key words. An arriving code joins a queue; load_next moves the oldest into the latch and raises
 * IRQ 1, and read_data frees the latch and schedules the next load. bios_handle turns each code
 * into a modifier change, a break or a key word. It remembers the E0 and E1 prefixes between
 * calls, so it must be given the codes in order of arrival.
 */
#include "vpc/keyboard.h"

#include "vpc/machine.h"

namespace vpc {

namespace {

const uint8_t scan_ctrl = 0x1D, scan_left_shift = 0x2A, scan_right_shift = 0x36, scan_alt = 0x38;
// F1's make code, and the BIOS's scan codes for F1 with Shift, Ctrl and Alt.
const uint8_t scan_f1 = 0x3B, scan_shift_f1 = 0x54, scan_ctrl_f1 = 0x5E, scan_alt_f1 = 0x68;
const uint8_t scan_scroll_lock = 0x46;       // also the code of Pause/Break with Ctrl (after E0)
const uint64_t controller_delay_ns = 500000; // the next byte of a burst follows later

// Set-1 make codes 0x00-0x39: the character without and with shift.
const char plain[] = "\0\x1b"
                     "1234567890-=\b\t"
                     "qwertyuiop[]\r\0"
                     "asdfghjkl;'`\0\\"
                     "zxcvbnm,./\0*\0 ";
const char shifted[] = "\0\x1b"
                       "!@#$%^&*()_+\b\t"
                       "QWERTYUIOP{}\r\0"
                       "ASDFGHJKL:\"~\0|"
                       "ZXCVBNM<>?\0*\0 ";
const uint8_t table_size = 0x3A;

} // namespace

// Codes are tried upward, so a character found on two keys gives the lower code: '*' gives 0x09
// with shift, not 0x37 without.
bool Keyboard::scan_for(char c, uint8_t& scan, bool& with_shift) {
    if (c == '\n') c = '\r';
    for (uint8_t code = 1; code < table_size; code++) {
        if (plain[code] == c && c != 0) {
            scan = code;
            with_shift = false;
            return true;
        }
        if (shifted[code] == c && c != 0) {
            scan = code;
            with_shift = true;
            return true;
        }
    }
    return false;
}

Keyboard::Keyboard(Machine& machine) : machine_(machine) {
    machine.clock().set_target(EventKind::keyboard_byte, this);
    machine.clock().set_target(EventKind::keyboard_load, this);
}

// Code i is due at at_ns + i * gap_ns. With a gap of 0 all share one time, and the order of
// posting keeps them in sequence.
void Keyboard::scan_codes(uint64_t at_ns, const std::vector<uint8_t>& codes, uint64_t gap_ns) {
    for (size_t i = 0; i < codes.size(); i++)
        machine_.clock().post(at_ns + i * gap_ns, EventKind::keyboard_byte, 0, codes[i]);
}

void Keyboard::press_ctrl_break(uint64_t at_ns) {
    // Ctrl down, Break down and up (each after E0), Ctrl up. Ctrl has to be held when 0x46 comes,
    // or bios_handle ignores it.
    scan_codes(at_ns, {0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0x9D});
}

bool Keyboard::key_can_arrive() const {
    const Clock& clock = machine_.clock();
    // A callback counts too, since what it runs may send keys.
    return input_waiting() || clock.callback_waiting() ||
           clock.queued(EventKind::keyboard_byte) > 0 || clock.queued(EventKind::keyboard_load) > 0;
}

void Keyboard::on_event(const Event& event) {
    if (event.kind == EventKind::keyboard_byte)
        byte_from_keyboard(static_cast<uint8_t>(event.arg));
    else
        load_next();
}

void Keyboard::byte_from_keyboard(uint8_t code) {
    queue_.push_back(code);
    if (!output_full_) load_next();
}

void Keyboard::load_next() {
    // A load event may find the latch already filled by a byte that arrived meanwhile, or the
    // queue drained. Returning here keeps an unread byte from being overwritten.
    if (output_full_ || queue_.empty()) return;
    data_ = queue_.front();
    queue_.pop_front();
    output_full_ = true;
    machine_.board().pic().raise(1);
}

uint8_t Keyboard::read_data() {
    // Only the first read of a byte frees the latch and schedules a load; reading again before the
    // next load returns the same byte and schedules nothing.
    if (output_full_) {
        output_full_ = false;
        if (!queue_.empty())
            machine_.clock().post(machine_.clock().now_ns() + controller_delay_ns,
                                  EventKind::keyboard_load, 0, 0);
    }
    return data_;
}

// The caller must check buffer_empty() first: taking from an empty ring moves the head past the
// tail, and keys_waiting() would then give 15.
uint16_t Keyboard::buffer_take() {
    uint16_t word = buffer_[head_];
    head_ = static_cast<uint8_t>((head_ + 1) & 15);
    return word;
}

bool Keyboard::buffer_put(uint16_t word) {
    uint8_t next = static_cast<uint8_t>((tail_ + 1) & 15);
    // Filling the last slot would make the tail equal the head, which means empty. With head 0 and
    // tail 15, next is 0 and the word is dropped, so 15 keys fit.
    if (next == head_) {
        dropped_++; // a real BIOS beeps here
        return false;
    }
    buffer_[tail_] = word;
    tail_ = next;
    return true;
}

void Keyboard::modifier(uint8_t& flags, uint8_t side_bit, bool down) {
    flags = static_cast<uint8_t>(down ? flags | side_bit : flags & ~side_bit);
    update_ctrl_alt();
}

// Rebuilds the combined bits from the side bits, so releasing one Ctrl while the other is down
// leaves ctrl_held set. A program's write to the combined bits alone lasts only until the next
// modifier key.
void Keyboard::update_ctrl_alt() {
    const bool ctrl_down = (shift_flags_2_ & left_ctrl_held) || (mode_flags_ & right_ctrl_held);
    const bool alt_down = (shift_flags_2_ & left_alt_held) || (mode_flags_ & right_alt_held);
    shift_flags_ = static_cast<uint8_t>((shift_flags_ & ~(ctrl_held | alt_held)) |
                                        (ctrl_down ? ctrl_held : 0) | (alt_down ? alt_held : 0));
}

bool Keyboard::data_read(uint16_t offset, uint8_t& value) const {
    switch (offset) {
    case shift_flags_offset:
        value = shift_flags_;
        return true;
    case shift_flags_2_offset:
        value = shift_flags_2_;
        return true;
    case mode_flags_offset:
        value = mode_flags_;
        return true;
    default:
        return false;
    }
}

// As in a PC's memory: what the program writes is what the BIOS finds at the next key.
bool Keyboard::data_write(uint16_t offset, uint8_t value) {
    switch (offset) {
    case shift_flags_offset:
        shift_flags_ = value;
        return true;
    case shift_flags_2_offset:
        shift_flags_2_ = value;
        return true;
    case mode_flags_offset:
        mode_flags_ = value;
        return true;
    default:
        return false;
    }
}

void Keyboard::bios_handle(uint8_t code) {
    // This test comes before all others, so that the 1D and 9D inside the sequence do not change
    // Ctrl and the second E1 does not restart the count.
    if (pause_skip_ > 0) { // the rest of a Pause sequence (E1 1D 45 E1 9D C5)
        pause_skip_--;
        return;
    }
    if (code == 0xE1) {
        pause_skip_ = 5;
        return;
    }
    if (code == 0xE0) {
        extended_ = true;
        return;
    }
    bool was_extended = extended_;
    // The prefix applies to one code only, so it is cleared before any of the returns below.
    extended_ = false;
    bool release = (code & 0x80) != 0;
    uint8_t make = code & 0x7F;

    // The right Ctrl and Alt keys come after E0.
    if (make == scan_ctrl) {
        if (was_extended)
            modifier(mode_flags_, right_ctrl_held, !release);
        else
            modifier(shift_flags_2_, left_ctrl_held, !release);
        return;
    }
    if (make == scan_alt) {
        if (was_extended)
            modifier(mode_flags_, right_alt_held, !release);
        else
            modifier(shift_flags_2_, left_alt_held, !release);
        return;
    }
    if (make == scan_left_shift || make == scan_right_shift) {
        if (was_extended) return; // the keyboard's fake shifts around extended keys
        modifier(shift_flags_, make == scan_left_shift ? left_shift_held : right_shift_held,
                 !release);
        return;
    }
    // Modifiers needed their releases above; from here on only a press has an effect.
    if (release) return;
    if (make == scan_scroll_lock) {
        if (ctrl()) {
            // The order matters: when the break interrupt runs, earlier keys are gone, the buffer
            // holds just the zero word and the flag is set.
            buffer_clear();
            buffer_put(0x0000);
            break_flag_ = true;
            machine_.bios().break_interrupt();
        }
        return;
    }
    // Alt wins over Ctrl, and Ctrl over Shift. Shift-F3 (make 0x3D) gives 0x54 + 0x3D - 0x3B =
    // 0x56, stored as 0x5600 with a zero character byte.
    if (make >= scan_f1 && make < scan_f1 + 10) {
        // F1-F10 give only a scan code, another one with Shift, Ctrl or Alt.
        uint8_t word = alt()     ? scan_alt_f1
                       : ctrl()  ? scan_ctrl_f1
                       : shift() ? scan_shift_f1
                                 : scan_f1;
        buffer_put(static_cast<uint16_t>((word + make - scan_f1) << 8));
        return;
    }
    if (make >= table_size) {
        // Only 0x3A, Caps Lock, is left out here. Cursor up, 0x48, gives 0x4800.
        if (make >= 0x3B) buffer_put(static_cast<uint16_t>(make << 8)); // cursor keys and the rest
        return;
    }
    char c = shift() ? shifted[make] : plain[make];
    if (c == 0) return; // Alt, Caps Lock and the like: not tracked
    uint8_t ascii = static_cast<uint8_t>(c);
    // Ctrl with a letter gives 1 to 26 in either case: Ctrl-C is 0x63 - 0x61 + 1 = 3, stored as
    // 0x2E03. Ctrl-Enter gives a line feed, and other characters give no key with Ctrl.
    if (ctrl()) {
        if (ascii >= 'a' && ascii <= 'z')
            ascii = static_cast<uint8_t>(ascii - 'a' + 1);
        else if (ascii >= 'A' && ascii <= 'Z')
            ascii = static_cast<uint8_t>(ascii - 'A' + 1);
        else if (ascii == '\r')
            ascii = '\n';
        else
            return;
    }
    buffer_put(static_cast<uint16_t>((make << 8) | ascii));
}

} // namespace vpc
