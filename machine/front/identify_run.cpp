/*
 * Turns the handshake recorded in a run's line story into readable text and settles the exit code
 * of an identification run. The text stops early when the wake or the probe got no proper answer;
 * otherwise it has one row for each byte that came and then a verdict. finish_identification()
 * prints that text, makes sure it was written, and then looks in the same handshake for a phase
 * command.
 */
#include "front/identify_run.h"

#include <cstdio>

#include "front/identification.h"
#include "host/exit_codes.h"
#include "host/standard_output.h"
#include "status/run_state.h"

namespace front {

namespace {

// The result points into the story, so it is valid only as long as the story is. It is null both
// when there is no story and when no handshake was reached.
const host::PhaseStory* first_handshake(const host::LineStory* story) {
    if (story)
        for (const host::PhaseStory& p : story->phases)
            if (p.kind == host::PhaseKind::handshake) return &p;
    return nullptr;
}

std::string byte_row(const char* name, uint8_t byte, const std::string& said) {
    char row[160];
    snprintf(row, sizeof row, "  %-9s %3u  0x%02X  %s\n", name, byte, byte, said.c_str());
    return row;
}

} // namespace

std::string identification_text(const host::LineStory* story, const ProgramEnd& end) {
    const host::PhaseStory* h = first_handshake(story);
    std::string text = "\nIdentification:\n";
    // A negative wake_reply or probe_answer stands for no byte received, which keeps a received
    // 0x00 distinct from silence.
    if (!h || h->wake_reply < 0) return text + "  no wake reply: the modem did not answer\n";
    if (h->probe_answer < 0) return text + "  the probe was not answered\n";
    if (h->probe_answer != 0x51) {
        char said[80];
        snprintf(said, sizeof said, "  the probe was answered with 0x%02X, not 0x51\n",
                 h->probe_answer);
        return text + said;
    }
    IdentJudgement j = judge_identification(h->ident, h->ident_count);
    const uint8_t* b = h->ident;
    if (h->ident_count > 0)
        text += byte_row("country", b[0],
                         j.country_accepted
                             ? "accepted (ZEP fits " + accepted_country_list() + ")"
                             : "not accepted (ZEP fits " + accepted_country_list() + ")");
    if (h->ident_count > 1)
        text += byte_row("platform", b[1],
                         j.platform_accepted
                             ? "accepted (ZEP fits " + accepted_platform_list() + ")"
                             : "not accepted (ZEP fits " + accepted_platform_list() + ")");
    if (h->ident_count > 2)
        text += byte_row("reserved", b[2], b[2] == 0 ? "0, as it must be" : "must be 0");
    if (h->ident_count > 3) text += byte_row("spare", b[3], "not examined");
    // Both the program's own end and the judgement of the bytes must say it fits. If the bytes
    // pass but the program ended otherwise, failed_test is empty and the verdict is given without
    // a reason.
    bool fits = end.status == status_handshake_complete && j.status == status_handshake_complete;
    if (fits)
        text += "This modem fits.";
    else if (!j.failed_test.empty())
        text += "This modem does not fit: " + j.failed_test + ".";
    else
        text += "This modem does not fit.";
    text += h->answer == host::IdentAnswer::refusal
                ? " Nothing was written: ZEP answered 0x00, so the modem was not told to erase.\n"
                : "\n";
    return text;
}

int finish_identification(const std::string& program, const RunResult& result,
                          const host::LineStory* story, int exit_code) {
    // A run that never started has no identification to show, so its code passes through.
    if (!result.error.empty()) return exit_code;
    fputs(identification_text(story, result.program_end).c_str(), stdout);
    std::string lost;
    if (!host::standard_output_ok(lost)) {
        fprintf(stderr, "%s: standard output could not be written: %s\n", program.c_str(),
                lost.c_str());
        // Lost output is reported ahead of the phase command check below, since the text was this
        // run's result.
        return host::exit_output_failed;
    }
    const host::PhaseStory* h = first_handshake(story);
    if (h && h->answer == host::IdentAnswer::phase_command) {
        fprintf(stderr, "%s: --identify: a phase command went to the modem\n", program.c_str());
        return host::exit_clean_up_failed;
    }
    // Success of the handshake is status 14 inside the program but must be 0 for a calling script;
    // other codes pass unchanged.
    return exit_code == status_handshake_complete ? 0 : exit_code;
}

} // namespace front
