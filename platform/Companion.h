// Programs the widget runs beside itself for as long as it runs, and asking a local web
// service whether it answers.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace platform {

// True when a GET of `url` has a success answer within `timeout`. Asked directly, never through
// a proxy: the question is whether something serves on this machine.
bool WebAnswers(const std::string& url, std::chrono::milliseconds timeout);

// True when nothing holds `port` on 127.0.0.1: a program started now could listen there.
bool LocalPortFree(int port);

// Starts `program` (a full path: never looked up in PATH or the current folder) with `args`,
// without waiting for it. It ends when this program ends, however that happens (closed, ended
// at once, killed, crashed): the system then sends it SIGTERM. It inherits no open file but
// standard input, output and error, which lead nowhere unless diagnostics are shown, and runs
// in the root folder. False, with `problem` saying why, when it could not be started. Call it
// from the thread that runs the windows: the system ends the child when the thread that
// started it ends.
bool StartCompanion(const std::string& program, const std::vector<std::string>& args,
                    std::string& problem);

// True while the companion started last still runs.
bool CompanionRuns();

// Waits at most `most` until `url` answers (WebAnswers), asking again and again while the
// companion started last still runs; true when it answers.
bool AwaitCompanion(const std::string& url, std::chrono::milliseconds most);

}  // namespace platform
