#!/usr/bin/env python3
"""zep-sim --timeline: the picture is well-formed SVG with no script, 1,000 pixels wide, and
holds exactly the marks its run's report has: a band per phase in order, a tick per XOFF and
XON, a mark per status byte (the verdicts among them), a line of bytes sent and the line's
limit per payload, the final status and exit code in the title. zep-report draws the same
picture from the report alone, and refuses what is not a report.

usage: timeline_test.py ZEP_SIM ZEP_REPORT
"""
import json
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SIM, REPORT = sys.argv[1], sys.argv[2]
NS = "{http://www.w3.org/2000/svg}"
failures = []


def check(ok, message):
    if not ok:
        failures.append(message)


def marks(root, tag, cls):
    return [e for e in root.iter(NS + tag) if e.get("class") == cls]


def case(name, *args):
    work = tempfile.mkdtemp(prefix="zep-timeline-")
    report, picture = os.path.join(work, "r.json"), os.path.join(work, "t.svg")
    r = subprocess.run([SIM, "--report=" + report, "--timeline=" + picture, "--dir=" + work,
                        *args], capture_output=True, cwd=work, timeout=60)
    left = sorted(os.listdir(work))
    check(left == ["r.json", "t.svg"], "%s: files left %r" % (name, left))
    doc = json.load(open(report))
    text = open(picture, encoding="utf-8").read()
    again = os.path.join(work, "again.svg")
    d = subprocess.run([REPORT, "--svg=" + again, report], capture_output=True, timeout=30)
    check(d.returncode == 0 and open(again, encoding="utf-8").read() == text,
          "%s: zep-report drew another picture from the report: %r" % (name, d.stderr))
    left.append("again.svg")
    for f in left:
        os.remove(os.path.join(work, f))
    os.rmdir(work)
    try:
        root = ET.fromstring(text)
    except ET.ParseError as e:
        check(False, "%s: not well-formed: %s" % (name, e))
        return
    check(root.tag == NS + "svg" and root.get("width") == "1000",
          "%s: the root %r %r" % (name, root.tag, root.get("width")))
    scripted = [e.tag for e in root.iter() if e.tag == NS + "script" or
                any(k.startswith("on") for k in e.attrib)]
    check(not scripted, "%s: script in the picture: %r" % (name, scripted))

    phases = doc["phases"]
    bands = [g.get("data-kind") for g in marks(root, "g", "phase")]
    check(bands == [p["kind"] for p in phases], "%s: bands %r" % (name, bands))
    for flow in ("XOFF", "XON"):
        want = sum(1 for p in phases for e in p.get("flow", []) if e["byte"] == flow)
        got = len(marks(root, "line", flow.lower()))
        check(got == want, "%s: %d %s ticks, the report has %d" % (name, got, flow, want))
    statuses = [b for p in phases for b in p["status_bytes"]]
    drawn = [int(g.get("data-byte")) for g in root.iter(NS + "g")
             if g.get("class") in ("status", "verdict")]
    check(drawn == statuses, "%s: status marks %r, the report %r" % (name, drawn, statuses))
    verdicts = [int(g.get("data-byte")) for g in marks(root, "g", "verdict")]
    check(verdicts == [p["verdict"] for p in phases if p["verdict"] is not None],
          "%s: verdict marks %r" % (name, verdicts))
    payloads = [p["kind"] for p in phases if p["kind"] in ("loader", "code")]
    check([e.get("data-kind") for e in marks(root, "polyline", "sent")] == payloads,
          "%s: bytes-sent lines" % name)
    check(len(marks(root, "line", "limit")) == len(payloads), "%s: limit lines" % name)
    title = root.find(NS + "title").text
    final = doc["final"]
    check("status %d" % final["status"] in title and "(exit %d)" % final["exit_code"] in title,
          "%s: title %r" % (name, title))
    check(r.returncode == final["exit_code"], "%s: exit %d" % (name, r.returncode))


case("clean", "/Q", "/B=115200")
case("code_verdict_25", "--fault=code_verdict_25", "/Q")
case("xoff_stuck", "--fault=code_xoff_stuck", "/Q")
case("erase_error", "--fault=erase_status_27", "/Q")
case("identify", "--identify", "/Q")
case("declined", "--keys=n")

r = subprocess.run([SIM, "--timeline=/nonexistent/dir/t.svg", "/Q"], capture_output=True)
check(r.returncode == 2 and not r.stdout, "an unwritable picture: exit %d" % r.returncode)

# zep-report refuses what is not a report, and writes nothing for it.
work = tempfile.mkdtemp(prefix="zep-timeline-")
for content, said in ((b'{"phases": [', b"at byte 12"), (b'{"format": "other"}', b"not a ZEP run"),
                      (b"\xff\xfe", b"not a JSON value"), (None, b"cannot read")):
    path = os.path.join(work, "r.json")
    if content is not None:
        open(path, "wb").write(content)
    picture = os.path.join(work, "t.svg")
    r = subprocess.run([REPORT, "--svg=" + picture, path], capture_output=True)
    check(r.returncode == 2 and said in r.stderr and not os.path.exists(picture),
          "zep-report of %r: exit %d, %r" % (content, r.returncode, r.stderr))
    if os.path.exists(path):
        os.remove(path)
os.rmdir(work)

for f in failures:
    print("FAIL", f)
sys.exit(1 if failures else 0)
