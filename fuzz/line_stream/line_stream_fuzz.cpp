// Whatever the line brings, whenever it brings it, the whole program ends by
// its own timers with the machine as it found it, and never claims a download
// that did not happen: a success needs both images whole on the line and a 20
// begun after each had all come (as modem/earned_success.h judges a modem). The input scripts the
// far end: pairs of a control byte and a data byte (see LinePeer below).
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "front/run_program.h"
#include "modem/earned_success.h"
#include "payload/payload.h"
#include "vpc/machine.h"

namespace {

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "line_stream: %s\n", what);
    std::abort();
}

// Control byte: bit 7 set waits until the PC has sent n more characters, clear
// waits a delay; bits 5-6 pick the rate (the run's, 9,600, 19,200, 115,200);
// bits 0-4 are k, n = k below 8 else 2^(k-5), the delay k^3 * 10 us.
class LinePeer : public vpc::LinePeer {
  public:
    LinePeer(vpc::Machine& machine, uint32_t run_rate, const uint8_t* data, size_t size)
        : machine_(machine), data_(data), size_(size), run_rate_(run_rate) {
        machine.attach_peer(port, this);
        next();
    }

    void on_char(const vpc::LineChar& c) override {
        received.push_back(c.byte);
        received_ns.push_back(c.end_ns);
        if (waiting_ > 0 && --waiting_ == 0) send_current();
    }

    static constexpr uint16_t port = 0x2F8;
    std::vector<uint8_t> received;
    std::vector<uint64_t> received_ns; // when each came whole
    std::vector<modem::SentByte> sent;

  private:
    void next() {
        if (at_ + 2 > size_) return;
        control_ = data_[at_];
        byte_ = data_[at_ + 1];
        at_ += 2;
        const uint32_t k = control_ & 0x1F;
        if (control_ & 0x80) {
            waiting_ = k < 8 ? k : 1u << (k - 5);
            if (waiting_ == 0) send_current();
        } else {
            const uint64_t delay_ns = uint64_t{k} * k * k * 10000;
            machine_.schedule(machine_.now_ns() + delay_ns, [this] { send_current(); });
        }
    }

    void send_current() {
        static const uint32_t rates[] = {0, 9600, 19200, 115200};
        const uint32_t rate = rates[(control_ >> 5) & 3] ? rates[(control_ >> 5) & 3] : run_rate_;
        const uint64_t free = machine_.peer_line_free_ns(port);
        const uint64_t start = free > machine_.now_ns() ? free : machine_.now_ns();
        sent.push_back({start, start + 10000000000ull / rate, byte_, rate});
        machine_.peer_send(port, byte_, rate);
        next();
    }

    vpc::Machine& machine_;
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
    uint8_t control_ = 0, byte_ = 0;
    uint32_t waiting_ = 0;
    uint32_t run_rate_;
};

// Where the stream lies whole in what the PC sent: its first and one past its last character.
bool find_stream(const std::vector<uint8_t>& line, const uint8_t* stream, size_t length,
                 size_t& first, size_t& end) {
    auto at = std::search(line.begin(), line.end(), stream, stream + length);
    if (at == line.end()) return false;
    first = static_cast<size_t>(at - line.begin());
    end = first + length;
    return true;
}

std::vector<uint8_t> code_stream() {
    std::vector<uint8_t> bytes;
    for (const ImagePiece& piece : CodeImage)
        bytes.insert(bytes.end(), piece.start, piece.start + piece.length);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the switches: rate and whether the operator is asked.
    static const char* switches[] = {"/B=9600", "/B=19200", "/B=38400", "/B=57600", "/B=115200"};
    static const uint32_t rates[] = {9600, 19200, 38400, 57600, 115200};
    const uint8_t rate_index = (data[0] & 7) % 5;
    // The peer is this target's own: its success check below holds the run to what the
    // line carried, where run_sim's would look for a simulated modem's record.
    front::RunConfig config;
    config.seed = data[0];
    config.arguments.push_back(switches[rate_index]);
    config.arguments.push_back((data[0] & 8) ? "/P" : "/Q");
    config.files["nvx.cfg"] = "ATZ\r\nAT&W\r\n";
    std::unique_ptr<LinePeer> peer;
    const uint8_t* script = data + 1;
    const size_t script_size = size - 1;
    config.attach_line = [&](vpc::Machine& machine) {
        peer = std::make_unique<LinePeer>(machine, rates[rate_index], script, script_size);
        return std::string();
    };
    front::RunResult result = front::run_program(config);
    require(result.error.empty(), result.error.c_str());
    if (!result.clean_up.ok()) require(false, result.clean_up.failures[0].c_str());
    require(!result.machine->stuck(), "waited for a key that never came");
    if (result.exit_code == 0) {
        static const std::vector<uint8_t> code = code_stream();
        size_t loader_first = 0, loader_end = 0, code_first = 0, code_end = 0;
        require(
            find_stream(peer->received, LoaderImage, loader_image_length, loader_first, loader_end),
            "success without the whole loader sent");
        require(find_stream(peer->received, code.data(), code.size(), code_first, code_end),
                "success without the whole modem code sent");
        const std::vector<uint64_t>& at = peer->received_ns;
        require(modem::sent_20_between(peer->sent, at[loader_end - 1], at[code_first]),
                "success without a 20 begun after the whole loader had come");
        require(modem::sent_20_between(peer->sent, at[code_end - 1], UINT64_MAX),
                "success without a 20 begun after the whole modem code had come");
    }
    // The peer goes before the machine it is attached to.
    peer.reset();
    return 0;
}
