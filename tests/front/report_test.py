#!/usr/bin/env python3
"""zep-sim --report: each report fits docs/report.schema.json and says what the run did, field
by field, against the run's own trace (every character on the line, with its time), its
output and its exit code: a clean download, failed ones, one the operator aborted, and
command lines that never reach the modem.

usage: report_test.py ZEP_SIM SCHEMA
"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import schema_check  # noqa: E402

SIM, SCHEMA = sys.argv[1], json.load(open(sys.argv[2]))
failures = []
XON, XOFF = 0x11, 0x13
# A line the modem cannot make sense of, with bytes a JSON writer must escape.
NVX = b'ATZ\nAT"\\\x01\xe9\nAT&W\n'


def check(ok, message):
    if not ok:
        failures.append(message)
    return ok


def line_chars(trace_path):
    """(time, from_pc, byte, rate) for every character on the line, as the trace tells them."""
    chars = []
    with open(trace_path) as f:
        for line in f:
            if " line " not in line:
                continue
            parts = line.split()
            chars.append((float(parts[0]), parts[2] == "pc->modem", int(parts[3], 16),
                          int(parts[5])))
    return chars


def run(name, *args, keys=None):
    work = tempfile.mkdtemp(prefix="zep-report-")
    with open(os.path.join(work, "nvx.cfg"), "wb") as f:
        f.write(NVX)
    report, trace = os.path.join(work, "r.json"), os.path.join(work, "t.txt")
    cmd = [SIM, "--report=" + report, "--trace=" + trace, "--dir=" + work] + \
        (["--keys=" + keys] if keys else []) + list(args)
    r = subprocess.run(cmd, capture_output=True, cwd=work, timeout=120)
    files = sorted(os.listdir(work))
    check(files == ["nvx.cfg", "r.json", "t.txt"], "%s: files left %r" % (name, files))
    doc = json.load(open(report, encoding="utf-8")) if os.path.exists(report) else None
    chars = line_chars(trace) if os.path.exists(trace) else []
    for p in (report, trace, os.path.join(work, "nvx.cfg")):
        if os.path.exists(p):
            os.remove(p)
    os.rmdir(work)
    if not check(doc is not None, "%s: no report" % name):
        return None, r, chars
    errors = schema_check.validate(SCHEMA, doc)
    check(not errors, "%s: report does not fit the schema: %s" % (name, errors[:5]))
    return doc, r, chars


def common(name, doc, r, args):
    out = r.stdout.decode("cp437", "replace")
    f = doc["final"]
    check(f["exit_code"] == r.returncode, "%s: exit_code %r, zep-sim exited %d" %
          (name, f["exit_code"], r.returncode))
    check(f["message"].strip() in out, "%s: message %r not in the output" % (name, f["message"]))
    check(doc["arguments"] == [a for a in args if a.startswith("/")],
          "%s: arguments %r" % (name, doc["arguments"]))
    check(doc["payload"]["code"]["crc"] == doc["payload"]["code"]["expected_crc"],
          "%s: the code's CRC %r is not the one the program checks" % (name, doc["payload"]))
    check(doc["started"] <= doc["ended"], "%s: ended before it started" % name)
    mode = "identify" if "--identify" in args else "download"
    check(doc["clock"] == "virtual" and doc["mode"] == mode, "%s: clock or mode" % name)


def within(chars, phase, from_pc, last):
    """The characters after a phase's start up to last (the byte that opened it is not its)."""
    return [c for c in chars if c[1] == from_pc and phase["start_s"] < c[0] <= last]


def phases_against_trace(name, doc, chars):
    phases = doc["phases"]
    sent = [c for c in chars if c[1]]
    total = sum(p["bytes_sent"] + p["bytes_sent_after_end"] for p in phases)
    check(total == len(sent), "%s: the phases sent %d bytes, the trace shows %d" %
          (name, total, len(sent)))
    for p in phases:
        if p["kind"] in ("loader", "code"):
            got = within(chars, p, False, p["end_s"])
            for flow, byte in (("xoff", XOFF), ("xon", XON)):
                n = sum(1 for c in got if c[2] == byte)
                check(p[flow] == n, "%s: %s %s %d, the trace shows %d" %
                      (name, p["kind"], flow, p[flow], n))
            others = [c[2] for c in got if c[2] not in (XON, XOFF)]
            check(p["status_bytes"] == others[-1:], "%s: %s status bytes %r, the trace %r" %
                  (name, p["kind"], p["status_bytes"], others))
            payload = [c for c in sent if p["start_s"] <= c[0] <= p["end_s"]]
            check(p["bytes_sent"] == len(payload), "%s: %s sent %d, the trace %d" %
                  (name, p["kind"], p["bytes_sent"], len(payload)))
            whole = p["bytes_sent"] == p["image_bytes"]
            check(p["verdict"] == (others[-1] if whole and others else None),
                  "%s: %s verdict %r" % (name, p["kind"], p["verdict"]))
            if p["progress"]:
                check(p["progress"][-1]["bytes"] == p["bytes_sent"],
                      "%s: progress ends at %r" % (name, p["progress"][-1]))
                times = [q["t_s"] for q in p["progress"]]
                check(times == sorted(times) and p["start_s"] <= times[0] and
                      times[-1] <= p["end_s"], "%s: progress times out of the phase" % name)
        if p["kind"] == "handshake":
            got = [c for c in chars if not c[1] and p["start_s"] <= c[0] <= p["end_s"]]
            answers = [i for i, c in enumerate(got) if c[3] == 9600]
            if p["probe_answer"] is not None:
                check(got[answers[0]][2] == p["probe_answer"], "%s: probe answer" % name)
                ident = [c[2] for c in got[answers[0] + 1:answers[0] + 5]]
                check(p["identification_bytes"] == ident[:len(p["identification_bytes"])],
                      "%s: identification %r, the trace %r" %
                      (name, p["identification_bytes"], ident))
            check(p["status_bytes"] == [c[2] for c in got[-len(p["status_bytes"]):]]
                  if p["status_bytes"] else True, "%s: erase statuses %r" %
                  (name, p["status_bytes"]))
        check(p["start_s"] <= p["end_s"] <= doc["run_s"] + 1e-6, "%s: %s times" %
              (name, p["kind"]))


def case(name, args, kinds, status, exit_code, keys=None, checks=None):
    doc, r, chars = run(name, *args, keys=keys)
    if doc is None:
        return
    common(name, doc, r, args)
    got = [p["kind"] for p in doc["phases"]]
    check(got == kinds, "%s: phases %r, wanted %r" % (name, got, kinds))
    check(doc["final"]["status"] == status and r.returncode == exit_code,
          "%s: status %r exit %d, wanted %d and %d" %
          (name, doc["final"]["status"], r.returncode, status, exit_code))
    check(doc["final"]["download_succeeded"] == (exit_code == 0 and "--identify" not in args),
          "%s: download_succeeded %r" % (name, doc["final"]["download_succeeded"]))
    phases_against_trace(name, doc, chars)
    if checks:
        checks(name, doc)


def clean(name, doc):
    config = doc["phases"][-1]
    check(config["lines"] == [l.decode("latin-1") for l in NVX.split(b"\n") if l],
          "%s: configuration lines %r" % (name, config["lines"]))
    check(config["replies"][:2] == ["ATZ", "OK"], "%s: replies %r" % (name, config["replies"]))
    ident = doc["identification"]
    check(ident["fits"] and ident["answer"] == "phase_command" and
          [ident[k] for k in ("country", "platform", "reserved", "spare")] == [4, 13, 0, 0],
          "%s: identification %r" % (name, ident))
    check(doc["settings"] == {"com_port": 1, "base_address": "0x3F8", "irq": 4,
                              "bit_rate": 115200}, "%s: settings %r" % (name, doc["settings"]))
    check(doc["device"] == "simulated modem on COM 1", "%s: device %r" % (name, doc["device"]))
    loader, code = doc["phases"][1], doc["phases"][3]
    check(loader["image_bytes"] == doc["payload"]["loader"]["bytes"] and
          code["image_bytes"] == doc["payload"]["code"]["bytes"], "%s: image sizes" % name)
    check(code["xoff"] > 0 and len(code["flow"]) == code["xoff"] + code["xon"],
          "%s: the code's XOFF and XON %r %r" % (name, code["xoff"], code["xon"]))


def refused(name, doc):
    ident = doc["identification"]
    # The port closes as the refusal is handed to the UART: the line may never carry it.
    check(not ident["fits"] and ident["platform"] == 14 and ident["answer"] != "phase_command" and
          ident["status"] == 16 and "platform 14" in ident["failed_test"],
          "%s: identification %r" % (name, ident))


def mutations_are_caught(name, doc):
    """The checker itself: a report bent in any of these ways does not fit the schema."""
    bends = [
        lambda d: d.pop("final"),
        lambda d: d["final"].__setitem__("exit_code", "0"),
        lambda d: d["phases"][0].__setitem__("verdict", 20),
        lambda d: d["phases"][1].__setitem__("kind", "payload"),
        lambda d: d["phases"][1]["flow"][0].__setitem__("byte", "XOF"),
        lambda d: d["identification"].__setitem__("status", 20),
        lambda d: d["settings"].__setitem__("base_address", "2F8"),
        lambda d: d.__setitem__("started", "2026-12-25 22:00:00"),
        lambda d: d["phases"][4].__setitem__("extra", 1),
    ]
    for i, bend in enumerate(bends):
        bent = json.loads(json.dumps(doc))
        bend(bent)
        check(schema_check.validate(SCHEMA, bent), "%s: bend %d fits the schema" % (name, i))


def clean_and_checker(name, doc):
    clean(name, doc)
    mutations_are_caught(name, doc)


def identified(name, doc):
    ident, phase = doc["identification"], doc["phases"][0]
    check(ident["fits"] and ident["answer"] == "refusal" and phase["answer"] == "refusal" and
          phase["status_bytes"] == [] and phase["phase_code"] is None,
          "%s: an identification that fits is refused all the same: %r" % (name, phase))


def declined(name, doc):
    check(doc["identification"] is None and doc["phases"] == [],
          "%s: a declined run talks to no modem" % name)


full = ["handshake", "loader", "handshake", "code", "configuration"]
case("clean", ["--port=1", "/Q", "/C=1", "/B=115200"], full, 20, 0, checks=clean_and_checker)
case("code_verdict_25", ["--fault=code_verdict_25", "/Q"], full[:4], 25, 25)
case("loader_status_mid_image", ["--fault=loader_status_25", "/Q"], full[:2], 25, 25)
case("xoff_stuck", ["--fault=code_xoff_stuck", "/Q"], full[:4], 13, 13)
case("refused", ["--fault=platform_14", "/Q"], full[:1], 16, 16, checks=refused)
case("silent", ["--fault=no_wake_reply", "/Q"], full[:1], 15, 15)
case("erase_error", ["--fault=erase_status_27", "/Q"], full[:1], 27, 27)
case("identify", ["--identify"], full[:1], 14, 0, checks=identified)
case("identify_refused", ["--identify", "--fault=country_5", "/Q"], full[:1], 18, 18)
case("aborted_by_the_operator", [], [], 1, 1, keys="n", checks=declined)
case("bad_switch", ["/X"], [], 4, 4, checks=declined)

# A report that cannot be written stops the run before it starts.
r = subprocess.run([SIM, "--report=/nonexistent/dir/r.json", "/Q"], capture_output=True)
check(r.returncode == 2 and not r.stdout and b"--report: cannot write" in r.stderr,
      "an unwritable report: exit %d, %r" % (r.returncode, r.stderr))

for f in failures:
    print("FAIL", f)
sys.exit(1 if failures else 0)
