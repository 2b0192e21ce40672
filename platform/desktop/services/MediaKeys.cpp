// The desktop's player controls over MPRIS: on the session bus the widget owns
// org.mpris.MediaPlayer2.vindaro and answers at /org/mpris/MediaPlayer2, so media keys, the
// desktop's media panel and remotes such as playerctl can drive it, show the song (title,
// artist, length, picture) and where it is, and move it. No session bus, or the
// name held by another program: the widget goes on without, saying nothing.
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <algorithm>
#include <functional>
#include <memory>

#include "platform/common/Backend.h"
#include "platform/desktop/session/Activity.h"

namespace platform::desktop {
namespace {

constexpr const char* kService = "org.mpris.MediaPlayer2.vindaro";
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";

// The object both interfaces hang on; it hands each request to the program after the bus
// call has been answered, so a message box the program shows never holds up the caller. While
// a fetch holds the program, requests wait for its end; what is read (the properties) is
// answered meanwhile from what the program last told.
class Player final : public QObject {
 public:
  explicit Player(MediaKeys& keys) : keys_(keys) {}

  MediaKeys& Keys() const { return keys_; }

  void Ask(std::function<void()> MediaKeys::*event) {
    QMetaObject::invokeMethod(
        this, [this, event] { Deliver(this, keys_.*event); }, Qt::QueuedConnection);
  }
  void AskPosition(std::int64_t microseconds) {
    QMetaObject::invokeMethod(
        this, [this, microseconds] { Deliver(this, keys_.SetPosition, microseconds); },
        Qt::QueuedConnection);
  }

 private:
  MediaKeys& keys_;
};

class RootInterface final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
  Q_PROPERTY(bool CanQuit READ CanQuit)
  Q_PROPERTY(bool CanRaise READ CanRaise)
  Q_PROPERTY(bool HasTrackList READ HasTrackList)
  Q_PROPERTY(QString Identity READ Identity)
  Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
  Q_PROPERTY(QStringList SupportedUriSchemes READ None)
  Q_PROPERTY(QStringList SupportedMimeTypes READ None)

 public:
  explicit RootInterface(Player* player) : QDBusAbstractAdaptor(player), player_(player) {}

  bool CanQuit() const { return false; }
  bool CanRaise() const { return true; }
  bool HasTrackList() const { return false; }
  QString Identity() const { return QStringLiteral("Vindaro"); }
  QString DesktopEntry() const { return QStringLiteral("vindaro"); }
  QStringList None() const { return {}; }

 public Q_SLOTS:
  void Raise() { player_->Ask(&MediaKeys::Raise); }
  void Quit() {}  // CanQuit is false: the widget is quit from its own button

 private:
  Player* player_;
};

class PlayerInterface final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
  Q_PROPERTY(double Rate READ Rate WRITE SetRate)
  Q_PROPERTY(double MinimumRate READ Rate)
  Q_PROPERTY(double MaximumRate READ Rate)
  Q_PROPERTY(QVariantMap Metadata READ Metadata)
  Q_PROPERTY(qlonglong Position READ Position)
  Q_PROPERTY(bool CanGoNext READ Yes)
  Q_PROPERTY(bool CanGoPrevious READ Yes)
  Q_PROPERTY(bool CanPlay READ Yes)
  Q_PROPERTY(bool CanPause READ Yes)
  Q_PROPERTY(bool CanSeek READ CanSeek)
  Q_PROPERTY(bool CanControl READ Yes)

 public:
  explicit PlayerInterface(Player* player) : QDBusAbstractAdaptor(player), player_(player) {}

  QString PlaybackStatus() const { return StatusOf(player_->Keys()); }
  double Rate() const { return 1.0; }
  void SetRate(double) {}  // one speed only
  QVariantMap Metadata() const { return MetadataOf(player_->Keys()); }
  qlonglong Position() const { return player_->Keys().Position(); }  // read from the player
  bool CanSeek() const { return player_->Keys().CanSeek(); }
  bool Yes() const { return true; }

  static QDBusObjectPath TrackOf(const MediaKeys& keys) {
    return QDBusObjectPath(QStringLiteral("/org/vindaro/track/%1").arg(keys.Song()));
  }
  static QString StatusOf(const MediaKeys& keys) {
    return keys.Playing() ? QStringLiteral("Playing") : QStringLiteral("Stopped");
  }
  static QVariantMap MetadataOf(const MediaKeys& keys) {
    if (keys.Song() == 0) return {};  // nothing played yet: no track
    QVariantMap metadata{{QStringLiteral("mpris:trackid"), QVariant::fromValue(TrackOf(keys))},
                         {QStringLiteral("xesam:title"), QString::fromStdString(keys.Title())}};
    if (!keys.ArtUrl().empty())
      metadata.insert(QStringLiteral("mpris:artUrl"), QString::fromStdString(keys.ArtUrl()));
    if (!keys.Artist().empty())
      metadata.insert(QStringLiteral("xesam:artist"),
                      QStringList{QString::fromStdString(keys.Artist())});
    if (keys.Length() > 0)  // in microseconds
      metadata.insert(QStringLiteral("mpris:length"), qlonglong{keys.Length()} * 1000000);
    return metadata;
  }

 public Q_SLOTS:
  void Play() { player_->Ask(&MediaKeys::Play); }
  void Pause() { player_->Ask(&MediaKeys::Pause); }
  void PlayPause() { player_->Ask(&MediaKeys::PlayPause); }
  void Stop() { player_->Ask(&MediaKeys::Stop); }
  void Next() { player_->Ask(&MediaKeys::Next); }
  void Previous() { player_->Ask(&MediaKeys::Previous); }
  // Relative; past the end is the next song, before the start the start (as MPRIS asks).
  void Seek(qlonglong offset) {
    const MediaKeys& keys = player_->Keys();
    if (!keys.CanSeek()) return;
    const qlonglong to = std::max<qlonglong>(0, keys.Position() + offset);
    if (keys.Length() > 0 && to > keys.Length() * 1000000) return player_->Ask(&MediaKeys::Next);
    player_->AskPosition(to);
  }
  // Only for the song that plays, and only within it.
  void SetPosition(const QDBusObjectPath& track, qlonglong position) {
    const MediaKeys& keys = player_->Keys();
    if (!keys.CanSeek() || track != TrackOf(keys) || position < 0 ||
        (keys.Length() > 0 && position > keys.Length() * 1000000))
      return;
    player_->AskPosition(position);
  }
  void OpenUri(const QString&) {}

 Q_SIGNALS:
  void Seeked(qlonglong position);

 private:
  Player* player_;
};

class Mpris final : public MediaKeysPeer {
 public:
  explicit Mpris(MediaKeys& keys) : player_(new Player(keys)) {
    new RootInterface(player_);
    new PlayerInterface(player_);
    // Joined once the window is up: the bus's answers never hold up the start.
    QMetaObject::invokeMethod(
        player_, [this] { Join(); }, Qt::QueuedConnection);
  }
  ~Mpris() override {
    if (joined_) {
      QDBusConnection bus = QDBusConnection::sessionBus();
      bus.unregisterObject(kPath);
      bus.unregisterService(kService);
    }
    DropHeld(player_);
    delete player_;
  }

  void Seeked(std::int64_t microseconds) override {
    if (!joined_) return;
    QDBusMessage signal =
        QDBusMessage::createSignal(kPath, QString::fromLatin1(kPlayerInterface), "Seeked");
    signal << qlonglong{microseconds};
    QDBusConnection::sessionBus().send(signal);
  }

  void Update() override {
    if (!joined_) return;
    const MediaKeys& keys = player_->Keys();
    QVariantMap changed;
    const QString status = PlayerInterface::StatusOf(keys);
    if (status != status_) {
      changed.insert(QStringLiteral("PlaybackStatus"), status_ = status);
      changed.insert(QStringLiteral("CanSeek"), keys.CanSeek());
    }
    if (keys.Song() != song_) {
      song_ = keys.Song();
      changed.insert(QStringLiteral("Metadata"), PlayerInterface::MetadataOf(keys));
    }
    if (changed.isEmpty()) return;
    QDBusMessage signal =
        QDBusMessage::createSignal(kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    signal << QString::fromLatin1(kPlayerInterface) << changed << QStringList{};
    QDBusConnection::sessionBus().send(signal);
  }

 private:
  void Join() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    if (!bus.registerObject(kPath, player_, QDBusConnection::ExportAdaptors)) return;
    if (!bus.registerService(kService)) {  // another widget holds it
      bus.unregisterObject(kPath);
      return;
    }
    joined_ = true;
    status_ = PlayerInterface::StatusOf(player_->Keys());
    song_ = player_->Keys().Song();
  }

  Player* player_;
  bool joined_ = false;
  QString status_;  // as last told to the bus
  std::uint64_t song_ = 0;
};

}  // namespace
}  // namespace platform::desktop

namespace platform::backend {

std::unique_ptr<MediaKeysPeer> OfferMediaKeys(MediaKeys& keys) {
  return std::make_unique<desktop::Mpris>(keys);
}

}  // namespace platform::backend

#include "MediaKeys.moc"
