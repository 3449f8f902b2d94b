"""A Linux guest in QEMU (TCG) that boots this machine's own kernel with a small busybox
initramfs and runs a statically linked zep inside, on the kernel's real serial drivers: its
8250 on an emulated 16550A (ttyS1) or ftdi_sio on an emulated USB serial adapter
(ttyUSB0). The device's far end is zep-modem on a host pty, so each speed the guest sets
reaches the modem; on USB through a host-side model of a real chip's latency timer, which
QEMU's adapter lacks. The guest reports zep's exit code, output and processor time on its
console, and those of a second zep on the device when asked."""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import termios
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from modem_process import ahead_of_the_host  # noqa: E402

# Loaded in this order: each needs the ones before it.
USB_MODULES = ("usb-common", "usbcore", "xhci-hcd", "xhci-pci", "usbserial", "ftdi_sio")
DEVICES = {"8250": "/dev/ttyS1", "usb": "/dev/ttyUSB0"}
# What holds received bytes back on each: the 16550's FIFO trigger, the adapter's timer.
LATENCY = {"8250": "/sys/class/tty/ttyS1/rx_trig_bytes",
           "usb": "/sys/class/tty/ttyUSB0/device/latency_timer"}
# The setting as a real device has it before zep runs, where the emulation's differs.
INITIAL_LATENCY = {"usb": "16"}

INIT = r"""#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
arg() { sed -n "s/.*zep\.$1=\([^ ]*\).*/\1/p" /proc/cmdline; }
device=$(arg device)
switches=$(arg switches | tr , ' ')
for m in %(modules)s; do insmod /lib/modules/$m.ko || echo "@@guest insmod $m failed"; done
i=0
while [ ! -c "$device" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done
cd /zep
# The driver's receive latency before, during and after the run.
attribute=$(arg attribute)
value() { cat "$attribute" 2>/dev/null || echo none; }
# QEMU's adapter reports a latency timer of 0, which the driver keeps; a real chip says 16.
initial=$(arg initial)
[ -n "$initial" ] && echo "$initial" > "$attribute"
before=$(value)
read start _ < /proc/uptime
time -o /tmp/cpu -f "%%e %%U %%S" /bin/zep --log --device="$device" $switches \
    </dev/null >/tmp/out 2>/tmp/err &
pid=$!
second=$(arg second)
if [ -n "$second" ]; then
    # Once the first has the device (its latency lowered) and is talking to the modem, a
    # second zep on it.
    i=0
    while [ "$(value)" != 1 ] && [ $i -lt 600 ] && kill -0 $pid 2>/dev/null; do
        sleep 0.1; i=$((i+1))
    done
    sleep 2
    read t0 _ < /proc/uptime
    /bin/zep --device="$device" $switches </dev/null >/tmp/out2 2>/tmp/err2
    rc2=$?
    read t1 _ < /proc/uptime
    echo "@@second $rc2 $t0 $t1 $(value)"
    echo "@@second-stdout"
    cat /tmp/out2
    echo "@@second-stderr"
    cat /tmp/err2
    echo "@@second-end"
    [ "$second" = term ] && kill -TERM $(pidof zep)
fi
while kill -0 $pid 2>/dev/null; do sleep 1; value >> /tmp/during; done
wait $pid
rc=$?
read end _ < /proc/uptime
# Those of the first and last 10 s may have been taken before zep opened the device or
# after it let go (a busy host slows the guest).
during=$(awk -v n="$(wc -l < /tmp/during)" 'NR > 10 && NR <= n - 10' /tmp/during |
         sort -u | tr '\n' ' ')
echo "@@latency $before|$during|$(value)"
echo "@@zep-wall $start $end"
echo "@@zep-cpu $(tail -n 1 /tmp/cpu)"
echo "@@zep-stdout"
cat /tmp/out
echo "@@zep-stderr"
cat /tmp/err
echo "@@zep-exit $rc"
poweroff -f
"""


def kernel():
    """The newest kernel installed here, and its modules folder."""
    images = sorted(glob.glob("/boot/vmlinuz-*"))
    if not images:
        raise RuntimeError("no /boot/vmlinuz-*: install linux-image-amd64")
    image = images[-1]
    release = os.path.basename(image)[len("vmlinuz-"):]
    config = "/boot/config-" + release
    if os.path.exists(config) and "CONFIG_SERIAL_8250=y\n" not in open(config).read():
        raise RuntimeError(image + " has no 8250 driver built in")
    return image, "/lib/modules/" + release


def module_file(modules_dir, name):
    for pattern in (name, name.replace("-", "_")):
        found = glob.glob(os.path.join(modules_dir, "kernel", "**", pattern + ".ko*"),
                          recursive=True)
        if found:
            return found[0]
    raise RuntimeError("no module %s under %s" % (name, modules_dir))


def make_initramfs(zep_static, examples, folder):
    """An uncompressed newc cpio holding busybox, zep, nvx.cfg and the USB modules."""
    _, modules_dir = kernel()
    root = os.path.join(folder, "root")
    for d in ("bin", "dev", "proc", "sys", "tmp", "zep", "lib/modules", "var/lock"):
        os.makedirs(os.path.join(root, d), exist_ok=True)
    shutil.copy("/bin/busybox", os.path.join(root, "bin", "busybox"))
    shutil.copy(zep_static, os.path.join(root, "bin", "zep"))
    shutil.copy(os.path.join(examples, "nvx.cfg"), os.path.join(root, "zep", "nvx.cfg"))
    for name in USB_MODULES:
        source = module_file(modules_dir, name)
        if source.endswith(".xz"):
            raise RuntimeError(source + " is compressed: busybox insmod takes plain .ko")
        shutil.copy(source, os.path.join(root, "lib", "modules", name + ".ko"))
    with open(os.path.join(root, "init"), "w") as f:
        f.write(INIT % {"modules": " ".join(USB_MODULES)})
    os.chmod(os.path.join(root, "init"), 0o755)
    image = os.path.join(folder, "initramfs.cpio")
    names = subprocess.run(["find", "."], cwd=root, capture_output=True, check=True).stdout
    with open(image, "wb") as out:
        subprocess.run(["cpio", "-o", "-H", "newc", "--quiet"], cwd=root, input=names,
                       stdout=out, check=True)
    return image


SPEEDS = {getattr(termios, "B%d" % r): r for r in (9600, 19200, 38400, 57600, 115200)}


class Modem:
    """zep-modem on a new pty, saving what it received; the pty's slave is held open here
    too, so the modem's session spans the guest's whole life. The line's speed is watched
    as the guest sets it, and each log line is stamped as it comes, so that the probe
    turnaround (the answer's stop bit to the PC's tty at the run's rate) can be told."""

    def __init__(self, modem, options, folder, kill_after_code=None):
        self.kill_after_code = kill_after_code
        self.killed_at = None
        self.save = os.path.join(folder, "save")
        os.makedirs(self.save, exist_ok=True)
        self.log_path = os.path.join(folder, "modem.log")
        self.proc = subprocess.Popen([modem, "--pty", "--once", "--save=" + self.save,
                                      "--modem=" + options],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     preexec_fn=ahead_of_the_host)
        self.path = self.proc.stdout.readline().decode().strip()
        if not self.path.startswith("/dev/"):
            raise RuntimeError("zep-modem gave no pty")
        self.holder = os.open(self.path, os.O_RDWR | os.O_NOCTTY)
        self.lines = []  # (arrival, text)
        self.speeds = []  # (time, bit/s) at each change
        self.done = False
        self.threads = [threading.Thread(target=self._read_log, daemon=True),
                        threading.Thread(target=self._watch_speed, daemon=True)]
        for t in self.threads:
            t.start()

    def _read_log(self):
        for raw in self.proc.stderr:
            text = raw.decode("utf-8", "replace")
            self.lines.append((time.monotonic(), text))
            if self.kill_after_code is not None and "waiting for the modem code" in text:
                threading.Timer(self.kill_after_code, self._kill).start()

    def _kill(self):
        self.killed_at = time.monotonic()
        self.proc.kill()

    def first(self, event):
        """When the log line of event first came (monotonic clock), or None."""
        return next((when for when, text in self.lines if text.rstrip().endswith(event)), None)

    def _watch_speed(self):
        last = None
        while not self.done:
            try:
                speed = termios.tcgetattr(self.holder)[5]
            except termios.error:
                return
            if speed != last:
                self.speeds.append((time.monotonic(), SPEEDS.get(speed, 0)))
                last = speed
            time.sleep(0.0005)

    def finish(self):
        self.done = True
        self.threads[1].join()
        os.close(self.holder)
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.threads[0].join(timeout=5)
        log = "".join(text for _, text in self.lines)
        with open(self.log_path, "w") as f:
            f.write(log)
        return log

    def turnarounds_ms(self, run_rate, probe_rate=19200):
        """For each probe the modem answered: from the answer's stop bit to the PC's tty at
        the run's rate, in ms. The modem's clock is placed on this one by the line that
        came soonest after its own time."""
        stamped = []
        for arrival, text in self.lines:
            found = re.match(r"zep-modem: +([\d.]+) s  (.*)", text)
            if found:
                stamped.append((arrival, float(found.group(1)), found.group(2)))
        if not stamped:
            return []
        offset = min(arrival - t for arrival, t, _ in stamped)
        result = []
        for _, t, what in stamped:
            if not what.endswith("probe answered"):
                continue
            stop_bit = t + offset + 10 / probe_rate
            later = [when for when, rate in self.speeds if when > stop_bit - 0.002 and
                     rate == run_rate]
            if later:
                result.append((later[0] - stop_bit) * 1000)
        return result


class Result:
    def __init__(self, console, wall):
        self.console = console
        self.wall = wall
        text = console.replace("\r", "")
        exit_line = re.search(r"^@@zep-exit (\d+)$", text, re.M)
        self.exit_code = int(exit_line.group(1)) if exit_line else None
        times = re.search(r"^@@zep-wall ([\d.]+) ([\d.]+)$", text, re.M)
        # zep's own run as the guest's clock saw it (a tick of TCG's clock is real time)
        self.zep_wall = float(times.group(2)) - float(times.group(1)) if times else None
        parts = re.search(r"@@zep-stdout\n(.*)@@zep-stderr\n(.*)@@zep-exit", text, re.S)
        self.stdout, self.stderr = (parts.group(1), parts.group(2)) if parts else ("", "")
        cpu = re.search(r"^@@zep-cpu ([\d.]+) ([\d.]+) ([\d.]+)$", text, re.M)
        # zep's share of the guest's processor over its run
        self.cpu_share = ((float(cpu.group(2)) + float(cpu.group(3))) / float(cpu.group(1))
                          if cpu and float(cpu.group(1)) > 0 else None)
        found = re.search(r"^@@second (\d+) ([\d.]+) ([\d.]+) (\S+)\n@@second-stdout\n(.*)"
                          r"@@second-stderr\n(.*)@@second-end$", text, re.M | re.S)
        # A second zep on the device while the first had it: its exit code, how long it
        # took, the latency setting after it, its output.
        self.second = None
        if found:
            self.second = {"exit": int(found.group(1)),
                           "seconds": float(found.group(3)) - float(found.group(2)),
                           "latency_after": found.group(4), "stdout": found.group(5),
                           "stderr": found.group(6)}
        latency = re.search(r"^@@latency (.*)\|(.*)\|(.*)$", text, re.M)
        # The latency attribute's value before the run, those seen during it, and after.
        self.latency_before, self.latency_during, self.latency_after = (
            (latency.group(1), latency.group(2).split(), latency.group(3)) if latency
            else (None, [], None))


class UsbLatencyModel:
    """The host side of the USB adapter: usb_latency_model.py between zep-modem's pty and
    QEMU's usb-serial chardev, holding the modem's bytes as a real chip's latency timer
    does. Its timer follows the latency the guest's driver sets on the adapter (seen in
    QEMU's trace of the adapter's control requests), or stays at a fixed number of ms."""

    # FTDI's vendor request that sets the latency timer; its value is the timer in ms.
    SET_LATENCY = re.compile(r"usb_serial_handle_control .*got control 0x4009, value 0x([0-9a-f]+)")

    def __init__(self, modem_path, latency):
        self.follow = latency == "follow"
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "usb_latency_model.py")
        self.proc = subprocess.Popen([sys.executable, script, modem_path, "--latency",
                                      "16" if self.follow else str(latency)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, preexec_fn=ahead_of_the_host)
        self.path = self.proc.stdout.readline().decode().strip()
        if not self.path.startswith("/dev/"):
            raise RuntimeError("the USB latency model gave no pty: " +
                               self.proc.stderr.read().decode())

    def qemu_options(self):
        return ["-trace", "usb_serial_handle_control"] if self.follow else []

    def hear_qemu(self, line):
        """A line of QEMU's standard error: a new latency setting goes to the model."""
        found = self.SET_LATENCY.search(line) if self.follow else None
        if found and self.proc.poll() is None:
            try:
                self.proc.stdin.write(b"latency %d\n" % int(found.group(1), 16))
                self.proc.stdin.flush()
            except BrokenPipeError:
                pass

    def finish(self):
        """The settings the model ran at: (time, ms) on the monotonic clock."""
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(timeout=10)
        settings = []
        for line in self.proc.stderr.read().decode().splitlines():
            words = line.split()
            if len(words) == 3 and words[1] == "latency":
                settings.append((float(words[0]), int(words[2])))
        return settings


def run(zep_static, modem, examples, driver, switches, modem_options="", timeout=600,
        folder=None, usb_latency="follow", second=None, kill_modem_after=None):
    """One boot of the guest running zep once on driver ("8250" or "usb") with switches;
    returns the Result, the modem's log and the folder holding its saves.
    usb_latency: the host-side model's latency timer, "follow" (what the guest's driver
    sets) or fixed ms. second: run a second zep on the device once the first has it ("term"
    then ends the first with SIGTERM). kill_modem_after: SIGKILL zep-modem so many seconds
    after the modem code's transfer may begin."""
    image, _ = kernel()
    folder = folder or tempfile.mkdtemp(prefix="zep-guest-")
    initramfs = make_initramfs(zep_static, examples, folder)
    m = Modem(modem, modem_options, folder, kill_after_code=kill_modem_after)
    console = os.path.join(folder, "console.log")
    serial2 = m.path if driver == "8250" else "null"
    usb, model = [], None
    if driver == "usb":
        model = UsbLatencyModel(m.path, usb_latency)
        usb = ["-device", "qemu-xhci,id=xhci", "-chardev", "serial,id=u0,path=" + model.path,
               "-device", "usb-serial,bus=xhci.0,chardev=u0", *model.qemu_options()]
    cmdline = ("console=ttyS0 quiet loglevel=1 panic=-1 zep.device=%s zep.attribute=%s "
               "zep.switches=%s" % (DEVICES[driver], LATENCY[driver], ",".join(switches)))
    if driver in INITIAL_LATENCY:
        cmdline += " zep.initial=" + INITIAL_LATENCY[driver]
    if second:
        cmdline += " zep.second=" + second
    qemu = ["qemu-system-x86_64", "-accel", "tcg", "-m", "256", "-nodefaults",
            "-display", "none", "-no-reboot", "-kernel", image, "-initrd", initramfs,
            "-append", cmdline, "-chardev", "file,id=con,path=" + console,
            "-serial", "chardev:con", "-serial", serial2, *usb]
    start = time.monotonic()
    proc = subprocess.Popen(qemu, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    qemu_errors = []

    def read_qemu():
        for raw in proc.stderr:
            line = raw.decode("utf-8", "replace")
            if model:
                model.hear_qemu(line)
            if "usb_serial_" not in line:
                qemu_errors.append(line)

    reader = threading.Thread(target=read_qemu, daemon=True)
    reader.start()
    try:
        returncode = proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()  # the console tells how far the guest got
        returncode = proc.wait()
    reader.join(timeout=10)
    wall = time.monotonic() - start
    settings = model.finish() if model else []  # it holds the modem's pty open too
    modem_log = m.finish()
    if returncode not in (0, -9):
        raise RuntimeError("qemu exit %d: %s" % (returncode, "".join(qemu_errors)))
    text = open(console, "rb").read().decode("utf-8", "replace") if os.path.exists(console) \
        else ""
    result = Result(text, wall)
    rate = [int(x[3:]) for x in switches if x.startswith("/B=")]
    result.turnarounds_ms = m.turnarounds_ms(rate[0]) if rate else []
    result.model_latencies = settings
    result.modem_killed_at = m.killed_at
    result.first_probe_answer = m.first("probe answered")
    return result, modem_log, m.save
