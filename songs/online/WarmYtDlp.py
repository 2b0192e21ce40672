"""The song service's warm yt-dlp: the yt_dlp module of the yt-dlp the service found, imported
once, then one yt-dlp run per request, as the program itself would run it.

Started by the service (songs/online/WarmYtDlp.cpp) as the program's own interpreter would be:
    INTERPRETER [FLAG] THIS_FILE ENTRY PACKAGES IDLE_SECONDS
ENTRY becomes sys.path[0] (the program's folder, or the single-file zip program itself),
PACKAGES (may be empty) a folder put after it, as Debian's package keeps the module apart from
the program. Speaks one JSON value per line on stdin and stdout, nothing else:
    first:     {"ready": true, "version": FIRST_LINE_OF_--version, "pid": PID}
               or {"ready": false, "why": TEXT}, and the helper ends
    request:   {"argv": [ARGUMENTS...], "most_out": BYTES, "most_err": BYTES}
    answer:    {"code": EXIT_CODE, "out": STDOUT, "err": STDERR, "over": TRUE_WHEN_CUT}
The arguments go to yt-dlp's own main() and nowhere else; nothing it prints is ever run.
Ends at the end of its input, or after IDLE_SECONDS without a request.
"""

import io
import json
import os
import select
import sys
import traceback

MOST_REQUEST = 1 << 20


class Kept(io.RawIOBase):
    """Keeps the first `most` bytes written; `over` tells that more came."""

    def __init__(self, most):
        super().__init__()
        self.most = most
        self.data = bytearray()
        self.over = False

    def writable(self):
        return True

    def write(self, b):
        room = self.most - len(self.data)
        if len(b) > room:
            self.over = True
        if room > 0:
            self.data += bytes(b[:room])
        return len(b)


def text_of(kept):
    return bytes(kept.data).decode("utf-8", "replace")


def run(main, argv, most_out, most_err):
    out, err = Kept(most_out), Kept(most_err)
    stream = lambda raw: io.TextIOWrapper(io.BufferedWriter(raw), encoding="utf-8",
                                          errors="replace", write_through=True)
    saved = sys.stdin, sys.stdout, sys.stderr, sys.argv
    sys.stdin, sys.stdout, sys.stderr = io.StringIO(), stream(out), stream(err)
    sys.argv = ["yt-dlp"] + argv
    code = 0
    try:
        main(argv)
    except SystemExit as e:
        # As the interpreter ends a program: a text is printed and means 1.
        if e.code is None:
            code = 0
        elif isinstance(e.code, int):
            code = e.code
        else:
            sys.stderr.write(f"{e.code}\n")
            code = 1
    except BaseException:  # a crash of yt-dlp's own, told as the program would tell it
        traceback.print_exc()
        code = 1
    finally:
        for s in (sys.stdout, sys.stderr):
            try:
                s.flush()
            except Exception:
                pass
        sys.stdin, sys.stdout, sys.stderr, sys.argv = saved
    return {"code": code, "out": text_of(out), "err": text_of(err),
            "over": out.over}


def say(channel, value):
    line = json.dumps(value, ensure_ascii=False) + "\n"
    os.write(channel, line.encode("utf-8", "replace"))


def lines(channel, idle):
    """The request lines; ends at the end of input, after `idle` seconds without one, or at a
    line too long to be ours."""
    pending = b""
    while True:
        while b"\n" not in pending:
            if not select.select([channel], [], [], idle)[0]:
                return
            chunk = os.read(channel, 65536)
            if not chunk:
                return
            pending += chunk
            if len(pending) > MOST_REQUEST:
                return
        line, pending = pending.split(b"\n", 1)
        yield line


def serve():
    entry, packages, idle = sys.argv[1], sys.argv[2], float(sys.argv[3])
    # The channel to the service stays ours: what yt-dlp starts gets /dev/null as 0 and 1.
    requests, answers = os.dup(0), os.dup(1)
    null = os.open(os.devnull, os.O_RDWR)
    os.dup2(null, 0)
    os.dup2(null, 1)
    sys.path[0] = entry
    if packages and packages not in sys.path:
        sys.path.insert(1, packages)
    try:
        from yt_dlp import main
        # What `yt-dlp --version` prints tells the service this is the yt-dlp it found.
        first = run(main, ["--version"], 4096, 4096)
        version = first["out"].split("\n", 1)[0].strip()
        if first["code"] != 0 or not version:
            raise RuntimeError("--version said nothing: " + first["err"][-300:])
    except BaseException as e:
        say(answers, {"ready": False, "why": f"{type(e).__name__}: {e}"[:300]})
        return
    say(answers, {"ready": True, "version": version, "pid": os.getpid()})

    for line in lines(requests, idle):
        try:
            request = json.loads(line)
            argv = request["argv"]
            most_out, most_err = int(request["most_out"]), int(request["most_err"])
            if (not isinstance(argv, list) or not all(isinstance(a, str) for a in argv)
                    or not argv or argv[0] != "--ignore-config"):
                raise ValueError("not a request of ours")
        except (ValueError, KeyError, TypeError):
            return  # the service never writes such a line: end rather than guess
        say(answers, run(main, argv, most_out, most_err))


if __name__ == "__main__":
    serve()
