// The DOS of the virtual PC: Ctrl-Break, console input and output, read-only
// files (from an in-memory table, else from the machine's file source through handles).
#pragma once
#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "machine_types.h"
#include "vpc/file_source.h"

namespace vpc {

class Machine;

class Dos {
  public:
    Dos(Machine& machine, bool break_checking, std::shared_ptr<FileSource> files);

    // The services of dos.h.
    void set_break_checking(bool on) { break_checking_ = on; }
    void install_break_handler(int (*handler)()) { break_handler_ = handler; }
    bool key_available();
    uint8_t read_key();
    void direct_output(uint8_t c);
    void write_stdout(const char* bytes, uint16_t length);
    int16_t open_read(const char* name);
    int16_t read(int16_t handle, uint8_t* buffer, uint16_t length);
    void close(int16_t handle);

    // Set by the default INT 1B handler.
    void set_break_pending() { break_pending_ = true; }

    // Critical errors: a file call meets a drive that is not ready, or standard output goes
    // to a write-protected disk. DOS calls interrupt 24h and does what its answer (AL) says.
    void set_drive_not_ready(bool on) { drive_not_ready_ = on; }
    void set_stdout_write_protected(bool on) { stdout_write_protected_ = on; }
    static const uint8_t answer_ignore = 0, answer_retry = 1, answer_abort = 2, answer_fail = 3;
    // dos.h's dos_critical_error_vector: the one entry that calls the program's handler.
    InterruptVector critical_error_vector(uint8_t (*handler)());
    void answer_with_program_handler() { critical_answer_ = critical_handler_(); }
    // DOS's own handler (COMMAND.COM's): "Abort, Retry, Fail?" on the screen, and a key. Any
    // key but A, R or I is taken for F, where DOS would ask again.
    void ask_abort_retry_fail();
    uint32_t critical_errors() const { return critical_errors_; }
    uint32_t critical_prompts() const { return critical_prompts_; }

    // For tests and front ends.
    bool break_checking() const { return break_checking_; }
    bool break_pending() const { return break_pending_; }
    int (*break_handler() const)() { return break_handler_; }
    uint32_t breaks_handled() const { return breaks_handled_; }
    // DOS would have ended the program (no handler, or a zero result).
    bool break_terminated() const { return break_terminated_; }
    const std::string& stdout_raw() const { return raw_; }
    const std::string& stdout_host() const { return host_; } // CR before LF dropped
    // Gets the raw bytes, as DOS wrote them.
    void set_stdout_listener(std::function<void(const char*, size_t)> listener) {
        listener_ = std::move(listener);
    }
    // Called after every write to standard output, in the order they were added (a watcher
    // may add another).
    void add_stdout_watcher(std::function<void()> watcher) {
        watchers_.push_back(std::move(watcher));
    }
    void add_file(const std::string& name, const std::string& bytes) {
        files_[upper(name)] = bytes;
    }
    int open_files() const;
    uint32_t files_opened() const { return files_opened_; }
    // What went wrong with a file, as the program's DOS call saw it and as the
    // host put it: every failed open and read, in order (the first few).
    struct FileProblem {
        std::string name; // as the program asked for it
        std::string path; // where the host looked
        DosError error;
        std::string reason;
        bool on_read; // else on open
    };
    const std::vector<FileProblem>& file_problems() const { return file_problems_; }
    DosError last_error() const { return last_error_; }

  private:
    static std::string upper(const std::string& name);
    // The console device: a key or a break's ^C ready, the next one, and taking it.
    bool console_ready();
    uint8_t console_peek();
    uint8_t console_take();
    void check_break();
    // Interrupt 24h for one error, asked again while it answers Retry; true when the call goes
    // on as if nothing had happened (Ignore).
    bool critical_error(const char* what);
    // A key from the configured source, the stuck key when there is none, or
    // key_source_typed when the source typed keys on the keyboard.
    int key_from_outside();
    void emit(const char* bytes, size_t length);

    Machine& machine_;
    bool break_checking_;
    std::shared_ptr<FileSource> files_source_;
    int (*break_handler_)() = nullptr;
    bool break_pending_ = false;
    bool in_break_handler_ = false;
    uint32_t breaks_handled_ = 0;
    bool break_terminated_ = false;
    bool drive_not_ready_ = false;
    bool stdout_write_protected_ = false;
    uint8_t (*critical_handler_)() = nullptr;
    uint8_t critical_answer_ = answer_fail;
    const char* critical_what_ = "";
    uint32_t critical_errors_ = 0;
    uint32_t critical_prompts_ = 0;
    int pending_scan_ = -1; // second half of an extended key
    bool hopeless_poll_ = false;
    uint64_t hopeless_idle_mark_ = 0;

    std::string raw_;
    std::string host_;
    bool host_cr_held_ = false;
    std::function<void(const char*, size_t)> listener_;
    std::vector<std::function<void()>> watchers_;

    std::map<std::string, std::string> files_;
    struct OpenFile {
        bool open = false;
        std::string name;
        std::string bytes; // a file of the table
        size_t position = 0;
        std::unique_ptr<SourceFile> source; // a file of the file source, when set
    };
    void note_problem(const std::string& name, const std::string& path, DosError error,
                      const std::string& reason, bool on_read);
    std::vector<FileProblem> file_problems_;
    DosError last_error_ = DosError::none;
    std::vector<OpenFile> handles_;
    uint32_t files_opened_ = 0;
};

} // namespace vpc
