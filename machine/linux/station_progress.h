// How far one port's download has come, read off the milestones of its run's protocol log
// (the lines --log shows), as zep-station's port processes hand them on.
#pragma once
#include <stdint.h>

#include <string>

namespace linuxhost {

enum class PortPhase {
    starting,       // nothing on the line yet
    handshake,      // waking and probing the modem, reading its identification
    erasing,        // the phase command went: from here on the modem is being written
    loader,         // the loader going out
    loader_restart, // the modem restarting on the loader, the handshake again
    code,           // the modem code going out
    configuration,  // nvx.cfg's lines after the download
    over,           // the line has nothing more to tell (refused, an error, the end)
};

const char* phase_name(PortPhase phase);

struct PortProgress {
    PortPhase phase = PortPhase::starting;
    PortPhase reached = PortPhase::starting; // the last phase before over
    // The modem was told to erase: a run that is asked to stop now goes on to its end.
    bool flashing = false;
    std::string identification; // "country 4, platform 13, ..." once read
    uint32_t image_sent = 0;    // of the image going out (loader or code)
    uint32_t image_size = 0;
    bool loader_done = false;
    double image_started_s = -1; // the log's time when the image's first byte was due
    double last_s = 0;           // the log's time of the latest line
    int last_verdict = -1;       // the modem's byte after the latest image

    // Whether a stop now leaves the modem as it was: the identification is not yet read
    // whole, so the program cannot have begun its phase command. (The log reads a byte off
    // the line before the program does, and sees the command's last byte only after the
    // modem may have it.)
    bool stoppable() const { return identification.empty() && !flashing; }

    // Takes one log line ("[  12.345678] text"); true when it is a milestone worth a line
    // of its own (a phase begun, an identification, a verdict).
    bool take(const std::string& line);
    // Bytes per second of the image going out, 0 before two readings.
    double bytes_per_second() const;
    // Of both images together (their carried sizes), 0 to 1.
    double fraction(uint32_t loader_bytes, uint32_t code_bytes) const;
};

} // namespace linuxhost
