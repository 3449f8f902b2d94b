"""What STATE.COM prints, read back and compared: a run must leave the PC as it found it.

STATE.COM prints one "name value" line per item, in hexadecimal; the BIOS tick count
("tick") moves on its own and is checked apart, as a measure of the run's time.
"""

TICKS_PER_SECOND = 1193182 / 65536

# Where the run's own UART is left: 8 data bits, no parity, one stop bit, DTR, RTS and
# OUT2 up (the modem keeps its line), its interrupts off (IER as found, checked below).
RUN_PORT_AFTER = {"lcr": 0x03, "mcr": 0x0B}

# The timer's request can be pending at the instant STATE reads the register.
IRR_TIMER = 0x01


def parse(text):
    state = {}
    for line in text.splitlines():
        if line.strip():
            name, value = line.split()
            state[name] = value
    return state


def ticks(state):
    return int(state["tick"], 16)


def differences(before, after, run_port=None, keys_typed=False):
    """The items the run did not leave as found. run_port: the base address of the UART
    that the run opened, if it opened one; keys_typed: whether keys were typed into the
    session, so that the buffer pointers have moved (but must leave the buffer empty)."""
    faults = []
    if set(before) != set(after):
        return ["STATE printed other items after the run: %s" % sorted(set(before) ^ set(after))]
    port_prefix = "uart_%X_" % run_port if run_port else None
    for name in sorted(before):
        was, now = before[name], after[name]
        if name == "tick":
            continue
        if name.startswith("keyboard_") and keys_typed:
            continue
        if name == "pic_master_irr":
            was, now = ("%02X" % (int(v, 16) & ~IRR_TIMER) for v in (was, now))
        if port_prefix and name.startswith(port_prefix) and name[len(port_prefix):] in RUN_PORT_AFTER:
            wanted = RUN_PORT_AFTER[name[len(port_prefix):]]
            if int(now, 16) != wanted:
                faults.append("%s %s after the run, not %02X" % (name, now, wanted))
            continue
        if was != now:
            faults.append("%s %s before the run, %s after" % (name, was, now))
    if after["keyboard_head"] != after["keyboard_tail"]:
        faults.append("keys left in the BIOS buffer (head %s, tail %s)"
                      % (after["keyboard_head"], after["keyboard_tail"]))
    return faults
