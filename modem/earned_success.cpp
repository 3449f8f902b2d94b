/*
 * Judges from the modem's record whether a run deserves its success. For each of the two phases,
 * judge_success finds the payload's last end, looks for a 20 begun after it, then compares the
 * bytes held with the expected image. A failing the options cannot explain returns unearned at
 * once; one they can explain is kept as a lie while the loop goes on.
 */
#include "modem/earned_success.h"

#include "modem/expected_images.h"
#include "modem/line_faults.h"

namespace modem {

namespace {

const uint64_t never = UINT64_MAX;

// The last time the modem took the end of a payload in the phase, or never.
uint64_t last_milestone(const ModemRecord& modem, Milestone milestone, uint8_t phase,
                        uint64_t after_ns = 0) {
    // Later entries overwrite earlier ones, so a payload taken twice is judged by its last
    // completion.
    uint64_t at = never;
    for (const MilestoneEvent& e : modem.milestones)
        if (e.milestone == milestone && e.phase == phase && e.time_ns >= after_ns) at = e.time_ns;
    return at;
}

// Only action and phase are compared, so a delay in either direction counts.
bool line_delays_in_phase(const ModemOptions& options, uint8_t phase) {
    for (const Fault& fault : options.faults) {
        LineFault on_line;
        if (line_fault_of(fault, on_line) && on_line.action == LineAction::delay &&
            on_line.phase == phase)
            return true;
    }
    return false;
}

const char* image_name(uint8_t phase) {
    return phase == 1 ? "the loader" : "the modem code";
}

} // namespace

bool sent_20_between(const std::vector<SentByte>& sent, uint64_t from_ns, uint64_t to_ns) {
    for (const SentByte& s : sent)
        if (s.byte == 20 && s.start_ns >= from_ns && s.start_ns < to_ns) return true;
    return false;
}

SuccessJudgement judge_success(const ModemRecord& modem, const ModemOptions& options) {
    SuccessJudgement lie{Success::earned, ""};
    for (uint8_t phase = 1; phase <= 2; phase++) {
        const PayloadRecord& payload = phase == 1 ? modem.loader : modem.code;
        const std::string name = image_name(phase);
        // The loader's window closes at the next payload's start, which keeps the second phase's
        // 20 from passing as the loader's.
        const uint64_t end = last_milestone(modem, Milestone::payload_complete, phase);
        // The loader's answer comes before the modem code's payload begins.
        const uint64_t next =
            phase == 1 ? last_milestone(modem, Milestone::payload_started, 2, end) : never;
        std::string timing;
        if (end == never)
            timing = "the modem never had the end of " + name;
        else if (!sent_20_between(modem.sent, end, next))
            timing = "the modem sent no 20 after it had the last byte of " + name;
        // An excused timing skips the image comparison for this phase.
        if (!timing.empty()) {
            if (!line_delays_in_phase(options, phase)) return {Success::unearned, timing};
            lie = {Success::lie, timing + " (the line held characters back)"};
            continue;
        }
        if (!is_expected_image(phase, payload.raw) || payload.verdict != 20) {
            const std::string what =
                "the modem does not hold " + name + " byte for byte with its verdict 20";
            if (!verdict_may_lie(options)) return {Success::unearned, what};
            lie = {Success::lie, what + " (a modem that may lie)"};
        }
    }
    // Still earned if neither phase needed an excuse; if both did, the reason given is phase 2's.
    return lie;
}

} // namespace modem
