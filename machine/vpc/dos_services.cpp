#include "vpc/dos_services.h"

#include <cctype>

#include "vpc/machine.h"

namespace vpc {

namespace {
const uint8_t ctrl_c = 0x03;
const size_t max_handles = 8;
const int16_t first_file_handle = 5; // 0 to 4 are the standard handles
const uint16_t max_read = 0x7FFF;    // the most a read can report in its int16_t result
const size_t max_file_problems = 16;
const uint32_t max_retries = 16; // a handler that answers Retry for ever is a fault

void program_critical_error_entry() {
    Machine::bound()->dos().answer_with_program_handler();
}
} // namespace

Dos::Dos(Machine& machine, bool break_checking, std::shared_ptr<FileSource> files)
    : machine_(machine), break_checking_(break_checking), files_source_(std::move(files)) {}

std::string Dos::upper(const std::string& name) {
    std::string out = name;
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The console driver, as DOS's is: its break routine (INT 1Bh) leaves a ^C for the next read,
// and it drops the 0000h word that the BIOS puts in the buffer at Ctrl-Break.
bool Dos::console_ready() {
    Keyboard& keys = machine_.keyboard();
    while (!keys.buffer_empty() && keys.buffer_peek() == 0x0000) keys.buffer_take();
    return break_pending_ || pending_scan_ >= 0 || !keys.buffer_empty();
}

uint8_t Dos::console_peek() {
    if (break_pending_) return ctrl_c;
    if (pending_scan_ >= 0) return static_cast<uint8_t>(pending_scan_);
    return static_cast<uint8_t>(machine_.keyboard().buffer_peek() & 0xFF);
}

uint8_t Dos::console_take() {
    if (break_pending_) {
        break_pending_ = false;
        return ctrl_c;
    }
    if (pending_scan_ >= 0) {
        uint8_t scan = static_cast<uint8_t>(pending_scan_);
        pending_scan_ = -1;
        return scan;
    }
    uint16_t word = machine_.keyboard().buffer_take();
    uint8_t ascii = static_cast<uint8_t>(word & 0xFF);
    if (ascii == 0) pending_scan_ = word >> 8; // extended key: 0, then its scan code
    return ascii;
}

// As DOS at a call that checks: a ^C next from the console (typed, or left by Ctrl-Break) is
// taken, echoed and handed to the INT 23h handler.
void Dos::check_break() {
    if (in_break_handler_) return;
    if (!console_ready() || console_peek() != ctrl_c) return;
    (void)console_take();
    emit("^C\r\n", 4);
    breaks_handled_++;
    in_break_handler_ = true;
    int resume = break_handler_ ? break_handler_() : 0;
    in_break_handler_ = false;
    if (!resume) {
        break_terminated_ = true;
        machine_.diagnostics().fault("DOS would have ended the program at Ctrl-Break");
    }
}

InterruptVector Dos::critical_error_vector(uint8_t (*handler)()) {
    critical_handler_ = handler;
    return program_critical_error_entry;
}

bool Dos::critical_error(const char* what) {
    for (uint32_t tries = 0; tries < max_retries; tries++) {
        critical_errors_++;
        critical_what_ = what;
        critical_answer_ = answer_fail;
        machine_.cpu().invoke(machine_.vector(0x24));
        switch (critical_answer_) {
        case answer_ignore:
            return true;
        case answer_retry:
            continue; // the drive is still not ready
        case answer_abort:
            break_terminated_ = true;
            machine_.diagnostics().fault(
                "DOS would have ended the program: Abort at a critical error");
            return false;
        default:
            return false;
        }
    }
    machine_.diagnostics().fault("the critical-error handler answers Retry for ever");
    return false;
}

void Dos::ask_abort_retry_fail() {
    critical_prompts_++;
    const std::string prompt = std::string("\r\n") + critical_what_ + "\r\nAbort, Retry, Fail?";
    for (char c : prompt) machine_.screen().teletype(c);
    critical_answer_ = answer_fail;
    if (!machine_.bios().keyboard_handler_in_place()) {
        machine_.diagnostics().set_stuck(
            "DOS asks \"Abort, Retry, Fail?\" of a keyboard that is locked");
        return;
    }
    // The prompt reads the BIOS's keys with interrupts on, as DOS's console input does, and
    // with no ^C check of its own.
    const bool interrupts_were_on = machine_.interrupt_flag();
    machine_.cpu().interrupts_on();
    const uint8_t key = static_cast<uint8_t>(std::toupper(read_key()));
    machine_.cpu().interrupts_restore(interrupts_were_on);
    machine_.screen().teletype(static_cast<char>(key));
    critical_answer_ = key == 'A'   ? answer_abort
                       : key == 'R' ? answer_retry
                       : key == 'I' ? answer_ignore
                                    : answer_fail;
}

// Function 0Bh: checks for a break whatever the break setting.
bool Dos::key_available() {
    check_break();
    if (console_ready()) {
        hopeless_poll_ = false;
        return true;
    }
    if (machine_.keyboard().key_can_arrive()) {
        hopeless_poll_ = false;
        return false;
    }
    // Polled again after idling, and still nothing can ever come: a loop that
    // would never end. Hand it the stuck key.
    if (hopeless_poll_ && machine_.cpu().idle_calls() != hopeless_idle_mark_) {
        hopeless_poll_ = false;
        int key = key_from_outside();
        if (key == key_source_typed) return false;
        machine_.keyboard().buffer_put(static_cast<uint8_t>(key));
        return true;
    }
    hopeless_poll_ = true;
    hopeless_idle_mark_ = machine_.cpu().idle_calls();
    return false;
}

int Dos::key_from_outside() {
    const std::function<int()>& source = machine_.config().key_source;
    int key = source ? source() : -1;
    if (key >= 0) return key & 0xFF;
    if (key == key_source_typed && machine_.keyboard().key_can_arrive()) return key;
    machine_.diagnostics().set_stuck("waiting for a key that can never come", true);
    return machine_.config().stuck_key;
}

// Function 07h: no break check; a ^C, or a Ctrl-Break, reads as 03h.
uint8_t Dos::read_key() {
    while (!console_ready()) {
        if (!machine_.keyboard().key_can_arrive()) {
            int key = key_from_outside();
            if (key != key_source_typed) machine_.keyboard().buffer_put(static_cast<uint8_t>(key));
            continue;
        }
        machine_.cpu().cpu_idle();
    }
    return console_take();
}

void Dos::emit(const char* bytes, size_t length) {
    const bool keep = machine_.config().keep_stdout;
    if (keep) raw_.append(bytes, length);
    for (size_t i = 0; i < length; i++) {
        char c = bytes[i];
        machine_.screen().teletype(c);
        if (!keep) continue;
        if (host_cr_held_) {
            host_cr_held_ = false;
            if (c != '\n') host_ += '\r';
        }
        if (c == '\r')
            host_cr_held_ = true;
        else
            host_ += c;
    }
    machine_.clock().advance(static_cast<uint64_t>(machine_.config().console_char_cost_ns) *
                             length);
    if (listener_) listener_(bytes, length);
    for (size_t i = 0; i < watchers_.size(); i++) {
        std::function<void()> watcher = watchers_[i]; // it may add another
        watcher();
    }
}

void Dos::direct_output(uint8_t c) {
    char ch = static_cast<char>(c);
    emit(&ch, 1);
}

// Function 40h to the console checks for a break whatever the break setting, as the console
// output functions do; 06h (direct_output) never does.
void Dos::write_stdout(const char* bytes, uint16_t length) {
    check_break();
    // On a write-protected disk nothing is written, whatever the answer.
    if (stdout_write_protected_) {
        (void)critical_error("Write protect error writing drive A");
        return;
    }
    emit(bytes, length);
}

void Dos::note_problem(const std::string& name, const std::string& path, DosError error,
                       const std::string& reason, bool on_read) {
    last_error_ = error;
    if (file_problems_.size() < max_file_problems)
        file_problems_.push_back(FileProblem{name, path, error, reason, on_read});
}

int16_t Dos::open_read(const char* name) {
    if (break_checking_) check_break();
    if (drive_not_ready_ && !critical_error("Not ready reading drive A")) {
        note_problem(name, name, DosError::failed_at_critical_error, "drive not ready", false);
        return -1;
    }
    OpenFile file;
    file.open = true;
    file.name = name;
    auto found = files_.find(upper(name));
    if (found != files_.end()) {
        file.bytes = found->second;
    } else if (!files_source_) {
        note_problem(name, name, DosError::file_not_found, "not in the file table", false);
        return -1;
    } else {
        file.source = files_source_->open(name);
        if (!file.source->is_open()) {
            note_problem(name, file.source->path(), file.source->error(), file.source->reason(),
                         false);
            return -1;
        }
    }
    size_t slot = 0;
    while (slot < handles_.size() && handles_[slot].open) slot++;
    if (slot >= max_handles) {
        note_problem(name, name, DosError::too_many_open_files, "no handle free", false);
        return -1;
    }
    if (slot == handles_.size()) handles_.emplace_back();
    handles_[slot] = std::move(file);
    files_opened_++;
    return static_cast<int16_t>(slot + first_file_handle);
}

int16_t Dos::read(int16_t handle, uint8_t* buffer, uint16_t length) {
    if (break_checking_) check_break();
    size_t index = static_cast<size_t>(handle - first_file_handle);
    if (handle < first_file_handle || index >= handles_.size() || !handles_[index].open) {
        last_error_ = DosError::access_denied;
        return -1;
    }
    // A DOS read returns at most what a 16-bit count can say.
    if (length > max_read) length = max_read;
    OpenFile& file = handles_[index];
    if (file.source) {
        int32_t got = file.source->read(buffer, length);
        if (got < 0) {
            note_problem(file.name, file.source->path(), file.source->error(),
                         file.source->reason(), true);
            return -1;
        }
        return static_cast<int16_t>(got);
    }
    size_t left = file.bytes.size() - file.position;
    size_t count = left < length ? left : length;
    for (size_t i = 0; i < count; i++)
        buffer[i] = static_cast<uint8_t>(file.bytes[file.position + i]);
    file.position += count;
    return static_cast<int16_t>(count);
}

void Dos::close(int16_t handle) {
    size_t index = static_cast<size_t>(handle - first_file_handle);
    if (handle < first_file_handle || index >= handles_.size() || !handles_[index].open) {
        machine_.diagnostics().fault("close of a handle that is not open");
        return;
    }
    handles_[index].open = false;
    handles_[index].source.reset();
    handles_[index].bytes.clear();
}

int Dos::open_files() const {
    int count = 0;
    for (const OpenFile& file : handles_) count += file.open ? 1 : 0;
    return count;
}

} // namespace vpc
