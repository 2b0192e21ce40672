// The desktop's player controls: media keys, the desktop's media panel, command-line remotes.
// They may ask the program to play, pause, stop, skip or show itself, and read what it plays.
// Where the desktop offers no such controls, or another program holds our place there,
// nothing happens and nothing is said.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

class MediaKeys;

// The back-end's half of the player controls.
class MediaKeysPeer {
 public:
  virtual ~MediaKeysPeer() = default;
  virtual void Update() = 0;  // what the program plays changed: tell the desktop again
};

class MediaKeys {
 public:
  MediaKeys();
  ~MediaKeys();
  MediaKeys(const MediaKeys&) = delete;
  MediaKeys& operator=(const MediaKeys&) = delete;

  // Joins the desktop's player controls; later calls do nothing. Returns at once.
  void Offer();

  // What the program plays now.
  bool Playing() const { return playing_; }
  void SetPlaying(bool playing);
  const std::string& Title() const { return title_; }
  // The song each new loading makes: the desktop tells two plays of one title apart by it.
  std::uint64_t Song() const { return song_; }
  // By whom, when the search told it; empty when not.
  const std::string& Artist() const { return artist_; }
  // How long it lasts in seconds, when the search told it; 0 when not.
  std::int64_t Length() const { return length_; }
  // A new song begins, named `title`.
  void SetSong(std::string title, std::string artist = {}, std::int64_t lengthSeconds = 0);

  // What the desktop asks for. Each raised on the program's thread; an unwired one does nothing.
  std::function<void()> Play;
  std::function<void()> Pause;
  std::function<void()> Stop;
  std::function<void()> PlayPause;
  std::function<void()> Next;
  std::function<void()> Previous;
  std::function<void()> Raise;

 private:
  void Changed();

  bool playing_ = false;
  std::string title_;
  std::string artist_;
  std::int64_t length_ = 0;
  std::uint64_t song_ = 0;
  std::unique_ptr<MediaKeysPeer> peer_;
};

}  // namespace platform
