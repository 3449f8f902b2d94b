/*
 * Judges the identification bytes against the handshake's tables and also puts those tables into
 * words. The judgement records each test on its own, then sets one status and one explanation from
 * the first test that fails, so a caller can show every byte's verdict as well as the overall one.
 */
#include "front/identification.h"

#include "protocol/handshake.h"
#include "status/run_state.h"

namespace front {

namespace {

// As the handshake compares: the byte read as a signed 8-bit number.
bool in_table(uint8_t byte, const int16_t* table, size_t entries) {
    for (size_t i = 0; i < entries; i++)
        if (table[i] == static_cast<int8_t>(byte)) return true;
    return false;
}

template <size_t N> std::string listed(const int16_t (&table)[N]) {
    std::string text;
    for (size_t i = 0; i < N; i++) text += (i ? ", " : "") + std::to_string(table[i]);
    return text;
}

// Read as a signed byte this is -30, so it is compared unsigned, apart from in_table().
const uint8_t country_outside_tables = 0xE2;

} // namespace

std::string accepted_platform_list() {
    return listed(accepted_platforms);
}

std::string accepted_country_list() {
    return "0xE2, " + listed(accepted_countries);
}

IdentJudgement judge_identification(const uint8_t bytes[4], uint8_t count) {
    IdentJudgement j;
    // Positions that did not come read as 0, which no table holds.
    uint8_t country = count > 0 ? bytes[0] : 0;
    uint8_t platform = count > 1 ? bytes[1] : 0;
    uint8_t reserved = count > 2 ? bytes[2] : 0;
    j.complete = count >= 4;
    // The entry counts are given by hand here, whereas listed() takes them from the array type.
    j.platform_accepted = in_table(platform, accepted_platforms, 2);
    j.country_accepted =
        country == country_outside_tables || in_table(country, accepted_countries, 3);
    // A missing reserved byte was read as 0 above, so completeness is required before the zero
    // counts.
    j.reserved_zero = j.complete && reserved == 0;
    // The order decides what is reported: when both platform and country are refused, the status
    // and the text name the platform.
    if (!j.complete) {
        j.status = status_handshake_failed;
        j.failed_test = "only " + std::to_string(count) + " of the 4 identification bytes came";
    } else if (!j.platform_accepted) {
        j.status = status_platform_refused;
        j.failed_test = "platform " + std::to_string(platform) + " is not one ZEP fits (" +
                        accepted_platform_list() + ")";
    } else if (!j.country_accepted) {
        j.status = status_country_refused;
        j.failed_test = "country " + std::to_string(country) + " is not one ZEP fits (" +
                        accepted_country_list() + ")";
    } else if (!j.reserved_zero) {
        j.status = status_handshake_failed;
        j.failed_test = "the reserved byte is " + std::to_string(reserved) + ", not 0";
    } else {
        j.status = status_handshake_complete;
    }
    return j;
}

} // namespace front
