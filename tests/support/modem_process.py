"""zep-modem as a process, for the tests that run it in real time beside zep or DOSBox."""
import os


def ahead_of_the_host():
    """For zep-modem, which stands for a modem's own hardware: a modem is never kept
    waiting for a processor, so where the host allows it the modem runs before any ordinary
    process (a preexec_fn). What a case then measures of the line is the PC's doing, not a
    busy host's."""
    try:
        os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(1))
    except OSError:
        pass  # not allowed here: an ordinary process


def bytes_read_by(pid):
    """All that a process has read so far: zep-modem reads only the line, so this grows
    once it has taken what the PC wrote."""
    with open("/proc/%d/io" % pid) as f:
        for line in f:
            if line.startswith("rchar:"):
                return int(line.split()[1])
    raise RuntimeError("no rchar in /proc/%d/io" % pid)
