// What an exit code of 0 needs of the far end, judged alike after every simulated run, by the
// fault campaign and by the line_stream fuzz target: each image whole at the modem, and a 20
// that the modem began to send after that image's last byte had reached it. A 20 begun sooner
// cannot be about the whole image, whatever the modem may say.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "modem/modem_options.h"
#include "modem/modem_record.h"

namespace modem {

// True when some 20 in `sent` began at or after `from_ns` and before `to_ns`.
bool sent_20_between(const std::vector<SentByte>& sent, uint64_t from_ns, uint64_t to_ns);

enum class Success : uint8_t {
    earned,   // both images whole, each answered 20 after its last byte
    lie,      // not earned, but only in a way the options let the modem or the line hide
    unearned, // the program claimed what the far end does not bear out
};

struct SuccessJudgement {
    Success success;
    std::string why; // for lie and unearned
};

// Two ways out of `earned` are not the program's to see, and make `lie`: a modem whose options
// let it answer 20 to a stream it does not hold whole (verdict_may_lie), once it had the
// stream's end and answered after it; and a line that holds characters back in a payload's
// phase, which can make a 20 begun before the end arrive as late as one begun after it.
SuccessJudgement judge_success(const ModemRecord& modem, const ModemOptions& options);

} // namespace modem
