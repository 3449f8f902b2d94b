/*
 * Writes the run as one JSON document from three sources: the host's details, the program's state
 * at its end, and the story seen on the line. The payload's sizes and checksums are computed
 * afresh from the carried images. Success is claimed only when the program's status, the exit code
 * and the line all agree. The closing message is built here too and shared with the timeline.
 */
#include "front/run_report.h"

#include <cstdio>

#include "front/identification.h"
#include "front/json_writer.h"
#include "payload/payload.h"
#include "status/status_messages.h"

namespace front {

namespace {

// The report reader accepts exactly this number, so raising it means changing the reader as well.
const int report_format_version = 1;
const uint8_t verdict_good = 20;

// The program's own CRC-16 (reflected 0x1021, from 0xFFFF, nothing folded in at the end).
uint16_t crc16(uint16_t crc, uint8_t byte) {
    crc ^= byte;
    // Works from the low bit up, so the polynomial is 0x1021 with its bits reversed, 0x8408. From
    // 0xFFFF, a byte of 0xFF leaves 0xFF00 after the exclusive or; eight plain shifts then give
    // 0x00FF.
    for (int bit = 0; bit < 8; bit++) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
    return crc;
}

// Pads to four digits, so 0x1A becomes 0x001A and CRCs line up; a larger value would simply print
// longer.
std::string hex4(uint32_t value) {
    char text[16];
    snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

void write_payload(JsonWriter& w) {
    uint16_t loader_crc = 0xFFFF;
    for (uint16_t i = 0; i < loader_image_length; i++)
        loader_crc = crc16(loader_crc, LoaderImage[i]);
    // Set once, outside the loop over pieces: the CRC runs on from one piece to the next, covering
    // the code as a single stream.
    uint16_t code_crc = 0xFFFF;
    uint32_t code_bytes = 0;
    for (uint16_t p = 0; p < image_piece_count; p++) {
        for (uint16_t i = 0; i < CodeImage[p].length; i++)
            code_crc = crc16(code_crc, payload_byte(CodeImage[p].start, i));
        code_bytes += CodeImage[p].length;
    }
    w.key("payload").begin_object();
    w.key("loader").begin_object();
    w.key("bytes").unsigned_number(loader_image_length);
    w.key("crc").string(hex4(loader_crc));
    w.end_object();
    w.key("code").begin_object();
    w.key("bytes").unsigned_number(code_bytes);
    w.key("crc").string(hex4(code_crc));
    // Put beside the computed CRC for the reader to compare; a difference is not judged here.
    w.key("expected_crc").string(hex4(expected_crc));
    w.end_object();
    w.end_object();
}

void write_settings(JsonWriter& w, const ProgramEnd& end) {
    w.key("settings").begin_object();
    w.key("com_port").unsigned_number(end.com_port);
    char base[16];
    snprintf(base, sizeof base, "0x%X", end.base_address);
    w.key("base_address").string(base);
    w.key("irq").unsigned_number(end.irq);
    w.key("bit_rate").unsigned_number(end.bit_rate);
    w.end_object();
}

// A negative value marks a byte that never came and becomes null, which keeps it apart from a
// received 0.
void byte_or_null(JsonWriter& w, const char* name, int byte) {
    w.key(name);
    if (byte < 0)
        w.null();
    else
        w.number(byte);
}

void byte_list(JsonWriter& w, const char* name, const std::vector<uint8_t>& bytes) {
    w.key(name).begin_array(true);
    for (uint8_t b : bytes) w.number(b);
    w.end_array();
}

void text_list(JsonWriter& w, const char* name, const std::vector<std::string>& texts) {
    w.key(name).begin_array();
    for (const std::string& t : texts) w.string(t);
    w.end_array();
}

const char* answer_name(host::IdentAnswer answer) {
    switch (answer) {
    case host::IdentAnswer::phase_command:
        return "phase_command";
    case host::IdentAnswer::refusal:
        return "refusal";
    case host::IdentAnswer::none:
        // Leaves the switch for the return below, which also serves a value outside the
        // enumeration.
        break;
    }
    return "none";
}

// The first handshake's identification, judged by the program's tables.
void write_identification(JsonWriter& w, const host::LineStory* story) {
    // The key is already written at this point, so every path from here must write exactly one
    // value, null included.
    w.key("identification");
    const host::PhaseStory* first = nullptr;
    if (story)
        for (const host::PhaseStory& p : story->phases)
            if (p.kind == host::PhaseKind::handshake) {
                first = &p;
                break;
            }
    // Without an answer to the probe there was no identification to judge, even if a handshake was
    // begun.
    if (!first || first->probe_answer < 0) {
        w.null();
        return;
    }
    IdentJudgement j = judge_identification(first->ident, first->ident_count);
    w.begin_object();
    w.key("bytes_received").unsigned_number(first->ident_count);
    static const char* const names[4] = {"country", "platform", "reserved", "spare"};
    // All four names are written whatever arrived. With an ident_count of 2, country and platform
    // get their bytes, reserved and spare get null.
    for (int i = 0; i < 4; i++)
        byte_or_null(w, names[i], i < first->ident_count ? first->ident[i] : -1);
    w.key("platform_accepted").boolean(j.platform_accepted);
    w.key("country_accepted").boolean(j.country_accepted);
    // Status 14 is the judgement's mark for a modem that fits; other values are written as they
    // are in the next field.
    w.key("fits").boolean(j.status == 14);
    w.key("status").number(j.status);
    w.key("failed_test");
    if (j.failed_test.empty())
        w.null();
    else
        w.string(j.failed_test);
    w.key("answer").string(answer_name(first->answer));
    w.end_object();
}

// The fields common to all phases come first, then those of the phase's kind. The report reader
// looks fields up by these names, so renaming one here breaks it there.
void write_phase(JsonWriter& w, const host::PhaseStory& p) {
    w.begin_object();
    w.key("kind").string(host::phase_kind_name(p.kind));
    w.key("number").number(p.number);
    w.key("start_s").seconds(p.start_ns);
    w.key("end_s").seconds(p.end_ns);
    w.key("ended").boolean(p.ended);
    w.key("bit_rate").unsigned_number(p.bit_rate);
    w.key("bytes_sent").unsigned_number(p.bytes_sent);
    w.key("bytes_received").unsigned_number(p.bytes_received);
    w.key("bytes_sent_after_end").unsigned_number(p.bytes_sent_after_end);
    w.key("xoff").unsigned_number(p.xoff);
    w.key("xon").unsigned_number(p.xon);
    byte_list(w, "status_bytes", p.status_bytes);
    w.key("status_times_s").begin_array(true);
    for (uint64_t t : p.status_times_ns) w.seconds(t);
    w.end_array();
    byte_or_null(w, "verdict", p.verdict);
    switch (p.kind) {
    case host::PhaseKind::handshake: {
        w.key("wake_bytes").unsigned_number(p.wake_bytes);
        byte_or_null(w, "wake_reply", p.wake_reply);
        w.key("skipped_before_wake_reply").unsigned_number(p.skipped_before_wake_reply);
        byte_or_null(w, "probe_answer", p.probe_answer);
        // Only the first ident_count entries were received; the rest of the array must not appear
        // as data.
        std::vector<uint8_t> ident(p.ident, p.ident + p.ident_count);
        byte_list(w, "identification_bytes", ident);
        w.key("answer").string(answer_name(p.answer));
        // The phase code and guard have meaning only when the answer was a phase command.
        // Otherwise both are null, so that unused values are not taken for received ones.
        bool command = p.answer == host::IdentAnswer::phase_command;
        byte_or_null(w, "phase_code", command ? p.phase_code : -1);
        w.key("phase_guard");
        if (command)
            w.string(hex4(p.phase_guard));
        else
            w.null();
        break;
    }
    // Both images are sent the same way, so the two kinds share their progress and flow fields.
    case host::PhaseKind::loader:
    case host::PhaseKind::code:
        w.key("image_bytes").unsigned_number(p.image_bytes);
        w.key("progress").begin_array();
        for (const host::ProgressPoint& point : p.progress) {
            w.begin_object(true);
            w.key("t_s").seconds(point.time_ns);
            w.key("bytes").unsigned_number(point.bytes);
            w.end_object();
        }
        w.end_array();
        w.key("flow").begin_array();
        for (const host::FlowEvent& e : p.flow) {
            w.begin_object(true);
            w.key("t_s").seconds(e.time_ns);
            // The reader compares with the exact spelling XOFF.
            w.key("byte").string(e.xoff ? "XOFF" : "XON");
            w.end_object();
        }
        w.end_array();
        w.key("flow_dropped").unsigned_number(p.flow_dropped);
        break;
    case host::PhaseKind::configuration:
        text_list(w, "lines", p.lines);
        text_list(w, "replies", p.replies);
        w.key("texts_dropped").unsigned_number(p.lines_dropped);
        w.key("unended_line").string(p.unended_line);
        break;
    }
    w.end_object();
}

// Both images sent whole, each answered by a 20 after its last byte, as the line saw it.
bool line_shows_success(const host::LineStory* story) {
    // No story means no evidence from the line, which counts as no success.
    if (!story) return false;
    bool loader = false, code = false;
    for (const host::PhaseStory& p : story->phases) {
        // The last condition is needed because a phase with no image size and nothing sent would
        // pass the comparison as 0 == 0.
        bool good = p.verdict == verdict_good && p.bytes_sent == p.image_bytes && p.image_bytes;
        // Assigned anew for each phase, so the last one of a kind decides: a good loader phase
        // followed by a failed one gives false.
        if (p.kind == host::PhaseKind::loader) loader = good;
        if (p.kind == host::PhaseKind::code) code = good;
    }
    return loader && code;
}

} // namespace

std::string final_message(const ProgramEnd& end) {
    // Stays negative unless the lookup supplies a value for the text, which is how the two cases
    // below are told apart.
    int16_t argument = -1;
    const char* text = status_message_text(end.status, argument);
    std::string message;
    if (argument < 0) {
        // Copied without formatting, so a percent sign in a text that takes no argument is left
        // alone.
        message = text;
    } else {
        char formatted[160];
        // Cuts a long message to 159 characters and the closing zero instead of overrunning the
        // buffer.
        snprintf(formatted, sizeof formatted, text, static_cast<int>(argument));
        message = formatted;
    }
    while (!message.empty() && message.back() == '\n') message.pop_back();
    // The line ends that the text carries for the screen have been removed by now, as neither a
    // JSON value nor a caption needs them.
    return message;
}

// Takes the exit code apart from the result, since the host's code may differ from the one the
// program returned; both are written under final. A null story still gives a complete document,
// with a null identification and an empty list of phases.
std::string report_document(const ReportHost& host, const RunResult& result,
                            const host::LineStory* story, int exit_code) {
    JsonWriter w;
    w.begin_object();
    w.key("format").string("zep-run-report");
    w.key("format_version").number(report_format_version);
    w.key("program").begin_object();
    w.key("name").string(host.program);
    w.key("version").string(ZEP_VERSION);
    w.end_object();
    w.key("mode").string(host.identify_only ? "identify" : "download");
    w.key("arguments").begin_array(true);
    for (const std::string& argument : host.arguments) w.string(argument);
    w.end_array();
    write_payload(w);
    w.key("device").string(host.device);
    w.key("clock").string(host.virtual_clock ? "virtual" : "real");
    write_settings(w, result.program_end);
    w.key("started").string(host.started_utc);
    w.key("ended").string(host.ended_utc);
    // The machine's own clock, not the difference between the two times above.
    w.key("run_s").seconds(result.virtual_ns);
    write_identification(w, story);
    w.key("phases").begin_array();
    if (story)
        for (const host::PhaseStory& p : story->phases) write_phase(w, p);
    w.end_array();
    w.key("final").begin_object();
    w.key("status").number(result.program_end.status);
    w.key("message").string(final_message(result.program_end));
    w.key("program_exit_code").number(result.exit_code);
    w.key("exit_code").number(exit_code);
    // An identify run is never a download, even with exit code 0. For the rest, status 20 alone is
    // not enough: the line must also have shown both images sent whole and accepted.
    w.key("download_succeeded")
        .boolean(!host.identify_only && exit_code == 0 && result.program_end.status == 20 &&
                 line_shows_success(story));
    w.key("ended_by");
    if (host.ended_by.empty())
        w.null();
    else
        w.string(host.ended_by);
    w.end_object();
    w.key("problems").begin_object();
    text_list(w, "clean_up", result.clean_up.failures);
    // A result without a machine gets an empty list, so the key is present either way.
    text_list(w, "machine", result.machine ? result.machine->faults() : std::vector<std::string>{});
    w.end_object();
    w.end_object();
    return w.text();
}

} // namespace front
