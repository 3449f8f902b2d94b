// Every byte 0 to 255 in every place where the program takes a byte from the modem as a
// status: the message it shows and the code it exits with. Only the modem's own statuses
// that belong in that place are themselves; every other byte is an unexpected byte (32),
// whose message names it, so no modem byte ever reads as one of the program's own outcomes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download_run.h"
#include "status_text.h"

namespace download {
namespace {

enum class Place {
    erase_first,  // the first erase status: shown, then the second awaited
    erase_second, // the second erase status: 22 lets the run go on
    draining,     // while the send loop waits for the ring to drain
    queueing,     // already waiting when the loader's first byte is queued
    verdict,      // the verdict on the whole loader
    code_verdict, // the verdict on the whole modem code, the run's last
};

struct ByteRow {
    Place place;
    uint8_t byte;
};

const char* place_name(Place place) {
    switch (place) {
    case Place::erase_first:
        return "erase_first";
    case Place::erase_second:
        return "erase_second";
    case Place::draining:
        return "draining";
    case Place::queueing:
        return "queueing";
    case Place::verdict:
        return "verdict";
    case Place::code_verdict:
        return "code_verdict";
    }
    return "";
}

void PrintTo(const ByteRow& row, std::ostream* os) {
    *os << place_name(row.place) << " " << static_cast<int>(row.byte);
}

bool modem_error(uint8_t b) {
    return b >= 24 && b <= 29;
}

// Once a payload is being sent, XON and XOFF are flow control and never a status.
bool flow_control(uint8_t b) {
    return b == 0x11 || b == 0x13;
}

// The status the run ends with (20: a successful download).
int16_t final_status(const ByteRow& row) {
    const uint8_t b = row.byte;
    // The first erase status is only shown; a 20, which no erase is, ends the phase.
    if (row.place == Place::erase_first) return b == 20 ? 32 : 20;
    if (modem_error(b)) return b;
    switch (row.place) {
    case Place::erase_first:
        break;
    case Place::erase_second:
        return b == 22 ? 20 : b == 21 ? 21 : 32;
    case Place::draining:
        return b == 0 || flow_control(b) ? 13 : 32; // no verdict follows
    case Place::queueing:
        return 32; // it came before flow control began: XON and XOFF too
    case Place::verdict:
    case Place::code_verdict:
        return b == 20 ? 20 : flow_control(b) ? 13 : 32;
    }
    return -1;
}

// What the first erase status shows in a verbose run.
std::string first_status_line(uint8_t b) {
    if (b == 21 || b == 22 || modem_error(b)) return expected::status_line(b);
    return expected::unexpected_byte_line(b);
}

sim::SimConfig config_of(const ByteRow& row) {
    const std::string b = std::to_string(row.byte);
    switch (row.place) {
    case Place::erase_first:
        return config_for({"/P"}, "fault=erase_start_status:" + b);
    case Place::erase_second:
        return config_for({"/P"}, "fault=erase_status:" + b);
    case Place::draining:
        return config_for({"/P"}, "fault=payload_status:" + b + ":1000");
    case Place::queueing:
        return config_for({"/P"});
    case Place::verdict:
        return config_for({"/P"}, "fault=verdict:" + b);
    case Place::code_verdict:
        return config_for({"/P"}, "fault=verdict:" + b + ":2");
    }
    return {};
}

class ModemByte : public testing::TestWithParam<Place> {};

TEST_P(ModemByte, IsTheModemsStatusWhereItBelongsElseAnUnexpectedByte) {
    for (int value = 0; value <= 255; value++) {
        const ByteRow row{GetParam(), static_cast<uint8_t>(value)};
        SCOPED_TRACE(testing::PrintToString(row));
        OutputLog log;
        if (row.place == Place::queueing)
            log.when("  Transmitting Loader...\r\n", [&row](vpc::Machine& m) {
                let_line_deliver(m, std::string(1, static_cast<char>(row.byte)));
            });
        sim::SimResult r = run_logged(config_of(row), log);
        ASSERT_EQ(r.error, "");
        const int16_t status = final_status(row);
        EXPECT_EQ(r.exit_code, status == 20 ? 0 : status);
        EXPECT_TRUE(ends_with(r.output, expected::status_line(status, row.byte))) << r.output;
        if (row.place == Place::erase_first && row.byte != 20) {
            EXPECT_NE(r.output.find("  Looking for modem...\n" + first_status_line(row.byte)),
                      std::string::npos)
                << r.output;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Places, ModemByte,
                         testing::Values(Place::erase_first, Place::erase_second, Place::draining,
                                         Place::queueing, Place::verdict, Place::code_verdict),
                         [](const testing::TestParamInfo<Place>& info) {
                             return std::string(place_name(info.param));
                         });

} // namespace
} // namespace download
