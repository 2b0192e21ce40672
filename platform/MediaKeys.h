// The desktop's player controls: media keys, the desktop's media panel, command-line remotes.
// They may ask the program to play, pause, stop, skip, move the sound or show itself, and read
// what it plays and where the sound is.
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
  // The program moved the sound to `microseconds` from the song's start.
  virtual void Seeked(std::int64_t /*microseconds*/) {}
};

class PlayerControl;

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
  // Where its picture is (an http(s) address), when the search told it; empty when not.
  const std::string& ArtUrl() const { return artUrl_; }
  // A new song begins, named `title`.
  void SetSong(std::string title, std::string artist = {}, std::int64_t lengthSeconds = 0,
               std::string artUrl = {});

  // The player whose position the desktop reads, as it asks: never through the program, so a
  // fetch that holds the program does not hold the answer.
  void Follow(const PlayerControl& player) { player_ = &player; }
  // Where the song is, in microseconds; 0 when nothing plays.
  std::int64_t Position() const;
  // Whether the desktop may move the sound: a song plays and its player can move it.
  bool CanSeek() const;
  // The program moved the sound: the desktop hears of it.
  void TellSeeked(std::int64_t microseconds);

  // What the desktop asks for. Each raised on the program's thread; an unwired one does nothing.
  std::function<void()> Play;
  std::function<void()> Pause;
  std::function<void()> Stop;
  std::function<void()> PlayPause;
  std::function<void()> Next;
  std::function<void()> Previous;
  std::function<void()> Raise;
  // Move the sound to this many microseconds from the song's start (within the song).
  std::function<void(std::int64_t microseconds)> SetPosition;

 private:
  void Changed();

  bool playing_ = false;
  std::string title_;
  std::string artist_;
  std::int64_t length_ = 0;
  std::string artUrl_;
  std::uint64_t song_ = 0;
  const PlayerControl* player_ = nullptr;
  std::unique_ptr<MediaKeysPeer> peer_;
};

}  // namespace platform
