#!/usr/bin/env python3
"""The song service's own cost for online songs, over a stand-in yt-dlp and a local stream.

First sound: a search the library cannot answer (one stand-in yt-dlp run) and the player's
request for the song until its first byte arrives. Cached replay: the same search again (the
widget replays by searching) and the request until the first byte, now from the cache. The
stand-in's own run time (spawned alone, the same way) and a direct first byte from the stream
server are measured too, so the service's overhead is what is left.

Both ways the service runs yt-dlp are measured: a process per search (a shell stand-in) and
the warm yt-dlp (a Python stand-in program over a stand-in yt_dlp module, which the service
loads once in its helper; its run alone is timed through a helper of the bench's own).

Then Debian's own yt-dlp, extracted and not installed (apt-get download yt-dlp; dpkg -x into
a temporary folder), resolving a page this bench serves on 127.0.0.1 (its generic extractor):
a fresh process per run beside the warm helper the service uses, the same arguments, pairs
alternating, medians of 20. DEBIAN=no leaves that out.

Usage: bench/songs_online.py [BUILD_DIR] [RUNS] [STREAM_KB]   (defaults: build 30 1024)
Nothing reaches the internet: the stand-ins print a canned answer pointing at 127.0.0.1, and
Debian's yt-dlp is given only the bench's own page.
"""
import http.client
import http.server
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 30
stream_kb = int(sys.argv[3]) if len(sys.argv) > 3 else 1024
service_binary = os.path.join(build, "vindaro-songs")
if not os.access(service_binary, os.X_OK):
    sys.exit(f"no {service_binary}: build vindaro-songs first")

TOKEN = "bench-token"
AUDIO = b"RIFF" + os.urandom(stream_kb * 1024)


PAGE = b"<html><head><title>Bench Song</title></head><body><video src='/song.mp3'></video></body></html>"


class Stream(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        if self.path in ("/page.html", "/song.mp3"):
            body = PAGE if self.path == "/page.html" else AUDIO[:65536]
            self.send_response(200)
            self.send_header("Content-Type", "text/html" if body is PAGE else "audio/mpeg")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if self.headers.get("X-Token") != TOKEN:
            self.send_response(403)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-Type", "audio/wav")
        self.send_header("Content-Length", str(len(AUDIO)))
        self.end_headers()
        self.wfile.write(AUDIO)

    def log_message(self, *args):
        pass


def ms(seconds):
    return seconds * 1000.0


def first_byte(host, port, path, headers=None):
    """Seconds until the first body byte; the rest is read to its end."""
    conn = http.client.HTTPConnection(host, port, timeout=30)
    start = time.perf_counter()
    conn.request("GET", path, headers=headers or {})
    res = conn.getresponse()
    res.read(1)
    took = time.perf_counter() - start
    rest = res.read()
    conn.close()
    if res.status not in (200, 206):
        raise RuntimeError(f"{path}: HTTP {res.status}")
    return took, 1 + len(rest)


def search(port, text):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    start = time.perf_counter()
    conn.request("GET", "/feeds/api/videos?max-results=1&format=5&online=1&q=" + text.replace(" ", "+"))
    body = conn.getresponse().read().decode()
    took = time.perf_counter() - start
    conn.close()
    found = re.search(r"/watch\?v=([A-Za-z0-9_-]{11})", body)
    return took, found.group(1) if found else None


def summary(name, values):
    values = sorted(values)
    p90 = values[min(len(values) - 1, int(0.9 * len(values)))]
    print(f"  {name:<46} median {statistics.median(values):7.2f} ms   p90 {p90:7.2f} ms")
    return statistics.median(values)


HELPER = os.path.join(build, "vindaro-songs-warm-yt-dlp.py")
# What the service passes yt-dlp (songs/online/YtDlp.cpp), before "--" and the one argument.
OPTIONS = ["--ignore-config", "--no-playlist", "--no-progress", "--socket-timeout", "10",
           "--format", "bestaudio[protocol^=http]/best[protocol^=http]", "--dump-json"]


class Warm:
    """The service's warm helper, started as the service starts it, spoken to line by line."""

    def __init__(self, entry, packages, env=None):
        self.process = subprocess.Popen(
            [sys.executable, HELPER, entry, packages, "300"], stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        hello = json.loads(self.process.stdout.readline())
        if not hello.get("ready"):
            raise RuntimeError(f"the warm helper did not load: {hello}")

    def run(self, argv):
        start = time.perf_counter()
        self.process.stdin.write((json.dumps({"argv": argv, "most_out": 8 << 20,
                                              "most_err": 16 << 10}) + "\n").encode())
        self.process.stdin.flush()
        answer = json.loads(self.process.stdout.readline())
        return time.perf_counter() - start, answer

    def end(self):
        self.process.stdin.close()
        self.process.wait(timeout=20)


def start_service(work, stand_in):
    read_end, write_end = os.pipe()
    service = subprocess.Popen(
        [service_binary, "--library", os.path.join(work, "library"), "--port", "0", "--cache",
         os.path.join(work, "cache-" + os.path.basename(os.path.dirname(stand_in))),
         "--yt-dlp", stand_in, "--ready-fd", str(write_end)],
        pass_fds=[write_end], stderr=subprocess.DEVNULL)
    os.close(write_end)
    port = int(os.read(read_end, 32).decode().strip())
    os.close(read_end)
    return service, port


def first_sound(label, stand_in, alone_run, answer, stream_port, stream_url):
    """The service's first sound and cached replay over `stand_in`; `alone_run(i)` times the
    stand-in's run by itself. Returns the overhead on the first sound (median, ms)."""
    cache = os.path.join(work, "cache-" + os.path.basename(os.path.dirname(stand_in)))
    service, port = start_service(work, stand_in)
    try:
        alone, direct, first, search_first, replay_search, replay_first, replay_total = (
            [] for _ in range(7))
        for i in range(runs + 2):  # the first two warm up
            vid = f"bench{i:06d}"
            with open(answer, "w") as f:
                json.dump({"id": vid, "title": f"Bench {i}", "uploader": "Bench", "ext": "wav",
                           "url": stream_url, "http_headers": {"X-Token": TOKEN}}, f)
            t_alone = alone_run(i)
            t_direct, _ = first_byte("127.0.0.1", stream_port, "/audio", {"X-Token": TOKEN})

            t_search, got = search(port, f"bench {i}")
            assert got == vid, (got, vid)
            t_play, size = first_byte("127.0.0.1", port, f"/v/{vid}&autoplay=1",
                                      {"Range": "bytes=0-"})
            assert size == len(AUDIO), size
            cached = os.path.join(cache, "online", vid + ".audio")
            for _ in range(200):
                if os.path.exists(cached):
                    break
                time.sleep(0.005)

            t_rsearch, again = search(port, f"bench {i}")
            assert again == vid, again
            t_rplay, size = first_byte("127.0.0.1", port, f"/v/{vid}&autoplay=1",
                                       {"Range": "bytes=0-"})
            assert size == len(AUDIO), size
            if i < 2:
                continue
            alone.append(ms(t_alone))
            direct.append(ms(t_direct))
            search_first.append(ms(t_search))
            first.append(ms(t_search + t_play))
            replay_search.append(ms(t_rsearch))
            replay_first.append(ms(t_rplay))
            replay_total.append(ms(t_rsearch + t_rplay))
    finally:
        service.terminate()
        service.wait(timeout=20)

    print(f"vindaro-songs online, {label}: {runs} runs, a {stream_kb} KiB stream on 127.0.0.1")
    a = summary("stand-in yt-dlp run(s) alone", alone)
    d = summary("stream server's first byte, direct", direct)
    s = summary("online search answered", search_first)
    f = summary("first sound: search + first byte relayed", first)
    summary("cached replay: search (from the cache)", replay_search)
    summary("cached replay: first byte (from the cache)", replay_first)
    summary("cached replay: search + first byte", replay_total)
    print(f"  service overhead on the first sound (median): {f - a - d:7.2f} ms")
    return f - a - d


def debian_fresh_vs_warm(page_url):
    """Debian's yt-dlp resolving the bench's page: a fresh process vs the warm helper."""
    deb_dir = os.path.join(work, "debian")
    os.makedirs(deb_dir)
    subprocess.run(["apt-get", "download", "yt-dlp"], cwd=deb_dir, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deb = next(f for f in os.listdir(deb_dir) if f.endswith(".deb"))
    root = os.path.join(deb_dir, "root")
    subprocess.run(["dpkg", "-x", os.path.join(deb_dir, deb), root], check=True)
    program = os.path.join(root, "usr/bin/yt-dlp")
    packages = os.path.join(root, "usr/lib/python3/dist-packages")
    # Not installed: the fresh process is told where its module is, the helper finds it beside
    # the program as the service does. No cache or configuration of the user's is read.
    env = dict(os.environ, PYTHONPATH=packages, HOME=os.path.join(work, "home"),
               XDG_CACHE_HOME=os.path.join(work, "home/.cache"))
    argv = OPTIONS + ["--", page_url]
    version = subprocess.run([program, "--version"], env=env, capture_output=True, text=True,
                             check=True).stdout.strip()
    helper_env = dict(env)
    del helper_env["PYTHONPATH"]
    warm = Warm(os.path.dirname(program), packages, helper_env)
    fresh_ms, warm_ms = [], []
    try:
        for i in range(21):  # the first pair warms up
            start = time.perf_counter()
            run = subprocess.run([sys.executable, program] + argv, env=env, capture_output=True,
                                 text=True)
            t_fresh = time.perf_counter() - start
            assert run.returncode == 0 and '"url": "http://127.0.0.1' in run.stdout, run.stderr[-300:]
            t_warm, answer = warm.run(argv)
            assert answer["code"] == 0 and '"url": "http://127.0.0.1' in answer["out"], answer["err"][-300:]
            assert json.loads(answer["out"].splitlines()[0])["id"] == json.loads(
                run.stdout.splitlines()[0])["id"]
            if i > 0:
                fresh_ms.append(ms(t_fresh))
                warm_ms.append(ms(t_warm))
    finally:
        warm.end()
    print(f"Debian's yt-dlp {version} ({deb}), extracted, resolving a page on 127.0.0.1, "
          f"20 pairs")
    f = summary("a fresh process", fresh_ms)
    w = summary("the warm yt-dlp", warm_ms)
    print(f"  warm / fresh (medians): {w / f:.3f}")


work = tempfile.mkdtemp(prefix="vindaro-online-bench.")
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Stream)
threading.Thread(target=server.serve_forever, daemon=True).start()
stream_url = f"http://127.0.0.1:{server.server_address[1]}/audio"
library = os.path.join(work, "library")
os.makedirs(library)
answer = os.path.join(work, "answer.json")
# A process per search: a shell script.
shell_dir = os.path.join(work, "shell")
os.makedirs(shell_dir)
stand_in = os.path.join(shell_dir, "yt-dlp")
with open(stand_in, "w") as f:
    f.write(f"#!/bin/sh\nif [ \"$1\" = --version ]; then date +%Y.%m.%d; exit 0; fi\n"
            f"cat '{answer}'\n")
os.chmod(stand_in, 0o700)
# Warm: a Python program over a stand-in yt_dlp module beside it.
module_dir = os.path.join(work, "module")
os.makedirs(os.path.join(module_dir, "yt_dlp"))
module_stand_in = os.path.join(module_dir, "yt-dlp")
with open(module_stand_in, "w") as f:
    f.write(f"#!{sys.executable}\nimport sys\nfrom yt_dlp import main\nsys.exit(main())\n")
os.chmod(module_stand_in, 0o700)
with open(os.path.join(module_dir, "yt_dlp", "__init__.py"), "w") as f:
    # A flat search names the video only (its page), as yt-dlp's does; the page's resolve
    # gives the answer with its stream.
    f.write("import json, sys, time\n"
            "def main(argv=None):\n"
            "    argv = sys.argv[1:] if argv is None else argv\n"
            "    if argv[-1:] == ['--version']:\n"
            "        print(time.strftime('%Y.%m.%d', time.gmtime())); sys.exit(0)\n"
            f"    with open({answer!r}) as f:\n"
            "        info = json.load(f)\n"
            "    if '--flat-playlist' in argv:\n"
            "        info = {'_type': 'url', 'id': info['id'], 'title': info['title'],\n"
            "                'url': 'https://www.youtube.com/watch?v=' + info['id']}\n"
            "    sys.stdout.write(json.dumps(info) + '\\n')\n"
            "    sys.exit(0)\n")

try:
    stream_port = server.server_address[1]

    def shell_alone(i):
        start = time.perf_counter()
        subprocess.run([stand_in] + OPTIONS + ["--", f"ytsearch1:bench {i}"],
                       stdout=subprocess.DEVNULL, check=True)
        return time.perf_counter() - start

    first_sound("a process per search", stand_in, shell_alone, answer, stream_port, stream_url)
    print()
    warm = Warm(module_dir, "")
    try:
        # Its runs alone: the flat search, then the resolve of the video's page.
        def warm_alone(i):
            search_run, _ = warm.run(OPTIONS + ["--flat-playlist", "--", f"ytsearch1:bench {i}"])
            resolve_run, _ = warm.run(
                OPTIONS + ["--", f"https://www.youtube.com/watch?v=bench{i:06d}"])
            return search_run + resolve_run

        first_sound("the warm yt-dlp (a flat search, then the stream resolved)",
                    module_stand_in, warm_alone, answer, stream_port, stream_url)
    finally:
        warm.end()
    if os.environ.get("DEBIAN", "yes") != "no":
        print()
        debian_fresh_vs_warm(f"http://127.0.0.1:{stream_port}/page.html")
finally:
    server.shutdown()
    shutil.rmtree(work, ignore_errors=True)
