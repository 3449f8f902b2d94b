// The simulated modem's record parser is outside input too: after a good
// handshake and erase, any byte stream from the PC, at any pace, is either
// taken or ends in a status, and what the modem records of it stays
// consistent. The input: pairs of a gap byte (the pause before the next
// character, in character times) and a data byte.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <vector>

#include "modem_harness.h"
#include "pc_script.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

constexpr uint32_t rate = 57600;

void send_stream(modem_test::Harness& h, const uint8_t* data, size_t size) {
    for (size_t i = 0; i + 1 < size; i += 2) {
        h.run_for(data[i] * modem_test::char_ns(rate));
        h.send({data[i + 1]}, rate);
    }
    h.drain(h.now() + modem_test::ms(60000));
    h.run_for(modem_test::ms(20000));
}

void check_payload(const modem::PayloadRecord& payload) {
    require(payload.raw.size() <= payload.chars_received);
    require(payload.image.placed_count() <= payload.chars_received);
    if (payload.error_status >= 0)
        require(payload.error_status >= 24 && payload.error_status <= 29);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    modem_test::Harness h;
    h.honour_flow = true;
    require(modem_test::open_loader_phase(h, rate));
    send_stream(h, data, size);
    const modem::ModemRecord& record = h.record();
    check_payload(record.loader);
    check_payload(record.code);
    // Nothing the PC sends makes the modem say anything but a status of its own.
    for (uint8_t status : record.statuses) require(status >= 20 && status <= 29);
    // A stream that ended with its end record gets a verdict, else it was cut short.
    if (record.loader.complete)
        require(record.loader.verdict >= 0 || record.loader.error_status >= 0);
    return 0;
}
