#pragma once
// The PC's side of the conversation, written the way the program behaves on the line: the
// handshake with its probe at two speeds, payloads with XON/XOFF, the verdict wait, the
// restart pause and the configuration commands. Used to drive the modem through whole runs.
#include <stdint.h>

#include <string>
#include <vector>

#include "build_settings.h"
#include "modem_harness.h"

namespace modem_test {

const std::vector<uint8_t> wake_sequence = {ZEP_WAKE_SEQUENCE_BYTES};
constexpr uint16_t loader_guard = ZEP_LOADER_PHASE_GUARD;
constexpr uint16_t code_guard = ZEP_CODE_PHASE_GUARD;

inline std::vector<uint8_t> phase_command(uint8_t code, uint16_t guard) {
    return {code, static_cast<uint8_t>(guard), static_cast<uint8_t>(guard >> 8)};
}

// Waits for one byte; -1 when none came by the deadline.
inline int next_byte(Harness& h, uint64_t deadline, uint32_t* rate = nullptr) {
    const std::vector<uint8_t> got = h.expect(1, deadline);
    if (got.empty()) return -1;
    if (rate) *rate = h.received.back().rate;
    return got[0];
}

// A byte from the modem as the program takes it as a status: the modem's error statuses
// 24 to 29 anywhere, 21 and 22 as erase statuses, 20 as a verdict; any other byte is 32.
enum class StatusPlace { erase, payload, verdict };
inline int status_of(int b, StatusPlace place) {
    if (b >= 24 && b <= 29) return b;
    if (place == StatusPlace::erase && (b == 21 || b == 22)) return b;
    if (place == StatusPlace::verdict && b == 20) return b;
    return 32;
}

struct ProgramModel {
    uint32_t rate = 57600;
    bool platform_ok = false;
    bool country_ok = false;

    // The handshake and erase; returns 1 to go on, else 0 with `status` set.
    int look_for_modem(Harness& h, uint8_t code, uint16_t guard, int& status) {
        const uint64_t t0 = h.now();
        const uint64_t limit = t0 + ticks(180);
        h.send(wake_sequence, rate);
        // a reply at another rate is misread by the PC's UART
        uint32_t reply_rate = 0;
        for (int b; (b = next_byte(h, limit, &reply_rate)) >= 0;)
            if (reply_rate == rate && (b == 0x3F || b == 0xE3 || b == 0xE4)) break;
        h.send({0x51}, 19200);
        h.run_for(ticks(2));
        h.received.clear(); // drained
        uint32_t answer_rate = 0;
        const int answer = next_byte(h, limit, &answer_rate);
        if (answer != 0x51 || answer_rate != 9600 || h.now() > limit) {
            h.run_until(limit);
            status = 15;
            return 0;
        }
        const std::vector<uint8_t> ident = h.expect(4, limit);
        if (ident.size() < 4) { // a short identification is refused
            h.send({0x00}, rate);
            status = 15;
            return 0;
        }
        const int8_t country = static_cast<int8_t>(ident[0]);
        const int8_t platform = static_cast<int8_t>(ident[1]);
        if (platform == 13 || platform == 12) platform_ok = true;
        if (ident[0] == 0xE2 || country == 4 || country == 11 || country == 17) country_ok = true;
        if (!platform_ok || !country_ok || ident[2] != 0) {
            h.send({0x00}, rate);
            status = !platform_ok ? 16 : !country_ok ? 18 : 15;
            return 0;
        }
        h.send(phase_command(code, guard), rate);
        for (int i = 0; i < 2; ++i) {
            const int b = next_byte(h, h.now() + ticks(1092));
            if (b < 0) {
                status = 13;
                return 0;
            }
            if (b == 20) { // no erase is a verified download
                status = 32;
                return 0;
            }
            status = status_of(b, StatusPlace::erase);
        }
        return status == 22 ? 1 : 0;
    }

    // A payload and its verdict; returns 1 when the verdict is 20.
    int transmit(Harness& h, const std::vector<uint8_t>& payload, bool keep_flow, int& status) {
        h.honour_flow = true;
        h.stop_on_byte = true;
        const size_t before = h.received.size();
        const size_t delivered_before = h.delivered.size();
        h.send(payload, rate);
        // The program stalls when its ring has not drained for 180 ticks.
        uint64_t last_progress = h.now();
        size_t last_queued = h.queued();
        while (h.queued() != 0 && h.received.size() == before) {
            if (!h.step(last_progress + ticks(180))) {
                status = 13;
                h.drop_queue();
                h.honour_flow = keep_flow;
                return 0;
            }
            if (h.queued() != last_queued) {
                last_queued = h.queued();
                last_progress = h.now();
            }
        }
        h.stop_on_byte = false;
        // Met while the payload is sent: a status of its own, but a 0, which goes on to a
        // verdict wait that cannot end in success.
        const int met = h.received.size() != before ? h.received[before].byte : -1;
        if (met > 0) {
            status = status_of(met, StatusPlace::payload);
        } else {
            const int b = next_byte(h, h.now() + ticks(108));
            status = b < 0 ? 13 : status_of(b, StatusPlace::verdict);
            if (status == 20 && met == 0) status = 32;
            // A 20 is the verdict only if it ended a character after the last byte did.
            const bool whole_sent = h.delivered.size() - delivered_before == payload.size();
            if (status == 20 && !(whole_sent && h.received.back().end_ns >=
                                                    h.delivered.back().end_ns + char_ns(rate)))
                status = 32;
        }
        h.honour_flow = keep_flow;
        return status == 20 ? 1 : 0;
    }

    // The whole run; the final status.
    int run(Harness& h, const std::vector<uint8_t>& loader, const std::vector<uint8_t>& code,
            const std::vector<std::string>& script = {}) {
        int status = 2;
        if (!look_for_modem(h, 2, loader_guard, status)) return status;
        if (!transmit(h, loader, false, status)) return status;
        h.run_for(ticks(23));
        h.received.clear();
        if (!look_for_modem(h, 4, code_guard, status)) return status;
        if (!transmit(h, code, true, status)) return status;
        h.received.clear();
        h.run_for(ticks(72));
        for (const std::string& line : script) {
            std::vector<uint8_t> bytes(line.begin(), line.end());
            bytes.push_back('\r');
            h.send(bytes, rate);
            if (!h.drain(h.now() + ticks(180))) break;
            h.run_for(ticks(9));
            size_t seen = h.received.size();
            while (true) { // the echo ends 18 ticks after the last byte
                h.run_for(ticks(18));
                if (h.received.size() == seen) break;
                seen = h.received.size();
            }
        }
        return status;
    }
};

} // namespace modem_test

namespace modem_test {

// Takes the modem through the first handshake and its erase; true when it said 21, 22.
inline bool open_loader_phase(Harness& h, uint32_t rate) {
    h.send(wake_sequence, rate);
    h.expect(1, h.now() + ms(100));
    h.send({0x51}, 19200);
    if (h.expect(5, h.now() + ms(500)).size() != 5) return false;
    h.send(phase_command(2, loader_guard), rate);
    return h.expect(2, h.now() + ms(2000)) == std::vector<uint8_t>{21, 22};
}

} // namespace modem_test
