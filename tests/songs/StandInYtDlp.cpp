/*
 * Builds the fake yt-dlp on disk, in four layouts, and runs the loopback servers that play its
 * stream hosts. Test and program talk only through files in one folder: the setters write control
 * files such as version, answer.json, delay and fail, which the program looks up afresh on each
 * run. The program in turn leaves run-, version- and .pid files, which Runs, RunPids,
 * VersionsAsked and Pid read back. A test must therefore call Answer before a run that is to get
 * as far as printing answer.json. CannedAnswer and StreamServer belong together too: the server
 * accepts only the headers that the answer names.
 */
#include "tests/songs/StandInYtDlp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "tests/songs/SongsSupport.h"
#include "tests/support/Process.h"

namespace fs = std::filesystem;

namespace songstest {

namespace {

// Single-quoted for the shell: the folder's name is the test's, but quoted all the same.
std::string ShellQuoted(const std::string& text) {
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Escapes only quotes and backslashes, so a"b becomes "a\"b". Other characters pass through as
// they are, so the text must hold no line breaks or control characters.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

namespace {

// The stand-in module: main() plays what the shell stand-in plays, its runs recorded by pid
// and count, as one process serves many when run warm.
constexpr const char* kModule = R"(import os, subprocess, sys, time
DIR = %DIR%
_runs = [0]
def _read(name):
    with open(os.path.join(DIR, name)) as f:
        return f.read()
def _has(name):
    return os.path.exists(os.path.join(DIR, name))
def main(argv=None):
    warm = argv is not None  # the program calls main() as yt-dlp's own does
    argv = sys.argv[1:] if argv is None else list(argv)
    _runs[0] += 1
    tag = "%d-%d" % (os.getpid(), _runs[0])
    if argv[-1:] == ["--version"]:
        open(os.path.join(DIR, "version-" + tag), "w").close()
        version = _read("module-version") if warm and _has("module-version") else _read("version")
        sys.stdout.write(version)
        sys.exit(0)
    with open(os.path.join(DIR, "run-" + tag), "w") as f:
        f.write("".join(a + "\0" for a in argv))
    if _has("delay"):
        time.sleep(float(_read("delay")))
    if _has("fail"):
        sys.stderr.write(_read("fail"))
        sys.exit(int(_read("fail.code")))
    if "--flat-playlist" in argv and _has("flat.json"):
        sys.stdout.write(_read("flat.json"))
        sys.exit(0)
    if argv[-1].startswith("https://www.youtube.com/watch?v="):
        for _ in range(6000):  # held until the test lets go, a minute at most
            if not _has("hold-resolves"):
                break
            time.sleep(0.01)
    text = " ".join(argv)
    if "hang" in text:
        sleep = subprocess.Popen(["sleep", "1000"])
        with open(os.path.join(DIR, "sleep.pid"), "w") as f:
            f.write("%d\n" % sleep.pid)
        with open(os.path.join(DIR, "hung.pid"), "w") as f:
            f.write("%d\n" % os.getpid())
        sleep.wait()
        sys.exit(0)
    if "garbage" in text:
        print("Traceback (most recent call last): {")
        sys.exit(0)
    if "refused" in text:
        sys.stderr.write("ERROR: [youtube] abc: Sign in to confirm your age\n")
        sys.exit(1)
    sys.stdout.write(_read("answer.json"))
    sys.exit(0)
)";

std::string PythonString(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\\' || c == '\'' ? std::string("\\") + c : std::string(1, c);
  return out + "'";
}

void WriteModule(const fs::path& packages, const fs::path& folder) {
  fs::create_directories(packages / "yt_dlp");
  std::string module = kModule;
  // The marker is five characters long and stands unquoted in the module's text, because
  // PythonString brings the quotes. Only its first occurrence is replaced.
  module.replace(module.find("%DIR%"), 5, PythonString(folder.string()));
  std::ofstream(packages / "yt_dlp/__init__.py") << module;
}

// With neither path executable it still names the first, so the failure shows where the
// interpreter is started.
fs::path Python() {
  for (const char* path : {"/usr/bin/python3", "/usr/local/bin/python3"})
    if (::access(path, X_OK) == 0) return path;
  return "/usr/bin/python3";
}

// These places must agree with what MakeModuleProgram lays out: the pip program sits in the bin
// folder that the venv creates, Debian's beside the lib folder that holds its module. The script
// and the zip program share the default.
fs::path ProgramOf(const fs::path& folder, StandInYtDlp::Kind kind) {
  switch (kind) {
    case StandInYtDlp::Kind::kDebian:
      return folder / "usr/bin/yt-dlp";
    case StandInYtDlp::Kind::kPip:
      return folder / "venv/bin/yt-dlp";
    default:
      return folder / "yt-dlp";
  }
}

}  // namespace

// The folder has to exist before anything is written into it. The version file is written here as
// well, so --version has an answer before a test sets one.
StandInYtDlp::StandInYtDlp(const fs::path& folder, Kind kind)
    : folder_(folder), program_(ProgramOf(folder, kind)) {
  fs::create_directories(folder_);
  if (kind != Kind::kScript) {
    MakeModuleProgram(kind);
  } else {
    MakeScript();
  }
  // A current yt-dlp: released today.
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  // The date takes ten characters and the closing NUL, such as 2024.03.09, so 16 bytes are enough.
  char today[16];
  std::strftime(today, sizeof today, "%Y.%m.%d", &utc);
  Version(today);
}

void StandInYtDlp::MakeModuleProgram(Kind kind) {
  // Calling main() without arguments leaves its argv None: the module then reads sys.argv and
  // counts the run as not warm, so --version prints the version file. Only a caller that passes a
  // list can get module-version.
  const std::string main = "import sys\nfrom yt_dlp import main\nsys.exit(main())\n";
  if (kind == Kind::kDebian) {
    // Debian's program finds its module on the interpreter's own path; this one is not
    // installed, so it says where.
    const fs::path packages = folder_ / "usr/lib/python3/dist-packages";
    WriteModule(packages, folder_);
    fs::create_directories(program_.parent_path());
    std::ofstream(program_) << "#!" << Python().string() << "\nimport sys\nsys.path.insert(1, "
                            << PythonString(packages.string()) << ")\n"
                            << main;
  } else if (kind == Kind::kPip) {
    const fs::path venv = folder_ / "venv";
    const auto made =
        testsupport::Run({Python().string(), "-m", "venv", "--without-pip", venv.string()});
    if (made.exitCode != 0) ADD_FAILURE() << "could not make a venv: " << made.out;
    fs::path sitePackages;
    std::error_code ec;
    // The folder under lib is named after the Python version, such as python3.11, so it is found
    // by listing rather than by name.
    for (fs::directory_iterator it(venv / "lib", ec), end; !ec && it != end; it.increment(ec))
      sitePackages = it->path() / "site-packages";
    WriteModule(sitePackages, folder_);
    // The venv's interpreter has its own site-packages on its path, so unlike Debian's layout this
    // program needs no sys.path line.
    std::ofstream(program_) << "#!" << (venv / "bin/python").string()
                            << "\n# -*- coding: utf-8 -*-\n"
                            << main;
  } else {
    // The zip program: an interpreter line, then a zip whose __main__ runs the module.
    const fs::path packages = folder_ / "zip-contents";
    WriteModule(packages, folder_);
    std::ofstream(packages / "__main__.py") << main;
    // A zip is read from its end, so a line of text may stand before it, and Python runs the
    // __main__.py of a zip it is given as a program. The interpreter line must be written first,
    // since ZipFile then goes on from the file's current position.
    const auto made =
        testsupport::Run({Python().string(), "-c",
                          "import sys, zipfile, os\n"
                          "src, out = sys.argv[1], sys.argv[2]\n"
                          "with open(out, 'wb') as f:\n"
                          "    f.write(b'#!/usr/bin/env python3\\n')\n"
                          "    with zipfile.ZipFile(f, 'w') as z:\n"
                          "        for name in ('__main__.py', 'yt_dlp/__init__.py'):\n"
                          "            z.write(os.path.join(src, name), name)\n",
                          packages.string(), program_.string()});
    if (made.exitCode != 0) ADD_FAILURE() << "could not make a zip program: " << made.out;
  }
  // A file written through a stream is not executable, so without this the program could not be
  // started by its path.
  fs::permissions(program_, fs::perms::owner_all);
}

// The file's presence is the switch: from then on module runs with --flat-playlist print it
// instead of answer.json. The shell script does not look at it.
void StandInYtDlp::FlatAnswer(const std::string& json) const {
  std::ofstream(folder_ / "flat.json", std::ios::binary) << json << "\n";
}

// An empty file serves as the flag. The module checks it every 10 ms, up to 6000 times, so a
// forgotten hold ends after about a minute. Only runs whose last argument is a watch address wait;
// the shell script does not.
void StandInYtDlp::HoldResolves(bool hold) const {
  std::error_code ec;
  if (hold) {
    std::ofstream(folder_ / "hold-resolves");
  } else {
    fs::remove(folder_ / "hold-resolves", ec);
  }
}

// The id also goes into the address unescaped, so it must be plain text that needs no JSON
// escaping.
std::string FlatAnswer(const std::string& id, const std::string& title) {
  return "{\"_type\": \"url\", \"ie_key\": \"Youtube\", \"id\": " + JsonString(id) +
         ", \"url\": \"https://www.youtube.com/watch?v=" + id +
         "\", \"title\": " + JsonString(title) +
         ", \"duration\": 2, \"channel\": \"Stand-in Channel\", \"uploader\": \"Stand-in "
         "Channel\"}";
}

void StandInYtDlp::ModuleVersion(const std::string& version) const {
  std::error_code ec;
  if (version.empty()) {
    fs::remove(folder_ / "module-version", ec);
    return;
  }
  std::ofstream(folder_ / "module-version", std::ios::binary) << version << "\n";
}

std::set<pid_t> StandInYtDlp::RunPids() const {
  std::set<pid_t> pids;
  std::error_code ec;
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The script names its file run-PID and the module run-PID-COUNT. Reading from the fifth
    // character stops at the dash, so run-812-1 and run-812-2 both give 812 and the set keeps one.
    if (name.starts_with("run-")) pids.insert(static_cast<pid_t>(std::atol(name.c_str() + 4)));
  }
  return pids;
}

// The version branch comes first, so asking for it leaves no run file and is touched by neither
// delay nor fail. Other runs record their arguments before they wait or fail, so Runs shows them
// too. The words hang, stray, garbage and refused are looked for in all arguments joined, so one
// in any argument sets it off.
void StandInYtDlp::MakeScript() {
  const std::string dir = ShellQuoted(folder_.string());
  std::ofstream(program_) << "#!/bin/sh\n"
                          << "dir=" << dir << "\n"
                          << "if [ \"$1\" = --version ]; then\n"
                          << "  : > \"$dir/version-$$\"; cat \"$dir/version\"; exit 0\n"
                          << "fi\n"
                          << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$dir/run-$$\"\n"
                          << "if [ -f \"$dir/delay\" ]; then sleep \"$(cat \"$dir/delay\")\"; fi\n"
                          << "if [ -f \"$dir/fail\" ]; then\n"
                          << "  cat \"$dir/fail\" >&2; exit \"$(cat \"$dir/fail.code\")\"\n"
                          << "fi\n"
                          << "case \"$*\" in\n"
                          << "  *hang*) sleep 1000 & echo $! > \"$dir/sleep.pid\";"
                             " echo $$ > \"$dir/hung.pid\"; wait; exit 0 ;;\n"
                          << "  *stray*) sleep 1000 & echo $! > \"$dir/child.pid\";"
                             " setsid sleep 1000 & echo $! > \"$dir/stray.pid\";"
                             " cat \"$dir/answer.json\"; exit 0 ;;\n"
                          << "  *garbage*) echo 'Traceback (most recent call last): {'; exit 0 ;;\n"
                          << "  *refused*) echo 'ERROR: [youtube] abc: Sign in to confirm your"
                             " age' >&2; exit 1 ;;\n"
                          << "esac\n"
                          << "cat \"$dir/answer.json\"\n";
  fs::permissions(program_, fs::perms::owner_all);
}

void StandInYtDlp::Version(const std::string& version) const {
  std::ofstream(folder_ / "version", std::ios::binary) << version << "\n";
}

// Counts the marker files left by each --version. The control files version and module-version do
// not begin with "version-", so they are not counted.
int StandInYtDlp::VersionsAsked() const {
  int asked = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec))
    asked += it->path().filename().string().starts_with("version-");
  return asked;
}

void StandInYtDlp::Delay(std::chrono::milliseconds wait) const {
  char seconds[32];
  // Written in seconds with three decimals, so 1500 ms becomes 1.500, which both the shell's sleep
  // and Python's float() take. A wait of zero is how a test ends an earlier delay.
  std::snprintf(seconds, sizeof seconds, "%.3f", static_cast<double>(wait.count()) / 1000);
  std::ofstream(folder_ / "delay", std::ios::binary) << seconds << "\n";
}

void StandInYtDlp::Fail(const std::string& err, int code) const {
  std::error_code ec;
  if (err.empty()) {
    fs::remove(folder_ / "fail", ec);
    return;
  }
  // The code is written and closed first, because the program takes the presence of fail as its
  // signal and then reads fail.code. Clearing removes only fail, as the code is not read without
  // it.
  std::ofstream(folder_ / "fail.code", std::ios::binary) << code << "\n";
  std::ofstream(folder_ / "fail", std::ios::binary) << err << "\n";
}

void StandInYtDlp::Answer(const std::string& json) const {
  std::ofstream(folder_ / "answer.json", std::ios::binary) << json << "\n";
}

std::vector<std::vector<std::string>> StandInYtDlp::Runs() const {
  std::vector<std::vector<std::string>> runs;
  std::error_code ec;
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->path().filename().string().starts_with("run-")) continue;
    const std::string bytes = ReadFile(it->path());
    std::vector<std::string> argv;
    std::size_t at = 0;
    // Each argument ends with a NUL, so an empty one is kept: the bytes -j NUL NUL a NUL give
    // "-j", "" and "a". Bytes after the last NUL, as in a record still being written, are left
    // out.
    for (std::size_t end = bytes.find('\0'); end != std::string::npos;
         at = end + 1, end = bytes.find('\0', at))
      argv.push_back(bytes.substr(at, end - at));
    runs.push_back(std::move(argv));
  }
  return runs;
}

std::optional<pid_t> StandInYtDlp::Pid(const std::string& name) const {
  const std::string text = ReadFile(folder_ / (name + ".pid"));
  // The newline is written after the number, so a text without it may be only half there;
  // returning nothing lets the caller ask again. The script's child and stray pids can be read
  // this way too.
  if (text.empty() || text.back() != '\n') return std::nullopt;
  return static_cast<pid_t>(std::stol(text));
}

// The address inside formats differs from the top-level one and cannot resolve, so a service that
// picked it would get no audio. X-Bad decodes to a value with a real line break: sent on
// unfiltered, it would become a header named Injected, which StreamServer refuses. The id stands
// unescaped in the page's address, so it must be plain.
std::string CannedAnswer(const std::string& id, const std::string& title, const std::string& url,
                         const std::string& ext, const std::string& thumbnail) {
  // Trimmed from a real answer's shape: many more fields, formats and thumbnails come too.
  return "{\"id\": " + JsonString(id) + ", \"title\": " + JsonString(title) +
         ", \"uploader\": \"Stand-in Channel\", \"duration\": 2, \"formats\": [{\"format_id\": "
         "\"140\", \"url\": \"https://elsewhere.invalid/x\"}], \"format_id\": \"251\", "
         "\"protocol\": \"http\", \"ext\": " +
         JsonString(ext) + ", \"url\": " + JsonString(url) +
         ", \"http_headers\": {\"User-Agent\": " + JsonString(kStreamAgent) +
         ", \"X-Stand-In-Token\": " + JsonString(kStreamToken) +
         ", \"Accept\": \"*/*\", \"X-Bad\": \"split\\r\\nInjected: yes\"}, \"webpage_url\": "
         "\"https://www.youtube.com/watch?v=" +
         id + "\"" + (thumbnail.empty() ? "" : ", \"thumbnail\": " + JsonString(thumbnail)) + "}";
}

StreamServer::StreamServer(std::string audio) : audio_(std::move(audio)) {
  server_.Routes().Get("/refusing", [this](const httplib::Request&, httplib::Response& res) {
    ++refused_;
    res.status = 403;
  });
  server_.Routes().Get("/audio", [this](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("User-Agent") != kStreamAgent ||
        req.get_header_value("X-Stand-In-Token") != kStreamToken || req.has_header("Injected")) {
      ++refused_;
      res.status = 403;
      return;
    }
    {
      // The string is written by the server's handler while the test may read it, hence the lock.
      // It is set before served_ is raised, so a test that sees the count go up finds that
      // request's range, or an empty one if none was sent.
      std::lock_guard lock(mutex_);
      lastRange_ = req.get_header_value("Range");
    }
    ++served_;
    res.set_content(audio_, "audio/wav");
  });
  ok_ = server_.Start();
}

std::string StreamServer::LastRange() const {
  std::lock_guard lock(mutex_);
  return lastRange_;
}

// The whole answer is put together once, so Serve only copies bytes out. The zeroed address asks
// for port 0, which lets the system pick a free one, and getsockname reads it back. If any step
// fails, listener_ stays -1, no thread starts and Ok() is false.
PlainStreamServer::PlainStreamServer(std::string contentType, std::string body, bool tellLength) {
  answer_ = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\nConnection: close\r\n";
  if (tellLength) answer_ += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  answer_ += "\r\n" + body;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (fd >= 0) ::close(fd);
    return;
  }
  listener_ = fd;
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

// The listener is closed only after the join, since Serve still polls it until then. An idle
// thread sees the flag within about 100 ms; one waiting for a request's head can take some seconds
// longer.
PlainStreamServer::~PlainStreamServer() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
}

std::string PlainStreamServer::Url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/audio";
}

// Handles one connection at a time; others wait in the listen queue. The short poll is what lets
// the loop notice stopping_ when nobody connects.
void PlainStreamServer::Serve() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, 100) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // The request's head, then the answer as it is.
    std::string head;
    char buffer[4096];
    // The head may arrive in pieces, so its end is looked for in all that was read so far. Reading
    // stops at 64 KiB, after 5 s of silence or when the client closes, and the answer is sent even
    // then; path and headers are not looked at.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      pollfd reading{fd, POLLIN, 0};
      if (::poll(&reading, 1, 5000) <= 0) break;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    std::string_view rest = answer_;
    while (!rest.empty()) {
      // One send may take only part of the answer, so the rest is sent in further rounds.
      // MSG_NOSIGNAL turns a client that hung up into an error here, where SIGPIPE would end the
      // whole test process.
      const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // Counts connections answered, including those the client left before the end.
    ++served_;
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
  }
}

bool Gone(pid_t pid) {
  // Signal 0 is not delivered; it only tests whether the process can be signalled.
  if (::kill(pid, 0) != 0) return true;
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The program's name stands in parentheses and may itself hold spaces or a ')', so the last one
  // is sought. The state letter is two characters on: in "812 (sleep) Z 1" it is Z, a process
  // ended but not yet reaped.
  const auto paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

}  // namespace songstest
