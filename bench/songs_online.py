#!/usr/bin/env python3
"""The song service's own cost for online songs, over a stand-in yt-dlp and a local stream.

First sound: a search the library cannot answer (one stand-in yt-dlp run) and the player's
request for the song until its first byte arrives. Cached replay: the same search again (the
widget replays by searching) and the request until the first byte, now from the cache. The
stand-in's own run time (spawned alone, the same way) and a direct first byte from the stream
server are measured too, so the service's overhead is what is left.

Usage: bench/songs_online.py [BUILD_DIR] [RUNS] [STREAM_KB]   (defaults: build 30 1024)
Nothing reaches the internet: the stand-in prints a canned answer pointing at 127.0.0.1.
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


class Stream(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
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
    conn.request("GET", "/feeds/api/videos?max-results=1&format=5&q=" + text.replace(" ", "+"))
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


work = tempfile.mkdtemp(prefix="vindaro-online-bench.")
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Stream)
threading.Thread(target=server.serve_forever, daemon=True).start()
stream_url = f"http://127.0.0.1:{server.server_address[1]}/audio"
library = os.path.join(work, "library")
os.makedirs(library)
stand_in = os.path.join(work, "yt-dlp")
answer = os.path.join(work, "answer.json")
with open(stand_in, "w") as f:
    f.write(f"#!/bin/sh\ncat '{answer}'\n")
os.chmod(stand_in, 0o700)

service = None
try:
    read_end, write_end = os.pipe()
    service = subprocess.Popen(
        [service_binary, "--library", library, "--port", "0", "--cache",
         os.path.join(work, "cache"), "--yt-dlp", stand_in, "--ready-fd", str(write_end)],
        pass_fds=[write_end], stderr=subprocess.DEVNULL)
    os.close(write_end)
    port = int(os.read(read_end, 32).decode().strip())
    os.close(read_end)

    alone, direct, first, search_first, replay_search, replay_first, replay_total = ([] for _ in range(7))
    for i in range(runs + 2):  # the first two warm up
        vid = f"bench{i:06d}"
        with open(answer, "w") as f:
            json.dump({"id": vid, "title": f"Bench {i}", "uploader": "Bench", "ext": "wav",
                       "url": stream_url, "http_headers": {"X-Token": TOKEN}}, f)
        start = time.perf_counter()
        subprocess.run([stand_in, "--ignore-config", "--", f"ytsearch1:bench {i}"],
                       stdout=subprocess.DEVNULL, check=True)
        t_alone = time.perf_counter() - start
        t_direct, _ = first_byte("127.0.0.1", server.server_address[1], "/audio",
                                 {"X-Token": TOKEN})

        t_search, got = search(port, f"bench {i}")
        assert got == vid, (got, vid)
        t_play, size = first_byte("127.0.0.1", port, f"/v/{vid}&autoplay=1", {"Range": "bytes=0-"})
        assert size == len(AUDIO), size
        cached = os.path.join(work, "cache", "online", vid + ".audio")
        for _ in range(200):
            if os.path.exists(cached):
                break
            time.sleep(0.005)

        t_rsearch, again = search(port, f"bench {i}")
        assert again == vid, again
        t_rplay, size = first_byte("127.0.0.1", port, f"/v/{vid}&autoplay=1", {"Range": "bytes=0-"})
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

    print(f"vindaro-songs online, {runs} runs, a {stream_kb} KiB stream on 127.0.0.1")
    a = summary("stand-in yt-dlp run alone", alone)
    d = summary("stream server's first byte, direct", direct)
    s = summary("online search (one stand-in run)", search_first)
    f = summary("first sound: search + first byte relayed", first)
    summary("cached replay: search (from the cache)", replay_search)
    summary("cached replay: first byte (from the cache)", replay_first)
    summary("cached replay: search + first byte", replay_total)
    print(f"  service overhead on the search (median):      {s - a:7.2f} ms")
    print(f"  service overhead on the first sound (median): {f - a - d:7.2f} ms")
finally:
    if service is not None:
        service.terminate()
        service.wait(timeout=20)
    server.shutdown()
    shutil.rmtree(work, ignore_errors=True)
