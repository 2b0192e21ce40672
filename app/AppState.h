// State that lives for the whole run and that several windows share.
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "app/WebOrigins.h"
#include "platform/Types.h"
#include "platform/Win32.h"

struct AppState {
  platform::HANDLE InstanceMutex = 0;
  std::filesystem::path PlayListPath;
  platform::Boolean AutoHide = platform::False;
  platform::Boolean StayOnTop = platform::False;
  platform::Integer PlayListSize = 10;
  std::string SyncVersion;
  std::string SyncNewVersion;
  std::string SyncMessage;
  std::string SyncAction;
  platform::Boolean UpdatePending = platform::False;
  WebOrigins Web;
  // The widget started its own song service and has not heard it answer yet.
  platform::Boolean SongServiceStarting = platform::False;
  // The widget relies on a song service of its own (the built-in origins, and nothing else
  // answered there at start), whether or not it could start one.
  platform::Boolean SongServiceOwned = platform::False;
  platform::Boolean SongServiceAnswered = platform::False;  // it has answered at least once
  platform::Boolean SearchAnswered = platform::False;       // some search had an answer
  platform::Boolean SongServiceMissing = platform::False;   // no service program to start
  platform::Integer SongServiceRestarts = 0;
  platform::Boolean SongServiceRetried = platform::False;  // started again once its port was free
  platform::Boolean SongServiceTold = platform::False;     // the user has heard it cannot run
  // Whether searches the library cannot answer may go to the video site: 1 yes, 0 no, -1 the
  // user has not been asked yet (options.cfg's [ONL]).
  platform::Integer OnlineSearch = -1;
  // Whether a desktop notification names each song as it starts (options.cfg's [NTF]).
  platform::Boolean NotifySongs = platform::True;
  // Why online searches failed that the user has been told of in this run.
  std::set<std::string> OnlineProblemsTold;
};

// The program's folder for its files: "appdata" followed by "Vindaro".
std::filesystem::path DataFolder();

// The built-in web origins with the optional web.cfg laid over them; a missing or unreadable
// file changes nothing.
WebOrigins LoadWebOrigins(const std::filesystem::path& file);
