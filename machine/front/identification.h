// Whether the program fits a modem, judged from the four identification bytes by the
// program's own tables, in the order its handshake tests them. For what an --identify
// run prints and what a report holds; the program's answer on the line stays its own.
#pragma once
#include <stdint.h>

#include <string>

namespace front {

struct IdentJudgement {
    bool complete = false; // all four bytes came
    bool platform_accepted = false;
    bool country_accepted = false;
    bool reserved_zero = false;
    int16_t status = 0;      // 14 when it fits, else the handshake's 15, 16 or 18
    std::string failed_test; // the first test that fails, in words; "" when it fits
};

// bytes: country, platform, reserved, spare; count: how many of them came.
IdentJudgement judge_identification(const uint8_t bytes[4], uint8_t count);

// The accepted values as the tables hold them: "13, 12"; "0xE2, 4, 11, 17".
std::string accepted_platform_list();
std::string accepted_country_list();

} // namespace front
