#include "front/timeline_svg.h"

#include <algorithm>
#include <cstdio>

namespace front {

namespace {

const double height = 570;                  // the picture is 1,000 by 570
const double left = 70, right = 980;        // the time axis
const double top = 70, bottom = 430;        // the bytes axis
const double flow_top = 450, flow_row = 16; // XOFF row, then XON row
const double status_y = 510;

struct Scale {
    double end_s;
    double total_bytes;
    double x(double seconds) const { return left + (right - left) * seconds / end_s; }
    double y(double bytes) const { return bottom - (bottom - top) * bytes / total_bytes; }
};

// A moment in seconds to the microsecond, as the report gives it, so that a picture drawn
// from the report is the picture drawn from the run.
double at_s(uint64_t ns) {
    return static_cast<double>((ns + 500) / 1000) / 1e6;
}

std::string number(double value) {
    char text[32];
    snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Text for an attribute or an element, markup characters escaped; bytes past ASCII kept
// out, as the picture names only what the program and the line said in ASCII.
std::string escaped(const std::string& text) {
    std::string out;
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (ch == '<')
            out += "&lt;";
        else if (ch == '>')
            out += "&gt;";
        else if (ch == '&')
            out += "&amp;";
        else if (ch == '"')
            out += "&quot;";
        else if (c < 0x20 || c >= 0x7F)
            out += '?';
        else
            out += ch;
    }
    return out;
}

const char* band_colour(host::PhaseKind kind) {
    switch (kind) {
    case host::PhaseKind::handshake:
        return "#dde6f0";
    case host::PhaseKind::loader:
        return "#f3e7c9";
    case host::PhaseKind::code:
        return "#dcefd8";
    case host::PhaseKind::configuration:
        return "#ece0ef";
    }
    return "#eeeeee";
}

std::string phase_label(const host::PhaseStory& p) {
    std::string label = host::phase_kind_name(p.kind);
    if (p.kind == host::PhaseKind::handshake) label += " " + std::to_string(p.number);
    return label;
}

bool is_payload(const host::PhaseStory& p) {
    return p.kind == host::PhaseKind::loader || p.kind == host::PhaseKind::code;
}

// A status byte's mark; its number goes one row lower when the one before is too near.
void mark(std::string& svg, const char* cls, double x, uint8_t byte, bool good, int row) {
    svg += "<g class=\"" + std::string(cls) + "\" data-byte=\"" + std::to_string(byte) + "\">";
    svg += "<circle cx=\"" + number(x) + "\" cy=\"" + number(status_y) + "\" r=\"6\" fill=\"" +
           (good ? "#2e7d32" : "#c62828") + "\"/>";
    svg += "<text x=\"" + number(x) + "\" y=\"" + number(status_y + 20 + 13 * row) +
           "\" text-anchor=\"middle\">" + std::to_string(byte) + "</text></g>\n";
}

} // namespace

std::string timeline_svg(const host::LineStory& story, int status, const std::string& message,
                         uint64_t run_ns, int exit_code, const std::string& program) {
    Scale s{at_s(run_ns), 0};
    for (const host::PhaseStory& p : story.phases) {
        s.end_s = std::max(s.end_s, at_s(p.end_ns));
        if (is_payload(p)) s.total_bytes += p.image_bytes;
    }
    if (s.end_s <= 0) s.end_s = 1;
    if (s.total_bytes <= 0) s.total_bytes = 1;

    size_t text_start = message.find_first_not_of(' ');
    std::string title = program + ": status " + std::to_string(status) + ", " +
                        (text_start == std::string::npos ? "" : message.substr(text_start)) +
                        " (exit " + std::to_string(exit_code) + ")";
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"570\" "
           "viewBox=\"0 0 1000 570\" font-family=\"sans-serif\" font-size=\"13\">\n";
    svg += "<title>" + escaped(title) + "</title>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += "<text class=\"title\" x=\"" + number(left) + "\" y=\"30\" font-size=\"17\">" +
           escaped(title) + "</text>\n";

    // Phases as bands, each named in the first of two rows with room for the name, so
    // that the names of short phases side by side do not overprint (none when neither has).
    double row_free_x[2] = {0, 0};
    for (const host::PhaseStory& p : story.phases) {
        double x0 = s.x(at_s(p.start_ns)), x1 = std::max(s.x(at_s(p.end_ns)), x0 + 1);
        std::string label = phase_label(p);
        int label_row = x0 >= row_free_x[0] ? 0 : x0 >= row_free_x[1] ? 1 : -1;
        if (label_row >= 0) row_free_x[label_row] = x0 + 7.0 * label.size() + 4;
        svg += "<g class=\"phase\" data-kind=\"" + std::string(host::phase_kind_name(p.kind)) +
               "\"><rect x=\"" + number(x0) + "\" y=\"" + number(top) + "\" width=\"" +
               number(x1 - x0) + "\" height=\"" + number(status_y - top + 30) + "\" fill=\"" +
               band_colour(p.kind) + "\"/>";
        if (label_row >= 0)
            svg += "<text x=\"" + number(x0 + 3) + "\" y=\"" + number(top - 6 - 14 * label_row) +
                   "\" font-size=\"11\">" + escaped(label) + "</text>";
        svg += "</g>\n";
    }

    // Axes.
    svg += "<g class=\"axes\" stroke=\"#555\">";
    svg += "<line x1=\"" + number(left) + "\" y1=\"" + number(bottom) + "\" x2=\"" + number(right) +
           "\" y2=\"" + number(bottom) + "\"/>";
    svg += "<line x1=\"" + number(left) + "\" y1=\"" + number(top) + "\" x2=\"" + number(left) +
           "\" y2=\"" + number(bottom) + "\"/></g>\n";
    for (int i = 0; i <= 5; i++) {
        double t = s.end_s * i / 5;
        svg += "<text x=\"" + number(s.x(t)) + "\" y=\"" + number(height - 8) +
               "\" text-anchor=\"middle\">" + number(t) + " s</text>\n";
    }
    svg += "<text x=\"" + number(left - 8) + "\" y=\"" + number(top + 4) +
           "\" text-anchor=\"end\">" + std::to_string(static_cast<long>(s.total_bytes)) +
           "</text>\n";
    svg += "<text x=\"" + number(left - 8) + "\" y=\"" + number(bottom) +
           "\" text-anchor=\"end\">0</text>\n";
    svg += "<text x=\"" + number(left - 8) + "\" y=\"" + number(flow_top + 11) +
           "\" text-anchor=\"end\" font-size=\"11\">XOFF</text>\n";
    svg += "<text x=\"" + number(left - 8) + "\" y=\"" + number(flow_top + flow_row + 11) +
           "\" text-anchor=\"end\" font-size=\"11\">XON</text>\n";

    // Payload bytes sent, each phase from where the one before left off, and the most the
    // line could have carried from the phase's start.
    double base = 0;
    for (const host::PhaseStory& p : story.phases) {
        if (!is_payload(p)) continue;
        double start_s = at_s(p.start_ns), end_s = at_s(p.end_ns);
        std::string points = number(s.x(start_s)) + "," + number(s.y(base));
        for (const host::ProgressPoint& q : p.progress)
            points += " " + number(s.x(at_s(q.time_ns))) + "," + number(s.y(base + q.bytes));
        svg += "<polyline class=\"sent\" data-kind=\"" +
               std::string(host::phase_kind_name(p.kind)) + "\" points=\"" + points +
               "\" fill=\"none\" stroke=\"#1565c0\" stroke-width=\"2\"/>\n";
        if (p.bit_rate > 0) {
            double per_s = p.bit_rate / 10.0; // a character is ten bits on the line
            double limit_end_s = std::min(end_s, start_s + p.image_bytes / per_s);
            svg += "<line class=\"limit\" x1=\"" + number(s.x(start_s)) + "\" y1=\"" +
                   number(s.y(base)) + "\" x2=\"" + number(s.x(limit_end_s)) + "\" y2=\"" +
                   number(s.y(base + (limit_end_s - start_s) * per_s)) +
                   "\" stroke=\"#888\" stroke-dasharray=\"5,4\"/>\n";
        }
        for (const host::FlowEvent& e : p.flow) {
            double x = s.x(at_s(e.time_ns)), y = flow_top + (e.xoff ? 0 : flow_row);
            svg += std::string("<line class=\"") + (e.xoff ? "xoff" : "xon") + "\" x1=\"" +
                   number(x) + "\" y1=\"" + number(y) + "\" x2=\"" + number(x) + "\" y2=\"" +
                   number(y + 12) + "\" stroke=\"" + (e.xoff ? "#c62828" : "#2e7d32") + "\"/>\n";
        }
        base += p.image_bytes;
    }
    svg += "<text x=\"" + number(right) + "\" y=\"" + number(top + 16) +
           "\" text-anchor=\"end\" fill=\"#1565c0\">bytes sent</text>\n";
    svg += "<text x=\"" + number(right) + "\" y=\"" + number(top + 32) +
           "\" text-anchor=\"end\" fill=\"#888\">the line's limit (bit rate / 10)</text>\n";

    // The modem's status bytes where they came; a payload's last one is its verdict.
    double last_x = -100;
    int row = 0;
    for (const host::PhaseStory& p : story.phases)
        for (size_t i = 0; i < p.status_bytes.size(); i++) {
            uint8_t byte = p.status_bytes[i];
            uint64_t at = i < p.status_times_ns.size() ? p.status_times_ns[i] : p.end_ns;
            bool verdict = is_payload(p) && p.verdict >= 0 && i + 1 == p.status_bytes.size();
            double x = s.x(at_s(at));
            row = x - last_x < 22 ? (row + 1) % 2 : 0;
            last_x = x;
            mark(svg, verdict ? "verdict" : "status", x, byte,
                 byte == 20 || byte == 21 || byte == 22, row);
        }
    svg += "</svg>\n";
    return svg;
}

} // namespace front
