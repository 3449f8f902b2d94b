"""DOSBox as the tests run it: its configuration, a batch file's exit codes, and the
process itself, headless or in a window of its own under Xvfb where keys are typed.

DOSBox and Xvfb run in their own process groups and are always ended, whatever happens.
"""
import os
import signal
import subprocess
import time

# The file the batch writes just before the run that keys are typed into.
READY = "READY.TXT"


def end_group(process):
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
            process.wait(timeout=5)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            process.wait()


def config(drive, serial2, batch):
    """serial2: DOSBox's line for COM 2, e.g. "dummy irq:3"."""
    return "\n".join([
        # Keys typed under Xvfb arrive as X key symbols, mapped by DOSBox, not by a keymap
        # that assumes a PC keyboard's codes.
        "[sdl]", "output=surface", "usescancodes=false",
        "[dosbox]", "machine=svga_s3", "memsize=4",
        "[cpu]", "core=normal", "cputype=386", "cycles=fixed 20000",
        "[mixer]", "nosound=true", "[speaker]", "pcspeaker=false",
        "[serial]", "serial1=disabled", "serial2=" + serial2,
        "[dos]", "keyboardlayout=none",
        "[autoexec]", "mount c \"%s\"" % drive, "c:", "call %s" % batch, "exit", ""])


def exit_code_lines(rc_file):
    """Batch lines that write "exit N" to rc_file. DOSBox opens a line's redirection before
    it tests the IF, so each line appends, and only the one whose range holds the exit code
    writes."""
    lines = ["if errorlevel %d if not errorlevel %d echo exit %d>> %s" % (n, n + 1, n, rc_file)
             for n in range(255)]
    lines.append("if errorlevel 255 echo exit 255>> %s" % rc_file)
    return lines


class Display:
    """An X server of its own (Xvfb -noreset, a free display number)."""

    def __enter__(self):
        read, write = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-noreset", "-nolisten", "tcp", "-displayfd",
                                        str(write), "-screen", "0", "800x600x24"],
                                       pass_fds=(write,), stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            end_group(self.server)
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number
        return self

    def __exit__(self, *exc):
        end_group(self.server)

    def xdotool(self, *args, timeout=10):
        return subprocess.run(["xdotool"] + list(args), env=dict(os.environ, DISPLAY=self.name),
                              capture_output=True, text=True, timeout=timeout)


def type_keys(display, drive, box, steps, deadline):
    """Once the batch has written READY, focuses DOSBox's window and runs the steps: each a
    pause in seconds and xdotool's arguments. False when DOSBox ended or the time ran out
    first."""
    ready = os.path.join(drive, READY)
    while not os.path.exists(ready):
        if box.poll() is not None or time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    found = display.xdotool("search", "--sync", "--class", "dosbox")
    windows = found.stdout.split()
    if not windows:
        return False
    display.xdotool("windowfocus", "--sync", windows[0])
    for pause, args in steps:
        time.sleep(pause)
        if box.poll() is not None:
            return False
        display.xdotool(*args)
    return True


def run(dosbox, work, conf_text, limit, steps=None):
    """Runs DOSBox on conf_text until it exits or limit seconds pass; steps: keys to type
    (see type_keys), under an Xvfb of its own. Returns the wall seconds, or None when DOSBox
    had to be ended; and whether every key was typed."""
    conf = os.path.join(work, "dosbox.conf")
    with open(conf, "w") as f:
        f.write(conf_text)
    drive = os.path.join(work, "c")
    env = dict(os.environ, SDL_AUDIODRIVER="dummy", HOME=work)
    log = open(os.path.join(work, "dosbox.log"), "w")

    def start(display):
        if display:
            env["DISPLAY"] = display.name
        else:
            env["SDL_VIDEODRIVER"] = "dummy"
        return subprocess.Popen([dosbox, "-conf", conf, "-exit"], stdout=log, stderr=log,
                                stdin=subprocess.DEVNULL, env=env, start_new_session=True)

    def wait(box, started):
        try:
            box.wait(timeout=max(0.0, started + limit - time.monotonic()))
        except subprocess.TimeoutExpired:
            return None
        finally:
            end_group(box)
        return time.monotonic() - started

    typed = True
    if steps:
        with Display() as display:
            started = time.monotonic()
            box = start(display)
            try:
                typed = type_keys(display, drive, box, steps, started + limit)
            except BaseException:
                end_group(box)
                raise
            return wait(box, started), typed
    started = time.monotonic()
    return wait(start(None), started), typed
