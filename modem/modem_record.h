#pragma once
#include <stdint.h>
#include <string>
#include <vector>

#include "modem/flash_image.h"

namespace modem {

// Steps the modem went through, in order, for tests and traces.
enum class Milestone : uint8_t {
    wake_heard,        // the wake sequence arrived; run_rate is set
    wake_answered,     // wake reply sent
    probe_answered,    // probe answer sent
    ident_sent,        // identification sent (as many bytes as it sent)
    refused,           // the program sent the refusal byte
    bad_phase_command, // a phase command with the wrong code or guard
    phase_accepted,    // phase command accepted
    erase_started,     // status 21 sent
    erase_done,        // the second erase status sent
    payload_started,   // the erase ended with 22: payload characters from here on
    payload_complete,  // end-of-file record received
    payload_aborted,   // an error status ended the payload
    verdict_sent,
    reset_started,
    loader_running, // the loader took over after a reset
    config_mode,    // the modem code took over: commands from here on
    restarted,      // its power failed for a moment: the resident firmware starts afresh
};

struct MilestoneEvent {
    Milestone milestone;
    uint8_t phase; // 1 resident firmware, 2 loader, 3 modem code
    uint64_t time_ns;
};

struct SentByte {
    uint64_t start_ns; // when the character begins on the line
    uint64_t end_ns;   // when its stop bit is over
    uint8_t byte;
    uint32_t bit_rate;
};

struct PhaseCommand {
    uint8_t code;
    uint16_t guard;
    bool accepted;
};

// One payload as the modem took it.
struct PayloadRecord {
    std::vector<uint8_t> raw; // the stream it took, up to the end-of-file record
    FlashImage image;
    uint16_t crc = 0xFFFF; // of `raw`
    bool complete = false; // end-of-file record seen
    uint32_t records = 0;
    uint32_t data_records = 0;
    uint32_t segment_records = 0;
    uint32_t start_records = 0;
    uint16_t start_segment = 0;
    uint16_t start_offset = 0;
    uint32_t chars_received = 0;  // every payload character the line delivered
    uint32_t chars_after_end = 0; // characters after the end-of-file record or an abort
    uint32_t overflowed = 0;      // characters lost to a full buffer
    uint32_t max_fill = 0;        // highest buffer fill seen
    int error_status = -1;        // status that ended the payload early, or -1
    int verdict = -1;             // verdict byte sent, or -1
};

struct ModemRecord {
    // What is kept of the two lists that grow with the configuration file, so
    // that a huge file costs time, not memory.
    static const size_t sent_kept = 1u << 18;
    static const size_t config_lines_kept = 1u << 14;

    uint32_t run_rate = 0; // rate of the last wake sequence heard
    PayloadRecord loader;
    PayloadRecord code;
    std::vector<SentByte> sent; // the first sent_kept bytes sent
    uint64_t sent_total = 0;
    std::vector<uint8_t> statuses; // erase statuses, error statuses and verdicts, in order
    std::vector<PhaseCommand> phase_commands;
    std::vector<std::string> config_lines; // commands received, without the carriage return
    uint64_t config_lines_total = 0;       // config_lines keeps the first config_lines_kept
    std::vector<MilestoneEvent> milestones;
    uint32_t xoff_sent = 0;
    uint32_t xon_sent = 0;
    uint32_t chars_lost_in_reset = 0;
    uint32_t restarts = 0;      // times it started afresh mid-run
    uint32_t chars_garbled = 0; // arrived at a rate the modem was not listening at
    uint32_t chars_ignored = 0; // arrived where the modem expects nothing

    bool reached(Milestone m, uint8_t phase) const {
        for (const MilestoneEvent& e : milestones)
            if (e.milestone == m && e.phase == phase) return true;
        return false;
    }
};

} // namespace modem
