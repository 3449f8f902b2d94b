// payload_gen: writes loader.hex and code.hex, the carried payload, as Intel HEX
// text. The output is fully determined by the tables below and the fixed seeds,
// so anyone can remake the committed files byte for byte:
//   payload_gen src/payload
//
// Each image is a series of runs of data records. A run opens with an extended
// segment address record and fills its segment from the run's offset upwards,
// 16 bytes a record except for the run's last record. The run sizes are chosen
// so that the code image's fixed piece lengths cut it inside records in four of
// five places, which is what the send loops must cope with.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "hex_record_text.h"

namespace {

struct DataRun {
    int records;     // data records in the run
    int last_length; // data bytes of the run's last record (1..16)
    uint16_t offset; // load offset of the run's first byte
};

struct ImageLayout {
    const char* file_name;
    uint16_t first_segment;
    uint32_t seed;         // of the code bytes
    uint16_t start_offset; // entry point, in the first run's segment
    std::vector<DataRun> runs;
};

const ImageLayout loader_layout = {
    "loader.hex",
    0x0800,
    0x4C0A0E12u,
    0x0100,
    {{120, 12, 0x0100}, {64, 14, 0x0000}, {70, 16, 0x0000}, {39, 14, 0x0000}}};

const ImageLayout code_layout = {"code.hex",
                                 0x1000,
                                 0xC0DE5EEDu,
                                 0x0000,
                                 {{885, 15, 0},
                                  {872, 6, 0},
                                  {1060, 16, 0},
                                  {913, 8, 0},
                                  {1032, 16, 0},
                                  {791, 10, 0},
                                  {865, 7, 0},
                                  {890, 10, 0},
                                  {1054, 7, 0},
                                  {1029, 13, 0},
                                  {718, 2, 0},
                                  {799, 6, 0},
                                  {807, 9, 0},
                                  {800, 12, 0},
                                  {971, 9, 0},
                                  {839, 16, 0},
                                  {1105, 8, 0}}};

// xorshift32: small, fixed and the same on every host.
struct CodeBytes {
    uint32_t state;
    uint8_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<uint8_t>(state >> 24);
    }
};

std::string record_line(uint16_t address, uint8_t type, const std::vector<uint8_t>& data) {
    return hex_record_text(type, address, data) + "\n";
}

std::vector<uint8_t> word_bytes(uint16_t word) {
    return {static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word & 0xFF)};
}

std::string image_text(const ImageLayout& layout) {
    std::string text;
    CodeBytes code{layout.seed};
    uint16_t segment = layout.first_segment;
    for (const DataRun& run : layout.runs) {
        text += record_line(0, 0x02, word_bytes(segment));
        uint32_t address = run.offset;
        for (int r = 0; r < run.records; ++r) {
            int length = r + 1 < run.records ? 16 : run.last_length;
            std::vector<uint8_t> data;
            for (int i = 0; i < length; ++i) data.push_back(code.next());
            text += record_line(static_cast<uint16_t>(address), 0x00, data);
            address += length;
        }
        // The next run starts on a fresh 256-byte boundary above this one.
        uint32_t end = segment * 16u + address;
        segment = static_cast<uint16_t>(((end + 0xFF) & ~0xFFu) / 16);
    }
    std::vector<uint8_t> start = word_bytes(layout.first_segment);
    std::vector<uint8_t> offset = word_bytes(layout.start_offset);
    start.insert(start.end(), offset.begin(), offset.end());
    text += record_line(0, 0x03, start);
    text += record_line(0, 0x01, {});
    return text;
}

bool write_image(const std::string& folder, const ImageLayout& layout) {
    std::string path = folder + "/" + layout.file_name;
    std::ofstream out(path, std::ios::binary);
    out << image_text(layout);
    if (!out) {
        std::cerr << "payload_gen: cannot write " << path << "\n";
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: payload_gen <output folder>\n";
        return 2;
    }
    bool ok = write_image(argv[1], loader_layout) && write_image(argv[1], code_layout);
    return ok ? 0 : 1;
}
