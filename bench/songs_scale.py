#!/usr/bin/env python3
"""The song service at several library sizes, beside Music Player Daemon on the same folder.

For each size a library of tiny WAV files tagged with TagLib is generated (songs_make_library),
then each program is started, searched and stopped in turn:
  before      an older vindaro-songs (BEFORE=path), with an empty cache folder
  cold        vindaro-songs with an empty cache folder (it scans, then saves its index)
  saved       vindaro-songs again, reading the index the cold run saved
  mpd cold    mpd with no database, until its first update has finished
  mpd saved   mpd again, reading the database it saved
Measured: start (until it answers; for "mpd cold" until its database is made), search times
(the median of SEARCHES right after the start, and of GAP_SAMPLES searches 3 s apart), and
VmRSS / VmHWM. Searches are asked as clients do: a new connection each (HTTP for the service,
the MPD protocol for mpd), the first 25 matches.

Then the first scan alone, each program with no index or database, once with the library's
files in the page cache and once without (sync; echo 3 > /proc/sys/vm/drop_caches before the
start; needs root, else left out): until the scan has ended (the service says so on stderr;
mpd's "update" has finished), and for the service the first search answered after the start
(how many songs the library page counted then) and the first search that found songs.

Usage: bench/songs_scale.py [BUILD_DIR] [SIZES] [GAP_SAMPLES]   (defaults: build 1000,10000,100000 6)
Environment: BEFORE=old vindaro-songs binary; MPD=no to leave mpd out; SEARCHES (100);
UNCACHED=no to leave out the runs without the page cache.
mpd and mpc come from Debian (apt-get install --no-install-recommends mpd mpc); they are used
here only.
"""
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

build = sys.argv[1] if len(sys.argv) > 1 else "build"
sizes = [int(s) for s in (sys.argv[2] if len(sys.argv) > 2 else "1000,10000,100000").split(",")]
gap_samples = int(sys.argv[3]) if len(sys.argv) > 3 else 6
searches = int(os.environ.get("SEARCHES", "100"))
before = os.environ.get("BEFORE")
with_mpd = os.environ.get("MPD", "yes") != "no" and shutil.which("mpd") is not None
uncached = os.environ.get("UNCACHED", "yes") != "no" and os.access("/proc/sys/vm/drop_caches",
                                                                    os.W_OK)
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


def http_get(port, target):
    answer = b""
    with socket.create_connection(("127.0.0.1", port)) as s:
        s.sendall(f"GET {target} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n"
                  .encode())
        while chunk := s.recv(65536):
            answer += chunk
    return answer.decode("utf-8", "replace")


def search_target(words):
    return "/feeds/api/videos?max-results=25&format=5&q=" + "+".join(
        urllib.parse.quote(w) for w in words)


def http_search(port, words):
    start = time.perf_counter()
    http_get(port, search_target(words))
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


def drop_caches():
    subprocess.run(["sync"], check=True)
    with open("/proc/sys/vm/drop_caches", "w") as f:
        f.write("3\n")


def library_count(port):
    """How many songs the library page counts: so far during a scan, else all."""
    page = http_get(port, "/")
    found = re.search(r"(\d+) songs? found so far|holds (\d+) songs?", page)
    if found:
        return int(found.group(1) or found.group(2))
    return 0 if "holds no songs" in page else -1


def first_scan(binary, work, library, n, cold_disk):
    """The service's first scan: ms until the first answer (and the songs counted then), until
    the first answer with songs (and the songs counted then), and until the scan ended."""
    cache = tempfile.mkdtemp(dir=work, prefix="scan-cache.")
    if cold_disk:
        drop_caches()
    read_end, write_end = os.pipe()
    args = [binary, "--library", library, "--port", "0", "--ready-fd", str(write_end),
            "--cache", cache, "--offline"]
    start = time.perf_counter()
    process = subprocess.Popen(args, pass_fds=(write_end,), stderr=subprocess.PIPE, text=True)
    os.close(write_end)
    ended = threading.Event()
    scanned = {}

    def follow():  # "N songs found in …" (older ones: "N songs from …" once they answer)
        for line in process.stderr:
            if re.search(rf"\b{n} songs? (found|from)", line) and "scan" not in scanned:
                scanned["scan"] = (time.perf_counter() - start) * 1000
                ended.set()
        ended.set()

    reader = threading.Thread(target=follow)
    reader.start()
    with os.fdopen(read_end) as ready:
        port = int(ready.readline())
    ms = lambda: (time.perf_counter() - start) * 1000
    http_get(port, search_target(["copper"]))
    first = (ms(), library_count(port))
    while "<entry>" not in http_get(port, search_target(["copper"])):
        time.sleep(0.005)
    with_songs = (ms(), library_count(port))
    ended.wait(timeout=600)
    process.send_signal(signal.SIGTERM)
    process.wait(timeout=60)
    reader.join()
    shutil.rmtree(cache, ignore_errors=True)
    return first, with_songs, scanned.get("scan", float("nan"))


def run_mpd(work, library, n, fresh, cold_disk=False):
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
    if cold_disk:
        drop_caches()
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
    if cold_disk is None:  # the first update alone
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=60)
        return started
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


def mpd_update(work, library, n, cold_disk):
    """mpd's first update alone: ms from its start until the update has finished."""
    if cold_disk:
        drop_caches()
    return run_mpd(work, library, n, True, None)


def scan_rows(n, work, library):
    kinds = [("cached", False)] + ([("uncached", True)] if uncached else [])
    programs = ([("before", before)] if before else []) + [("vindaro", service)]
    for name, binary in programs:
        for kind, cold_disk in kinds:
            (first_ms, first_n), (songs_ms, songs_n), scan_ms = first_scan(
                binary, work, library, n, cold_disk)
            print(f"{n:>7} {name:<8} {kind:<9} {scan_ms:>9.0f} {first_ms:>9.0f} {first_n:>8} "
                  f"{songs_ms:>9.0f} {songs_n:>8}", flush=True)
    if with_mpd:
        for kind, cold_disk in kinds:
            print(f"{n:>7} {'mpd':<8} {kind:<9} {mpd_update(work, library, n, cold_disk):>9.0f}",
                  flush=True)


work = tempfile.mkdtemp(prefix="vindaro-songs-scale.")
try:
    print(f"searches: median of {searches} right after the start, of {gap_samples} 3 s apart")
    print(f"{'songs':>7} {'program':<11} {'start ms':>9} {'search ms':>9} {'3s-apart':>9} "
          f"{'RSS MiB':>9} {'RSS end':>9} {'HWM MiB':>9}", flush=True)
    rss = {}
    libraries = {}
    for n in sizes:
        library = os.path.join(work, f"library-{n}")
        libraries[n] = library
        subprocess.run([maker, library, str(n)], check=True)
        subprocess.run(["sync"], check=True)
        cache = os.path.join(work, f"cache-{n}")
        if before:
            before_cache = os.path.join(work, f"before-cache-{n}")
            rss[(n, "before")] = row(n, "before", run_service(before, library, n, before_cache))
        rss[(n, "cold")] = row(n, "cold", run_service(service, library, n, cache))
        rss[(n, "saved")] = row(n, "saved", run_service(service, library, n, cache))
        if with_mpd:
            rss[(n, "mpd")] = row(n, "mpd cold", run_mpd(work, library, n, True))
            rss[(n, "mpd saved")] = row(n, "mpd saved", run_mpd(work, library, n, False))
    if len(sizes) > 1:
        low, high = sizes[-2], sizes[-1]
        print(f"memory per song (VmRSS at the end, {low} to {high} songs):")
        for name in ("before", "saved", "mpd saved"):
            if (low, name) in rss:
                per = (rss[(high, name)] - rss[(low, name)]) * 1024 / (high - low)
                print(f"  {name:<10} {per:7.0f} bytes")
    print()
    print("first scan (no index, no database): until it ended; the service's first answer and")
    print("its first answer with songs after the start, with the songs it had found by then")
    if not uncached:
        print("(uncached runs left out: UNCACHED=no, or /proc/sys/vm/drop_caches not writable)")
    print(f"{'songs':>7} {'program':<8} {'files':<9} {'scan ms':>9} {'answer ms':>9} "
          f"{'songs':>8} {'found ms':>9} {'songs':>8}", flush=True)
    for n in sizes:
        scan_rows(n, work, libraries[n])
        shutil.rmtree(libraries[n])
finally:
    shutil.rmtree(work, ignore_errors=True)
