// DOS's file services over a host directory: every kind of entry a user can
// leave where nvx.cfg is looked for, each ending in a handle that reads or in
// a DOS error the program sees, never in a hang, an exception or a copy of
// the whole file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "host/host_file.h"
#include "platform/dos.h"
#include "vpc/machine.h"
#include "vpc_driver.h"

namespace {

using host::DosError;

// A fresh temporary directory that lasts as long as the object. The destructor deletes it with all
// it holds, so cases receive it by reference and never a copy.
class HostDirectory {
  public:
    HostDirectory() {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/zep-dos-files-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    // rm removes links themselves and leaves their targets alone, which matters for the cases that
    // link to /dev/zero and /proc/self/mem.
    ~HostDirectory() { (void)!system(("rm -rf '" + path_ + "'").c_str()); }
    const std::string& path() const { return path_; }
    std::string at(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const {
        // Binary mode keeps the bytes as given, and the temporary stream closes at the end of the
        // statement, so the content is on the host before the program opens the file.
        std::ofstream(at(name), std::ios::binary) << bytes;
    }

  private:
    std::string path_;
};

// One directory entry and what the program must see of it. When an open error is given, the read
// fields are not looked at; when a read error is given, the content is not.
struct Case {
    const char* name;
    std::function<void(const HostDirectory&)> make; // what lies in the directory
    const char* ask;                                // the name the program opens
    DosError open_error;                            // none: it opens
    const char* reason;                             // the host's words, when it fails
    DosError read_error;                            // none: the first read gives `content`
    const char* content;
};

// The link to /dev/zero and the pipe are there because an ordinary open and read would go wrong on
// them: the first has no end, and opening the second for reading would block until a writer came.
// Both must be refused at open. A dangling link counts as a missing file, and a name with a path
// in it is turned down even though a file of that name exists.
const Case cases[] = {
    {"a regular file", [](const HostDirectory& d) { d.write("nvx.cfg", "ATZ\r\n"); }, "nvx.cfg",
     DosError::none, "", DosError::none, "ATZ\r\n"},
    {"the name in upper case on the host",
     [](const HostDirectory& d) { d.write("NVX.CFG", "ATZ\r\n"); }, "nvx.cfg", DosError::none, "",
     DosError::none, "ATZ\r\n"},
    {"mixed case asked for", [](const HostDirectory& d) { d.write("nvx.cfg", "AT\r\n"); },
     "Nvx.Cfg", DosError::none, "", DosError::none, "AT\r\n"},
    {"both spellings: the exact one wins",
     [](const HostDirectory& d) {
         // The two files differ in content, so the text read back tells which of them was opened.
         d.write("NVX.CFG", "upper");
         d.write("nvx.cfg", "lower");
     },
     "nvx.cfg", DosError::none, "", DosError::none, "lower"},
    {"an empty file", [](const HostDirectory& d) { d.write("nvx.cfg", ""); }, "nvx.cfg",
     DosError::none, "", DosError::none, ""},
    {"nothing there", [](const HostDirectory&) {}, "nvx.cfg", DosError::file_not_found,
     "No such file or directory", DosError::none, ""},
    {"a directory of that name",
     [](const HostDirectory& d) { ASSERT_EQ(mkdir(d.at("nvx.cfg").c_str(), 0755), 0); }, "nvx.cfg",
     DosError::access_denied, "is a directory", DosError::none, ""},
    {"a link to /dev/zero",
     [](const HostDirectory& d) { ASSERT_EQ(symlink("/dev/zero", d.at("nvx.cfg").c_str()), 0); },
     "nvx.cfg", DosError::access_denied, "not a regular file", DosError::none, ""},
    {"a pipe nobody writes to",
     [](const HostDirectory& d) { ASSERT_EQ(mkfifo(d.at("nvx.cfg").c_str(), 0644), 0); }, "nvx.cfg",
     DosError::access_denied, "not a regular file", DosError::none, ""},
    {"a dangling link",
     [](const HostDirectory& d) { ASSERT_EQ(symlink("gone", d.at("nvx.cfg").c_str()), 0); },
     "nvx.cfg", DosError::file_not_found, "No such file or directory", DosError::none, ""},
    {"a file whose reads fail",
     [](const HostDirectory& d) {
         // Opening this file succeeds, but reading at offset 0 fails because nothing is mapped at
         // address 0, which gives a read error after a good open.
         ASSERT_EQ(symlink("/proc/self/mem", d.at("nvx.cfg").c_str()), 0);
     },
     "nvx.cfg", DosError::none, "", DosError::read_fault, ""},
    {"a path, not a DOS name", [](const HostDirectory& d) { d.write("nvx.cfg", "x"); },
     "../nvx.cfg", DosError::file_not_found, "not a DOS file name", DosError::none, ""},
};

TEST(DosHostFiles, EachEntryOpensAndReadsOrGivesADosError) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostDirectory dir;
        c.make(dir);
        vpc::MachineConfig config;
        // The directory is declared before the machine, so the machine is destroyed first and its
        // files are not deleted from under it.
        config.file_source = std::make_shared<host::HostDirectory>(dir.path());
        vpc::Machine machine(config);
        // The dos_ calls take no machine argument; they act on the bound one, so this must come
        // before them.
        machine.bind();
        int16_t handle = dos_open_read(c.ask);
        if (c.open_error != DosError::none) {
            EXPECT_EQ(handle, -1);
            EXPECT_EQ(machine.dos().last_error(), c.open_error);
            // A refused open leaves exactly one entry, marked as not coming from a read, and uses
            // up no handle.
            ASSERT_EQ(machine.dos().file_problems().size(), 1u);
            EXPECT_EQ(machine.dos().file_problems()[0].reason, c.reason);
            EXPECT_FALSE(machine.dos().file_problems()[0].on_read);
            EXPECT_EQ(machine.dos().open_files(), 0);
            continue;
        }
        // DOS gives handles 0 to 4 to its standard devices, so a file's handle starts at 5.
        ASSERT_GE(handle, 5);
        uint8_t buffer[128];
        int16_t got = dos_read(handle, buffer, sizeof buffer);
        if (c.read_error != DosError::none) {
            EXPECT_EQ(got, -1);
            EXPECT_EQ(machine.dos().last_error(), c.read_error);
            // The open succeeded without an entry, so the single one here belongs to the failed
            // read.
            ASSERT_EQ(machine.dos().file_problems().size(), 1u);
            EXPECT_TRUE(machine.dos().file_problems()[0].on_read);
        } else {
            // Zero is a valid result: the empty file gives no bytes and must compare equal to an
            // empty text.
            ASSERT_GE(got, 0);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(got)),
                      c.content);
            EXPECT_TRUE(machine.dos().file_problems().empty());
        }
        // A failed read does not give the handle back, so it is closed in both cases.
        dos_close(handle);
        EXPECT_EQ(machine.dos().open_files(), 0);
        EXPECT_TRUE(machine.faults().empty());
    }
}

// The file is read through its handle as the program asks, not copied at
// open: what the host file holds at each read is what the program gets.
TEST(DosHostFiles, ABigFileIsReadThroughItsHandleNotCopied) {
    HostDirectory dir;
    dir.write("nvx.cfg", std::string(10 * 1000 * 1000, 'A')); // one 10 MB line
    vpc::MachineConfig config;
    config.file_source = std::make_shared<host::HostDirectory>(dir.path());
    vpc::Machine machine(config);
    machine.bind();
    int16_t handle = dos_open_read("nvx.cfg");
    ASSERT_GE(handle, 5);
    uint8_t buffer[128];
    ASSERT_EQ(dos_read(handle, buffer, sizeof buffer), 128);
    EXPECT_EQ(buffer[127], 'A');
    // The first read took 128 bytes, so 200 - 128 = 72 are left for the next one and then the end
    // of the file. A copy made at open would have given another full 128.
    ASSERT_EQ(truncate(dir.at("nvx.cfg").c_str(), 200), 0);
    EXPECT_EQ(dos_read(handle, buffer, sizeof buffer), 72);
    EXPECT_EQ(dos_read(handle, buffer, sizeof buffer), 0);
    dos_close(handle);
}

// The directory itself is absent here, which is a different error from a missing name in a
// directory that exists.
TEST(DosHostFiles, AMissingDirectoryIsPathNotFound) {
    vpc::MachineConfig config;
    config.file_source = std::make_shared<host::HostDirectory>("/nonexistent/zep");
    vpc::Machine machine(config);
    machine.bind();
    EXPECT_EQ(dos_open_read("nvx.cfg"), -1);
    EXPECT_EQ(machine.dos().last_error(), DosError::path_not_found);
}

TEST(DosHostFiles, EveryHandleInUseIsTooManyOpenFiles) {
    HostDirectory dir;
    dir.write("nvx.cfg", "ATZ\r\n");
    vpc::MachineConfig config;
    config.file_source = std::make_shared<host::HostDirectory>(dir.path());
    vpc::Machine machine(config);
    machine.bind();
    // No handle is closed, so the ninth open is the one that fails and sets the error. The bound
    // of 100 ends the loop if opens never fail.
    int opened = 0;
    while (dos_open_read("nvx.cfg") >= 0 && opened < 100) opened++;
    EXPECT_EQ(opened, 8);
    EXPECT_EQ(machine.dos().last_error(), DosError::too_many_open_files);
}

} // namespace

namespace {

// DOS's own answer to a critical error: "Abort, Retry, Fail?" on the screen, and the key the
// operator types, read from the BIOS's buffer.
struct PromptCase {
    const char* keys;
    int16_t opened; // -1: the open failed
    uint32_t errors;
    bool terminated; // Abort: DOS would have ended the program
};

TEST(DosCriticalError, DosOwnHandlerAsksAndDoesWhatTheKeySays) {
    // Retry meets the same drive and asks again, so "rf" counts two prompts before failing. Ignore
    // is accepted although the prompt does not list it, and the open then returns handle 5. Abort
    // only sets a flag and fails the open, so the test can go on.
    for (const PromptCase& c : {PromptCase{"f", -1, 1, false}, PromptCase{"rf", -1, 2, false},
                                PromptCase{"i", 5, 1, false}, PromptCase{"a", -1, 1, true}}) {
        SCOPED_TRACE(c.keys);
        vpc::Machine machine;
        machine.bind();
        machine.dos().add_file("NVX.CFG", "ATZ\r\n");
        machine.dos().set_drive_not_ready(true);
        // The keys are scheduled before the open, because the open does not return until the
        // prompt is answered. With the default gap the second key of "rf" follows 30 ms after the
        // first.
        vpc::type_text(machine, 1000000, c.keys);
        EXPECT_EQ(dos_open_read("nvx.cfg"), c.opened);
        EXPECT_EQ(machine.dos().critical_prompts(), c.errors);
        EXPECT_EQ(machine.dos().break_terminated(), c.terminated);
        EXPECT_NE(machine.screen().row_text(2).find("Abort, Retry, Fail?"), std::string::npos);
        EXPECT_EQ(machine.dos().stdout_raw(), "") << "the prompt goes to the console only";
    }
}

TEST(DosCriticalError, DosOwnPromptOverALockedKeyboardIsStuck) {
    vpc::Machine machine;
    machine.bind();
    // Vector 0x09 is the keyboard interrupt. With a routine that does nothing there, no key
    // reaches the BIOS buffer and the prompt can't be answered.
    machine.cpu().vector_set(0x09, [] {}); // a program's keyboard lock
    // Makes the write below raise the critical error that brings up the prompt.
    machine.dos().set_stdout_write_protected(true);
    dos_write_stdout("x", 1);
    // The call must come back with the machine marked as stuck instead of waiting forever, and the
    // character must not have been written.
    EXPECT_TRUE(machine.stuck());
    EXPECT_EQ(machine.dos().stdout_raw(), "");
}

} // namespace
