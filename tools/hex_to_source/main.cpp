// hex_to_source: the build step that carries the payload.
//
//   hex_to_source --loader L.hex --code C.hex --pieces 59950,60005,... --output payload.cpp
//       checks both HEX files, cuts the code stream into pieces of the given
//       lengths and writes the C++ source with the images and expected_crc.
//   hex_to_source --dump-binary F.hex OUT.bin
//       writes where F's data records land, for comparing with other tools.
//
// Any malformed record stops it with "file:line: reason" and exit code 1.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include "crc16.h"
#include "hex_stream.h"
#include "memory_image.h"
#include "pieces.h"
#include "source_writer.h"

namespace {

int fail(const std::string& message) {
    std::cerr << message << "\n";
    return 1;
}

int usage() {
    std::cerr << "usage: hex_to_source --loader L.hex --code C.hex --pieces N,N,... "
                 "--output OUT.cpp\n"
                 "       hex_to_source --dump-binary F.hex OUT.bin\n";
    return 2;
}

bool write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

int dump_binary(const std::string& hex_path, const std::string& out_path) {
    hex::Stream stream;
    std::string error;
    if (!hex::read_stream_file(hex_path, stream, error)) return fail(error);
    std::vector<uint8_t> image = hex::memory_image(stream);
    if (!write_file(out_path, std::string(image.begin(), image.end()))) {
        return fail(out_path + ": cannot write");
    }
    return 0;
}

int convert(std::map<std::string, std::string>& options) {
    hex::Stream loader, code;
    std::vector<uint16_t> lengths;
    hex::PayloadSource payload;
    std::string error;
    if (!hex::read_stream_file(options["--loader"], loader, error) ||
        !hex::read_stream_file(options["--code"], code, error)) {
        return fail(error);
    }
    if (!hex::parse_piece_lengths(options["--pieces"], lengths, error) ||
        !hex::cut_pieces(code.raw, lengths, payload.code_pieces, error)) {
        return fail(options["--code"] + ": " + error);
    }
    if (loader.raw.size() > 0xFFFF) return fail(options["--loader"] + ": loader over 64 KB");
    payload.loader = loader.raw;
    payload.expected_crc = hex::crc16_mcrf4xx(code.raw);
    payload.origin = std::filesystem::path(options["--loader"]).filename().string() + " and " +
                     std::filesystem::path(options["--code"]).filename().string();
    std::ofstream out(options["--output"], std::ios::binary);
    hex::write_payload_source(out, payload);
    if (!out) return fail(options["--output"] + ": cannot write");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--dump-binary") return dump_binary(argv[2], argv[3]);
    std::map<std::string, std::string> options;
    for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
    if (argc != 9 || options.size() != 4 || !options.count("--loader") ||
        !options.count("--code") || !options.count("--pieces") || !options.count("--output")) {
        return usage();
    }
    return convert(options);
}
