/*
 * Turns a parsed JSON report back into the story, end status and times that a picture is drawn
 * from. The format is checked first, then the fields are converted one phase at a time, undoing
 * the units and spellings that the report writer used.
 */
#include "front/report_reader.h"

#include <cmath>

namespace front {

namespace {

// Rounds instead of truncating, as a decimal fraction times 1e9 can land just below the whole
// nanosecond: 1.5 gives 1500000000. Zero and negative values give 0.
uint64_t ns(const JsonValue& seconds) {
    return seconds.number > 0 ? static_cast<uint64_t>(std::llround(seconds.number * 1e9)) : 0;
}

template <typename T> T whole(const JsonValue& v) {
    return v.number > 0 ? static_cast<T>(std::llround(v.number)) : T(0);
}

// An unknown name also returns handshake, merely to return something, so the caller must look at
// known before using the kind.
host::PhaseKind kind_of(const std::string& name, bool& known) {
    known = true;
    if (name == "loader") return host::PhaseKind::loader;
    if (name == "code") return host::PhaseKind::code;
    if (name == "configuration") return host::PhaseKind::configuration;
    known = name == "handshake";
    return host::PhaseKind::handshake;
}

} // namespace

bool read_report(const JsonValue& d, ReadReport& r, std::string& error) {
    if (d["format"].text != "zep-run-report" || d["format_version"].number != 1) {
        error = "not a ZEP run report of format version 1";
        return false;
    }
    r.program = d["program"]["name"].text;
    r.run_ns = ns(d["run_s"]);
    const JsonValue& final = d["final"];
    r.end.status = static_cast<int16_t>(final["status"].number);
    r.exit_code = static_cast<int>(final["exit_code"].number);
    // The message already holds an unexpected byte; the picture shows the message as given.
    for (const JsonValue& p : d["phases"].items) {
        host::PhaseStory phase;
        bool known = false;
        phase.kind = kind_of(p["kind"].text, known);
        if (!known) {
            // The phases read so far are already in r, so a caller must not use r after false.
            error = "a phase of no kind known: '" + p["kind"].text + "'";
            return false;
        }
        phase.number = whole<int>(p["number"]);
        phase.start_ns = ns(p["start_s"]);
        phase.end_ns = ns(p["end_s"]);
        phase.ended = p["ended"].boolean;
        phase.bit_rate = whole<uint32_t>(p["bit_rate"]);
        phase.bytes_sent = whole<uint64_t>(p["bytes_sent"]);
        phase.image_bytes = whole<uint32_t>(p["image_bytes"]);
        phase.xoff = whole<uint32_t>(p["xoff"]);
        phase.xon = whole<uint32_t>(p["xon"]);
        // The writer puts null for a verdict that never came. It is read back as -1, which whole
        // could not produce, as it never goes below 0.
        phase.verdict = p["verdict"].is(JsonValue::Type::number) ? whole<int>(p["verdict"]) : -1;
        for (const JsonValue& b : p["status_bytes"].items)
            phase.status_bytes.push_back(whole<uint8_t>(b));
        for (const JsonValue& t : p["status_times_s"].items) phase.status_times_ns.push_back(ns(t));
        for (const JsonValue& q : p["progress"].items)
            phase.progress.push_back(
                host::ProgressPoint{ns(q["t_s"]), whole<uint32_t>(q["bytes"])});
        // XON is not checked for by name: whatever is not XOFF counts as XON.
        for (const JsonValue& e : p["flow"].items)
            phase.flow.push_back(host::FlowEvent{ns(e["t_s"]), e["byte"].text == "XOFF"});
        r.story.phases.push_back(phase);
    }
    return true;
}

} // namespace front
