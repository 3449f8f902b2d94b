// zep-modem's account on standard error of what it received, phase by phase: one line per
// step of the modem, with the time since the PC came on the line.
#pragma once
#include <stdint.h>
#include <stdio.h>

#include "modem/modem_record.h"

namespace linuxhost {

class ModemLog {
  public:
    explicit ModemLog(FILE* out) : out_(out) {}
    // Writes what is new in the record since the last call.
    void update(const modem::ModemRecord& record, uint64_t now_ns);
    // Starts again for a new session.
    void reset() { milestones_ = config_lines_ = 0; }

  private:
    void milestone(const modem::ModemRecord& record, const modem::MilestoneEvent& e);
    void line(uint64_t t_ns, const char* format, ...) __attribute__((format(printf, 3, 4)));

    FILE* out_;
    size_t milestones_ = 0;
    size_t config_lines_ = 0;
};

} // namespace linuxhost
