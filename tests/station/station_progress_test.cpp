// What zep-station makes of a port: its progress read off the protocol log of real runs on
// the virtual PC, its row, and its line of summary.csv.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "front/run_records.h"
#include "linux/station_progress.h"
#include "linux/station_screen.h"
#include "linux/station_summary.h"
#include "modem/fault_catalogue.h"
#include "parsed_modem_options.h"
#include "payload/payload.h"
#include "sim/sim_run.h"

namespace {

using linuxhost::PortPhase;
using linuxhost::PortProgress;

// Has to agree with the /B= argument in logged_run, because the speed limits below are worked out
// from it.
const uint32_t line_rate = 115200;

// The loader is one image, while the code is carried in pieces whose lengths are added up. The
// totals have to match what the run sends, or the fraction would not end at 1.0.
linuxhost::ImageSizes carried_sizes() {
    linuxhost::ImageSizes sizes;
    sizes.loader = loader_image_length;
    for (uint16_t i = 0; i < image_piece_count; i++) sizes.code += CodeImage[i].length;
    return sizes;
}

// The log lines of a quiet run at 115,200 bit/s against the modem those options make, in
// as many steps per image as a port process asks for.
std::vector<std::string> logged_run(const std::string& modem_options) {
    sim::SimConfig config;
    config.arguments = {"/Q", "/B=115200"};
    config.modem = parsed_modem_options(modem_options);
    config.files["NVX.CFG"] = "ATZ\r\n";
    std::vector<std::string> lines;
    // Shared with the before_run callback, which holds its own reference, so the records live as
    // long as either needs them.
    auto records = std::make_shared<front::RunRecords>();
    // With 50 steps to an image, a progress line comes about every 2 percent.
    records->enable_log([&lines](const std::string& line) { lines.push_back(line); }, 50);
    config.before_run = [records](vpc::Machine& machine) { records->attach(machine, 0x2F8); };
    sim::SimResult result = sim::run_sim(config);
    EXPECT_EQ(result.error, "");
    records->finish(result.virtual_ns);
    return lines;
}

// Feeds the log to PortProgress line by line and compares its state before and after, so that a
// change can be pinned to the line that caused it.
TEST(PortProgress, FollowsAWholeDownloadPhaseByPhase) {
    std::vector<std::string> lines = logged_run("flow=0");
    linuxhost::ImageSizes sizes = carried_sizes();
    PortProgress progress;
    std::vector<PortPhase> phases;
    double fraction = 0;
    double fastest = 0;
    for (const std::string& line : lines) {
        bool was_flashing = progress.flashing;
        bool was_stoppable = progress.stoppable();
        progress.take(line);
        // A stop is refused from the identification on, before any phase command.
        if (progress.stoppable() != was_stoppable) {
            EXPECT_NE(line.find("] identification:"), std::string::npos) << line;
        }
        // Looks at the state before this line was taken: a stop must already be refused when the
        // first phase command arrives, not just as a result of it.
        if (line.find("phase command") != std::string::npos) {
            EXPECT_FALSE(was_stoppable) << line;
        }
        // Records changes only, so a phase that lasts many lines appears once, and one that is
        // entered again appears again.
        if (phases.empty() || phases.back() != progress.phase) phases.push_back(progress.phase);
        // The modem is written from the first phase command on, and never before.
        if (progress.flashing != was_flashing) {
            EXPECT_NE(line.find("phase command 2"), std::string::npos) << line;
        }
        // Both sizes go in, so the fraction covers the two images together. It must not fall back
        // when the loader restarts or the second erase begins.
        double now = progress.fraction(sizes.loader, sizes.code);
        EXPECT_GE(now, fraction) << line;
        fraction = now;
        if (progress.phase == PortPhase::code)
            fastest = std::max(fastest, progress.bytes_per_second());
    }
    // The modem restarts after the loader and erases a second time, hence erasing twice. The
    // second handshake is counted under loader_restart and does not bring the handshake phase
    // back.
    const std::vector<PortPhase> wanted = {
        PortPhase::handshake,      PortPhase::erasing, PortPhase::loader,
        PortPhase::loader_restart, PortPhase::erasing, PortPhase::code,
        PortPhase::configuration,
    };
    EXPECT_EQ(phases, wanted);
    EXPECT_TRUE(progress.flashing);
    EXPECT_EQ(progress.last_verdict, 20);
    EXPECT_EQ(progress.identification, "country 4, platform 13, reserved 0, spare 0");
    EXPECT_DOUBLE_EQ(fraction, 1.0);
    EXPECT_EQ(progress.image_sent, sizes.code);
    // Ten bits a byte at the line's rate is as fast as the code can go; a modem without
    // flow control takes it at nearly that.
    EXPECT_LE(fastest, line_rate / 10.0 * 1.001);
    // At 115200 bit/s the two limits are 10,368 and about 11,531 bytes a second.
    EXPECT_GE(fastest, line_rate / 10.0 * 0.9);
}

// Checks the state left by runs that fail. The furthest phase is kept in reached, because phase
// itself moves to over once a verdict ends the download. In the wrong_platform_fault case nothing
// has been written, yet a stop is refused, since the identification has already come.
TEST(PortProgress, EndsWhereTheModemStoppedIt) {
    struct Case {
        const char* fault;
        PortPhase reached;
        bool flashing;
        bool stoppable;
        int verdict; // the modem's byte after an image, -1 for none
    } cases[] = {
        {"no_wake_reply", PortPhase::handshake, false, true, -1},
        {"silent_after_wake", PortPhase::handshake, false, true, -1},
        {"wrong_platform_fault", PortPhase::handshake, false, false, -1},
        {"loader_verdict_25", PortPhase::loader, true, false, 25},
        {"code_status_25", PortPhase::code, true, false, 25},
        {"code_verdict_25", PortPhase::code, true, false, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const modem::CatalogueEntry* entry = modem::find_catalogue_entry(c.fault);
        // Fatal, because the entry is dereferenced below.
        ASSERT_NE(entry, nullptr);
        PortProgress progress;
        for (const std::string& line : logged_run(std::string("flow=0,") + entry->options))
            progress.take(line);
        EXPECT_EQ(progress.reached, c.reached);
        EXPECT_EQ(progress.flashing, c.flashing);
        EXPECT_EQ(progress.stoppable(), c.stoppable);
        EXPECT_EQ(progress.last_verdict, c.verdict);
        if (c.verdict >= 0) {
            EXPECT_EQ(progress.phase, PortPhase::over);
        }
    }
}

// A log line needs a number in brackets and then text. "[x] phase command 2" would mark the port
// as flashing if the time were not checked, so the state is compared as well as the return value.
TEST(PortProgress, TakesNoLineThatIsNotTheLogs) {
    PortProgress progress;
    for (const char* line : {"", "handshake 1: wake sequence", "[x] phase command 2",
                             "stopped before flashing", "[1.5]"})
        EXPECT_FALSE(progress.take(line)) << line;
    EXPECT_EQ(progress.phase, PortPhase::starting);
    EXPECT_FALSE(progress.flashing);
}

// A port that has finished, with its status line indented by two spaces between empty lines. Rows
// and CSV lines show the status without the indent. The progress stays untouched, so its phase
// reads "starting".
linuxhost::StationPort ended_port(const std::string& device, int exit_code,
                                  const std::string& status) {
    linuxhost::StationPort port;
    port.device = device;
    port.ended = true;
    port.exit_code = exit_code;
    port.output = {"", "  " + status, ""};
    return port;
}

TEST(StationScreen, ARowSaysWhereThePortIsAndHowItEnded) {
    linuxhost::ImageSizes sizes{1000, 9000};
    linuxhost::StationPort running;
    running.device = "/dev/ttyUSB0";
    running.progress.take("[1.0] handshake 1: wake sequence");
    running.progress.take("[2.0] phase command 2, guard 0x10AD");
    running.progress.take("[3.0] erase status 22");
    running.progress.take("[4.0] loader 100% sent (1000 of 1000 bytes)");
    running.progress.take("[4.1] loader verdict 20 (CRC good)");
    running.progress.take("[5.0] handshake 2: wake sequence");
    running.progress.take("[6.0] erase status 22");
    // The code began at 6.0 s and 4000 bytes have gone by 8.0 s, which gives 2000 B/s. With the
    // loader, 5000 of 10000 bytes are sent, so 10 of the bar's 20 places are filled.
    running.progress.take("[8.0] code 44% sent (4000 of 9000 bytes)");
    EXPECT_EQ(linuxhost::port_row(running, sizes, 0),
              "/dev/ttyUSB0         code      [##########..........]   2000 B/s");

    linuxhost::StationPort ok = ended_port("/dev/ttyUSB1", 0, "Modem reports successful download!");
    EXPECT_EQ(linuxhost::port_row(ok, sizes, 0),
              "/dev/ttyUSB1         ok        exit 0   Modem reports successful download!");
    // A name longer than the 20-column field keeps its end, which tells adapters apart: three dots
    // and the last 17 characters.
    linuxhost::StationPort bad = ended_port("/dev/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0",
                                            25, "ERROR(25) Modem reports bad CRC");
    EXPECT_EQ(linuxhost::port_row(bad, sizes, 0),
              "...A1B2C3-if00-port0 failed    exit 25  ERROR(25) Modem reports bad CRC");
    // The last argument is the width to cut the row to; 0 leaves it whole.
    EXPECT_EQ(linuxhost::port_row(bad, sizes, 40), "...A1B2C3-if00-port0 failed    exit 25  ");
    linuxhost::StationPort stopped = ended_port("/dev/ttyS0", 15, "ERROR(15) Handshake failed");
    // The stopped flag outranks the exit code in the outcome, but the verdict below still counts
    // this port among the failed ones.
    stopped.stopped = true;
    EXPECT_EQ(linuxhost::port_outcome(stopped), std::string("stopped"));
    // A device name never drives the terminal.
    linuxhost::StationPort odd = ended_port("/tmp/\x1b[2Jx", 13, "x");
    EXPECT_EQ(linuxhost::port_row(odd, sizes, 0).find('\x1b'), std::string::npos);

    EXPECT_EQ(linuxhost::station_verdict({ok, ok}), "all 2 ports flashed");
    EXPECT_EQ(linuxhost::station_verdict({ok, bad, stopped}), "2 of 3 ports failed");
    // A port that never ended is no success.
    EXPECT_EQ(linuxhost::station_verdict({running}), "1 of 1 ports failed");
}

// A field with a comma or a quote in it is put in quotes, and its own quotes are doubled. Seconds
// are the end less the start, to two decimals: 52.25 - 10 gives 42.25.
TEST(StationSummary, OneLinePerPortQuotedAsCsvWants) {
    linuxhost::StationPort ok = ended_port("/dev/ttyUSB0", 0, "Modem reports successful download!");
    ok.progress.take("[1.0] identification: country 4, platform 13, reserved 0, spare 0");
    ok.started_s = 10;
    ok.ended_s = 52.25;
    linuxhost::StationPort odd =
        ended_port("/dev/a,\"b\"", 32, "ERROR(31) Unknown message encountered");
    odd.started_s = odd.ended_s = 3;
    EXPECT_EQ(
        linuxhost::summary_csv({ok, odd}),
        "device,outcome,exit_code,status,phase,identification,seconds,report\n"
        "/dev/ttyUSB0,ok,0,Modem reports successful download!,starting,"
        "\"country 4, platform 13, reserved 0, spare 0\",42.25,\n"
        "\"/dev/a,\"\"b\"\"\",failed,32,ERROR(31) Unknown message encountered,starting,,0.00,\n");

    // A report's name is the device path without /dev/, with slashes turned into hyphens and other
    // unsuitable characters into underscores. A leading dot is replaced too, so "../etc/passwd"
    // cannot climb out of the folder or make a hidden file. If nothing is left, the name is
    // "port".
    struct Name {
        const char* device;
        const char* file;
    } names[] = {
        {"/dev/pts/3", "pts-3.json"},
        {"/dev/ttyUSB0", "ttyUSB0.json"},
        {"/dev/serial/by-id/usb-FTDI_A:1 x", "serial-by-id-usb-FTDI_A_1_x.json"},
        {"/dev/../etc/passwd", "_.-etc-passwd.json"},
        {"..", "_..json"},
        {"/dev/", "port.json"},
    };
    for (const Name& n : names) EXPECT_EQ(linuxhost::report_name(n.device), n.file) << n.device;
}

TEST(StationSummary, AFileIsWrittenWholeOrNotAtAll) {
    // A writable array, because mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/zep-station-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string path = std::string(folder) + "/summary.csv";
    EXPECT_EQ(linuxhost::write_whole_file(path, "a,b\n"), "");
    // The text goes to a .part file first, and none may remain after success.
    EXPECT_EQ(access((path + ".part").c_str(), F_OK), -1);
    FILE* file = fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    // Larger than the four bytes expected, so extra content would show in the count, and zeroed so
    // that the text stays terminated.
    char text[16] = {};
    EXPECT_EQ(fread(text, 1, sizeof text, file), 4u);
    fclose(file);
    EXPECT_STREQ(text, "a,b\n");
    // The folder does not exist, so a non-empty error text must come back.
    EXPECT_NE(linuxhost::write_whole_file(std::string(folder) + "/none/summary.csv", "x"), "");
    // The file goes first, since rmdir removes only an empty folder.
    unlink(path.c_str());
    rmdir(folder);
}

} // namespace
