#!/usr/bin/env python3
"""zep-sim --realtime runs as fast as a PC would, no faster: the refusal of a modem of the
wrong platform comes after the handshake's real 0.85 s, as the summary's virtual time says.

usage: sim_realtime_test.py ZEP_SIM
"""
import re
import subprocess
import sys
import time

start = time.monotonic()
r = subprocess.run([sys.argv[1], "--realtime", "--fault=platform_14", "/Q"],
                   capture_output=True, text=True, timeout=30)
wall = time.monotonic() - start
if r.returncode != 16:
    print("FAIL: exit %d, wanted 16\n%s" % (r.returncode, r.stderr))
    sys.exit(1)
m = re.search(r"; ([0-9.]+) s virtual, ", r.stderr)
if not m:
    print("FAIL: no summary line:\n" + r.stderr)
    sys.exit(1)
virtual = float(m.group(1))
if virtual < 0.5 or wall < virtual or wall > virtual + 2.0:
    print("FAIL: virtual %.3f s took %.3f s of wall time" % (virtual, wall))
    sys.exit(1)
