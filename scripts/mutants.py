#!/usr/bin/env python3
"""mutants.py [--workers N] [--list FILE] [--only TEXT]...: test strength, measured.

Applies each mutant of scripts/mutants.txt (one small plausible change to the
core) on its own to a copy of the sources, rebuilds, runs the release suite and
reports which mutants the suite kills and which survive. Not part of CI: a run
over the whole list takes some minutes on many cores.

Each worker has its own copy and build folder under build/mutants/; the source
tree itself is never touched. The formatting test is left out (a mutant is
judged by behaviour, not by layout), and so are the tests that run in real time,
whose timing a loaded machine can upset.
"""
import argparse
import os
import queue
import shutil
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Mutant:
    def __init__(self, name, path, before, after):
        self.name, self.path, self.before, self.after = name, path, before, after
        self.outcome = None  # killed, survived, stale (text not found once), no-build
        self.detail = ""


def parse_list(text):
    """Blocks of "= name", "file:", "from:", "to:"; the lines after a from: or to: line go on
    its text, verbatim (blank ones too), up to the next key."""
    mutants, current, field = [], None, None
    for line in text.splitlines():
        if line.startswith("#") and current is None:
            continue
        if line.startswith("= "):
            if current:
                mutants.append(current)
            current, field = {"name": line[2:].strip(), "file": "", "from": "", "to": ""}, None
            continue
        if current is None:
            continue
        for key in ("file", "from", "to"):
            if line.startswith(key + ":"):
                field = key
                value = line[len(key) + 1:]
                current[key] = value.strip() if key == "file" else value.lstrip(" ")
                break
        else:
            if field in ("from", "to"):
                current[field] += "\n" + line
    if current:
        mutants.append(current)
    return [Mutant(m["name"], m["file"], m["from"].rstrip(), m["to"].rstrip()) for m in mutants]


def tracked_files():
    out = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard", "-z"],
                         cwd=ROOT, check=True, capture_output=True).stdout
    return [f for f in out.decode().split("\0") if f]


def prepare_worker(index, files, build_jobs):
    tree = os.path.join(ROOT, "build", "mutants", "w%d" % index)
    source = os.path.join(tree, "src")
    build = os.path.join(tree, "build")
    os.makedirs(source, exist_ok=True)
    for f in files:
        target = os.path.join(source, f)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if os.path.isfile(os.path.join(ROOT, f)):
            shutil.copy2(os.path.join(ROOT, f), target)
    if not os.path.exists(os.path.join(build, "build.ninja")):
        subprocess.run(["cmake", "-S", source, "-B", build, "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=Release"], check=True, capture_output=True)
    subprocess.run(["cmake", "--build", build, "--", "-j%d" % build_jobs], check=True,
                   capture_output=True)
    return source, build


def run_suite(build, test_jobs):
    result = subprocess.run(["ctest", "-j%d" % test_jobs, "--timeout", "120", "--stop-on-failure",
                             "-E", "sources_are_formatted|realtime|_pty_|_tcp_"],
                            cwd=build, capture_output=True, text=True)
    failed = [line.split(" - ", 1)[1].split(" (")[0].strip() for line in result.stdout.splitlines()
              if " - " in line and ("(Failed)" in line or "(Timeout)" in line or "(SEGFAULT)" in line
                                    or "(Subprocess aborted)" in line)]
    return result.returncode == 0, failed


def try_mutant(mutant, source, build, build_jobs, test_jobs):
    path = os.path.join(source, mutant.path)
    with open(path) as f:
        original = f.read()
    if original.count(mutant.before) != 1:
        mutant.outcome, mutant.detail = "stale", "text found %d times" % original.count(mutant.before)
        return
    try:
        with open(path, "w") as f:
            f.write(original.replace(mutant.before, mutant.after))
        built = subprocess.run(["cmake", "--build", build, "--", "-j%d" % build_jobs],
                               capture_output=True, text=True)
        if built.returncode != 0:
            mutant.outcome, mutant.detail = "no-build", ""
            return
        passed, failed = run_suite(build, test_jobs)
        if passed:
            mutant.outcome = "survived"
        else:
            mutant.outcome = "killed"
            mutant.detail = ", ".join(failed[:3]) or "suite failed"
    finally:
        with open(path, "w") as f:
            f.write(original)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--workers", type=int, default=2)
    parser.add_argument("--jobs-each", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    parser.add_argument("--list", default=os.path.join(ROOT, "scripts", "mutants.txt"))
    parser.add_argument("--only", action="append", default=[],
                        help="run only mutants whose name holds this text (may be repeated)")
    args = parser.parse_args()

    with open(args.list) as f:
        mutants = [m for m in parse_list(f.read())
                   if not args.only or any(text in m.name for text in args.only)]
    if not mutants:
        print("mutants.py: no mutants to run", file=sys.stderr)
        return 2

    files = tracked_files()
    started = time.time()
    work = queue.Queue()
    for m in mutants:
        work.put(m)
    lock = threading.Lock()

    def worker(index):
        source, build = prepare_worker(index, files, args.jobs_each)
        while True:
            try:
                m = work.get_nowait()
            except queue.Empty:
                return
            try_mutant(m, source, build, args.jobs_each, args.jobs_each)
            # The restored file must build again before the next mutant is judged.
            subprocess.run(["cmake", "--build", build, "--", "-j%d" % args.jobs_each],
                           capture_output=True)
            with lock:
                print("%-9s %s%s" % (m.outcome, m.name, "  (" + m.detail + ")" if m.detail else ""),
                      flush=True)

    threads = [threading.Thread(target=worker, args=(i,)) for i in range(args.workers)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()

    judged = [m for m in mutants if m.outcome in ("killed", "survived")]
    killed = [m for m in judged if m.outcome == "killed"]
    print()
    for m in mutants:
        if m.outcome == "survived":
            print("survivor: %s  [%s]" % (m.name, m.path))
    for m in mutants:
        if m.outcome in ("stale", "no-build", None):
            print("not judged (%s): %s  [%s]" % (m.outcome, m.name, m.path))
    rate = 100.0 * len(killed) / len(judged) if judged else 0.0
    print("mutants: %d judged, %d killed, %d survived: kill rate %.1f%% (%.0f s)"
          % (len(judged), len(killed), len(judged) - len(killed), rate, time.time() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
