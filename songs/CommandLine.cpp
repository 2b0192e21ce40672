/*
 * Turns the arguments and a few environment values into one ServiceCommand. The environment sets
 * the defaults first, then a single pass over the arguments overwrites them, so a repeated option
 * keeps its last value. Settings that depend on others are worked out after that pass. Numeric
 * text goes through one strict parser, and a mistake in an argument ends the reading with a
 * refusal that carries its reason.
 */
#include "songs/CommandLine.h"

#include <charconv>
#include <optional>

#include "rules/Version.h"

namespace songs {

// The defaults named here are plain text. The port's is set in CommandLine.h and the cache size's
// in ReadServiceCommand, so a change there has to be repeated here.
const char* const kServiceUsage =
    "usage: vindaro-songs [--library DIR] [--port N] [--ready-fd FD] [--cache DIR]\n"
    "                     [--most-watches N] [--notice FILE] [--offline] [--yt-dlp PROGRAM]\n"
    "                     [--yt-dlp-timeout MS] [--most-cache MB]\n"
    "       vindaro-songs --check-online [--offline] [--yt-dlp PROGRAM]\n"
    "       vindaro-songs --help | --version\n"
    "  --library DIR     the folder of songs (mp3, ogg, opus, flac, wav, m4a); default ~/Music\n"
    "  --port N          the port on 127.0.0.1; default 24780, 0 for any free port\n"
    "  --ready-fd FD     once serving, write the port and a line feed to FD and close it\n"
    "  --cache DIR       where the library's index is saved between runs; default\n"
    "                    $XDG_CACHE_HOME/vindaro-songs or ~/.cache/vindaro-songs\n"
    "  --most-watches N  folders watched for changes at most (default 65536); the others\n"
    "                    are looked at every second\n"
    "  --notice FILE     the widget's update notice, served as it is at /images/synch.dat\n"
    "                    (read at each request); without it there is no notice\n"
    "Online songs: a search that no song of the library matches is sent to the video site\n"
    "through yt-dlp when its request carries online=1, and the video's audio is relayed and\n"
    "kept in the cache.\n"
    "  --offline         never: every search stays local (so does VINDARO_SONGS_OFFLINE=1)\n"
    "  --yt-dlp PROGRAM  the yt-dlp to run, a path or a name looked up on PATH; default yt-dlp\n"
    "  --yt-dlp-timeout MS  how long one yt-dlp run may take; default 20000\n"
    "  --most-cache MB   the online songs' cache holds at most this much; default 1024\n"
    "  --check-online    tell whether online search can work here, and what it lacks;\n"
    "                    exit 0 when it can, 1 when it cannot\n"
    "  --version         print the version and exit\n";

namespace {

// Accepts decimal digits from 0 up to `most` and nothing around them. Empty text and overflow set
// `ec`, "80x" stops before the end, and "-1" parses but fails the range check, so all of these
// give nullopt.
std::optional<int> Number(std::string_view text, int most) {
  int value = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0 || value > most)
    return std::nullopt;
  return value;
}

// Starts from a fresh command, so settings read before the mistake are dropped and the caller gets
// just the action and the reason.
ServiceCommand Refuse(std::string problem) {
  ServiceCommand command;
  command.action = ServiceCommand::Action::kRefuse;
  command.problem = std::move(problem);
  return command;
}

}  // namespace

ServiceCommand ReadServiceCommand(const std::vector<std::string_view>& args,
                                  const ServiceEnvironment& environment) {
  ServiceCommand command;
  // Without a home the library stays empty, which the check at the end refuses when serving unless
  // --library filled it.
  if (!environment.home.empty()) command.library = std::string(environment.home) + "/Music";
  command.catalogue.cacheFolder = DefaultCacheFolder(environment.cacheHome, environment.home);
  // Any value but "0" counts as yes, even "false". No option turns this back off, as --offline can
  // only set it.
  command.online.offline = !environment.offline.empty() && environment.offline != "0";
  int mostCacheMb = 1024;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Returning at once leaves later arguments unread: "--help --port x" shows the usage, while
    // "--port x --help" is refused.
    if (arg == "--help" || arg == "-h") {
      command.action = ServiceCommand::Action::kHelp;
      return command;
    }
    if (arg == "--version") {
      command.action = ServiceCommand::Action::kVersion;
      return command;
    }
    // Goes on reading, so a later mistake still refuses the line and a later --help replaces this
    // action.
    if (arg == "--check-online") {
      command.action = ServiceCommand::Action::kCheckOnline;
      continue;
    }
    if (arg == "--offline") {
      command.online.offline = true;
      continue;
    }
    // The options below all take a value, so flags without one must be handled above this line.
    // The next argument is taken as the value whatever it looks like: "--library --offline" names
    // a folder called "--offline".
    if (i + 1 >= args.size()) return Refuse("unknown or incomplete option " + std::string(arg));
    const std::string_view value = args[++i];
    const std::string quoted(value);
    if (arg == "--library") {
      command.library = value;
    } else if (arg == "--port") {
      const auto n = Number(value, 65535);
      if (!n) return Refuse("bad port " + quoted);
      command.port = *n;
    } else if (arg == "--ready-fd") {
      const auto n = Number(value, 1 << 20);
      if (!n) return Refuse("bad file descriptor " + quoted);
      command.readyFd = *n;
    } else if (arg == "--cache") {
      if (value.empty()) return Refuse("no cache folder given");
      command.catalogue.cacheFolder = value;
    } else if (arg == "--most-watches") {
      const auto n = Number(value, 1 << 30);
      if (!n) return Refuse("bad number of watches " + quoted);
      command.catalogue.mostWatches = static_cast<std::size_t>(*n);
    } else if (arg == "--notice") {
      if (value.empty()) return Refuse("no notice file given");
      command.notice = value;
    } else if (arg == "--yt-dlp") {
      if (value.empty()) return Refuse("no yt-dlp given");
      command.online.ytDlp = value;
    } else if (arg == "--yt-dlp-timeout") {
      // Zero passes the parser but is refused here, unlike for the port, where it asks for any
      // free one.
      const auto n = Number(value, 3'600'000);
      if (!n || *n == 0) return Refuse("bad yt-dlp time-out " + quoted);
      command.online.timeout = std::chrono::milliseconds(*n);
    } else if (arg == "--most-cache") {
      const auto n = Number(value, 1 << 24);
      if (!n) return Refuse("bad cache size " + quoted);
      mostCacheMb = *n;
    } else {
      return Refuse("unknown option " + std::string(arg));
    }
  }
  // A bad value here is ignored instead of refused: empty, zero, malformed or above 3600 keeps the
  // default already in the options.
  if (const auto idle = Number(environment.warmIdle, 3600); idle && *idle > 0)
    command.online.warmIdle = std::chrono::seconds(*idle);
  if (!environment.holdScan.empty()) {
    command.catalogue.batchSongs = 1;
    command.catalogue.holdScan = environment.holdScan;
  }
  // Derived after the loop because --cache may have replaced the default folder.
  if (!command.catalogue.cacheFolder.empty())
    command.online.cacheFolder = OnlineCacheFolder(command.catalogue.cacheFolder);
  // Widened before the shift, since megabytes to bytes would overflow an int: the default 1024
  // becomes 1073741824, and the largest accepted size, 1 << 24, becomes 1 << 44.
  command.online.mostCacheBytes = static_cast<std::uint64_t>(mostCacheMb) << 20;
  if (command.library.empty() && command.action == ServiceCommand::Action::kServe)
    return Refuse("no library folder: give --library");
  return command;
}

std::string ServiceVersion() {
  return "vindaro-songs " + version::Text() + "\n";
}

}  // namespace songs
