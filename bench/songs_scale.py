#!/usr/bin/env python3
"""The song service at several library sizes, beside Music Player Daemon on the same folder.

For each size a library of tiny WAV files tagged with TagLib is generated (songs_make_library),
then each program is started, searched and stopped in turn:
  before      an older vindaro-songs (BEFORE=path), which has no saved index
  cold        vindaro-songs with an empty cache folder (it scans, then saves its index)
  saved       vindaro-songs again, reading the index the cold run saved
  mpd cold    mpd with no database, until its first update has finished
  mpd saved   mpd again, reading the database it saved
Measured: start (until it answers; for "mpd cold" until its database is made), search times
(the median of SEARCHES right after the start, and of GAP_SAMPLES searches 3 s apart), and
VmRSS / VmHWM. Searches are asked as clients do: a new connection each (HTTP for the service,
the MPD protocol for mpd), the first 25 matches.

Usage: bench/songs_scale.py [BUILD_DIR] [SIZES] [GAP_SAMPLES]   (defaults: build 1000,10000,100000 6)
Environment: BEFORE=old vindaro-songs binary; MPD=no to leave mpd out; SEARCHES (100).
mpd and mpc come from Debian (apt-get install --no-install-recommends mpd mpc); they are used
here only.
"""
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse

build = sys.argv[1] if len(sys.argv) > 1 else "build"
sizes = [int(s) for s in (sys.argv[2] if len(sys.argv) > 2 else "1000,10000,100000").split(",")]
gap_samples = int(sys.argv[3]) if len(sys.argv) > 3 else 6
searches = int(os.environ.get("SEARCHES", "100"))
before = os.environ.get("BEFORE")
with_mpd = os.environ.get("MPD", "yes") != "no" and shutil.which("mpd") is not None
service = os.path.join(build, "vindaro-songs")
maker = os.path.join(build, "tests", "songs", "songs_make_library")
for program in (service, maker):
    if not os.access(program, os.X_OK):
        sys.exit(f"no {program}: build vindaro-songs and songs_make_library first")


def memory(pid):
    values = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                values[key] = int(rest.split()[0])
    return values


def queries(n):
    # A common word, two words, a rare number, and nothing at all.
    return [["copper"], ["river", "garden"], [str(n // 2 + 7)], ["zzzz"]]


def http_search(port, words):
    target = "/feeds/api/videos?max-results=25&format=5&q=" + "+".join(
        urllib.parse.quote(w) for w in words)
    start = time.perf_counter()
    with socket.create_connection(("127.0.0.1", port)) as s:
        s.sendall(f"GET {target} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n"
                  .encode())
        while s.recv(65536):
            pass
    return (time.perf_counter() - start) * 1000


def mpd_command(port, command):
    with socket.create_connection(("127.0.0.1", port)) as s:
        f = s.makefile("rwb")
        f.readline()  # OK MPD version
        f.write(command.encode() + b"\n")
        f.flush()
        lines = []
        while True:
            line = f.readline()
            if not line or line.startswith(b"OK") or line.startswith(b"ACK"):
                return lines, line
            lines.append(line)


def mpd_search(port, words):
    filters = " ".join(f'any "{w}"' for w in words)
    start = time.perf_counter()
    mpd_command(port, f"search {filters} window 0:25")
    return (time.perf_counter() - start) * 1000


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def measure_searches(pid, search, n):
    qs = queries(n)
    right_after = [search(qs[i % len(qs)]) for i in range(searches)]
    spaced = []
    for i in range(gap_samples):
        time.sleep(3)
        spaced.append(search(qs[i % len(qs)]))
    return right_after, spaced, memory(pid)


def run_service(binary, library, n, cache=None):
    read_end, write_end = os.pipe()
    args = [binary, "--library", library, "--port", "0", "--ready-fd", str(write_end)]
    if cache:
        args += ["--cache", cache]
    start = time.perf_counter()
    process = subprocess.Popen(args, pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as ready:
        port = int(ready.readline())
    started = (time.perf_counter() - start) * 1000
    at_start = memory(process.pid)
    right_after, spaced, at_end = measure_searches(
        process.pid, lambda words: http_search(port, words), n)
    process.send_signal(signal.SIGTERM)
    process.wait(timeout=60)
    return started, right_after, spaced, at_start, at_end


def run_mpd(work, library, n, fresh):
    folder = os.path.join(work, "mpd")
    if fresh:
        shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder, exist_ok=True)
    port = free_port()
    conf = os.path.join(folder, "mpd.conf")
    with open(conf, "w") as f:
        f.write(f'''music_directory "{library}"
db_file "{folder}/database"
log_file "{folder}/log"
bind_to_address "127.0.0.1"
port "{port}"
auto_update "no"
zeroconf_enabled "no"
audio_output {{
  type "null"
  name "null"
}}
''')
    start = time.perf_counter()
    process = subprocess.Popen(["mpd", "--no-daemon", conf], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    while True:
        try:
            if fresh:
                mpd_command(port, "update")
                break
            lines, _ = mpd_command(port, "stats")
            if f"songs: {n}\n".encode() in lines:
                break
        except OSError:
            pass
        time.sleep(0.002)
    if fresh:
        while any(l.startswith(b"updating_db") for l in mpd_command(port, "status")[0]):
            time.sleep(0.01)
    started = (time.perf_counter() - start) * 1000
    songs = [l for l in mpd_command(port, "stats")[0] if l.startswith(b"songs:")]
    if songs != [f"songs: {n}\n".encode()]:
        sys.exit(f"mpd found {songs} songs, not {n}")
    at_start = memory(process.pid)
    right_after, spaced, at_end = measure_searches(
        process.pid, lambda words: mpd_search(port, words), n)
    process.send_signal(signal.SIGTERM)
    process.wait(timeout=60)
    return started, right_after, spaced, at_start, at_end


def row(size, name, result):
    started, right_after, spaced, at_start, at_end = result
    print(f"{size:>7} {name:<11} {started:>9.0f} {statistics.median(right_after):>9.2f} "
          f"{statistics.median(spaced):>9.2f} {at_start['VmRSS'] / 1024:>9.1f} "
          f"{at_end['VmRSS'] / 1024:>9.1f} {at_end['VmHWM'] / 1024:>9.1f}", flush=True)
    return at_end["VmRSS"]


work = tempfile.mkdtemp(prefix="vindaro-songs-scale.")
try:
    print(f"searches: median of {searches} right after the start, of {gap_samples} 3 s apart")
    print(f"{'songs':>7} {'program':<11} {'start ms':>9} {'search ms':>9} {'3s-apart':>9} "
          f"{'RSS MiB':>9} {'RSS end':>9} {'HWM MiB':>9}", flush=True)
    rss = {}
    for n in sizes:
        library = os.path.join(work, f"library-{n}")
        subprocess.run([maker, library, str(n)], check=True)
        cache = os.path.join(work, f"cache-{n}")
        if before:
            rss[(n, "before")] = row(n, "before", run_service(before, library, n))
        rss[(n, "cold")] = row(n, "cold", run_service(service, library, n, cache))
        rss[(n, "saved")] = row(n, "saved", run_service(service, library, n, cache))
        if with_mpd:
            rss[(n, "mpd")] = row(n, "mpd cold", run_mpd(work, library, n, True))
            rss[(n, "mpd saved")] = row(n, "mpd saved", run_mpd(work, library, n, False))
        shutil.rmtree(library)
    if len(sizes) > 1:
        low, high = sizes[-2], sizes[-1]
        print(f"memory per song (VmRSS at the end, {low} to {high} songs):")
        for name in ("before", "saved", "mpd saved"):
            if (low, name) in rss:
                per = (rss[(high, name)] - rss[(low, name)]) * 1024 / (high - low)
                print(f"  {name:<10} {per:7.0f} bytes")
finally:
    shutil.rmtree(work, ignore_errors=True)
