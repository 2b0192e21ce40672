// The desktop session: Qt application, the message loop, the screen, message boxes,
// the environment, single instance and the ways the program ends.
#include <dlfcn.h>
#include <malloc.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/Form.h"
#include "platform/Runtime.h"
#include "platform/common/Backend.h"
#include "platform/common/Handles.h"
#include "platform/desktop/peers/Qt.h"
#include "platform/desktop/services/Companion.h"
#include "platform/desktop/services/Download.h"
#include "platform/desktop/services/MpvLibrary.h"
#include "platform/desktop/session/Activity.h"
#include "platform/desktop/session/CommandLine.h"
#include "platform/desktop/session/DesktopRules.h"
#include "platform/desktop/session/Diagnostics.h"
#include "platform/desktop/session/GlobalShortcut.h"
#include "platform/desktop/session/Hold.h"
#include "platform/desktop/session/Instance.h"
#include "platform/desktop/session/WaylandPointer.h"

extern char** environ;

namespace platform {

namespace {
int gArgc = 1;
std::unique_ptr<QApplication> gApp;
Form* gMainForm = nullptr;
bool gMainFormClosed = false;
desktop::FileLock gInstanceLock;
desktop::ShowListener gShowListener;
std::function<void()> gShowHandler;
int gSignalPipe[2] = {-1, -1};
QSocketNotifier* gSignalNotifier = nullptr;

void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] auto n = ::write(gSignalPipe[1], &byte, 1);
}

bool gInMainLoop = false;

// What the instance holds outside the process goes with it, when it ends at once.
void LetGoOfInstance() {
  std::fflush(nullptr);
  gShowListener.Close();
  gInstanceLock.Remove();
}

// The end of the session or a kill request closes the main window like any outside close.
// Outside the main loop (start-up still running, a message box or menu waiting for the user)
// nothing would come back to end the program afterwards: it ends once the handlers have run.
// A fetch holding the program is let finish first, as for any outside close.
void EndOnRequest() {
  if (desktop::Holding()) return desktop::Keep(nullptr, EndOnRequest);
  Form* main = gMainForm != nullptr ? gMainForm : const_cast<Form*>(common::StartForm());
  if (main != nullptr && main->Loaded() && !backend::Access::RequestClose(*main)) return;
  if (gInMainLoop && QThread::currentThread()->loopLevel() <= 1) {
    QCoreApplication::quit();
    return;
  }
  desktop::EndCompanionAtOnce();
  LetGoOfInstance();
  ::_exit(0);
}

void WatchSignals() {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0) return;
  gSignalNotifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, gApp.get());
  QObject::connect(gSignalNotifier, &QSocketNotifier::activated, [] {
    char byte = 0;
    [[maybe_unused]] auto n = ::read(gSignalPipe[0], &byte, 1);
    EndOnRequest();
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

// The X server went away (the session ended): the toolkit would exit from inside its event
// loop and crash in its own teardown. Files are only ever replaced whole, so nothing is half
// written: the widget ends here, at once, with one line, before the toolkit notices.
xcb_connection_t* gDisplayConnection = nullptr;
// Set before the toolkit closes the connection itself, as the program ends: the hang-up that
// follows is ours.
std::atomic<bool> gLettingGoOfDisplay{false};

// From the toolkit's thread (its warning, or its exit), or from the watcher below, whichever
// comes first; the other waits for the end.
[[noreturn]] void EndForLostDisplay(bool onWindowsThread) {
  static std::atomic<bool> ending{false};
  if (ending.exchange(true))
    for (;;) ::pause();
  static const char kLine[] = "vindaro: the connection to the display was lost; ending\n";
  [[maybe_unused]] auto n = ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
  desktop::EndCompanionAtOnce();
  if (onWindowsThread) gShowListener.Close();  // its notifier belongs to that thread
  gInstanceLock.Remove();
  ::_exit(1);
}

// The toolkit says the connection broke just before it calls exit(): the end comes here
// instead, in place of its warning.
QtMessageHandler gPreviousMessages = nullptr;
void OnMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtWarningMsg && text.startsWith(QLatin1String("The X11 connection broke")))
    EndForLostDisplay(true);
  if (gPreviousMessages != nullptr) gPreviousMessages(type, context, text);
}

void WatchDisplay() {
  auto* x11 = gApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) return;
  gDisplayConnection = x11->connection();
  const int fd = xcb_get_file_descriptor(gDisplayConnection);
  // Only the server's hang-up wakes this thread; the toolkit reads the events.
  std::thread([fd] {
    for (;;) {
      pollfd watch{fd, POLLRDHUP, 0};
      const int n = ::poll(&watch, 1, -1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || (watch.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0) break;
    }
    if (!gLettingGoOfDisplay) EndForLostDisplay(false);
  }).detach();
  // Should the toolkit see it first, it calls exit(): end before its teardown runs.
  std::atexit([] {
    if (gDisplayConnection != nullptr && xcb_connection_has_error(gDisplayConnection))
      EndForLostDisplay(true);
  });
  gPreviousMessages = qInstallMessageHandler(OnMessage);
}

// Without a display the toolkit would abort: one plain line instead.
void CheckDisplay(bool platformArgument) {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platformArgument || (platform != nullptr && *platform != '\0' &&
                           std::string_view(platform).substr(0, 3) != "xcb"))
    return;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const bool broken = xcb_connection_has_error(c) != 0;
  xcb_disconnect(c);
  if (!broken) return;
  const char* display = std::getenv("DISPLAY");
  std::fprintf(
      stderr, "vindaro: cannot open the display%s%s%s; start it inside a desktop session\n",
      display != nullptr && *display != '\0' ? " \"" : "", display != nullptr ? display : "",
      display != nullptr && *display != '\0' ? "\"" : "");
  std::exit(1);
}

QScreen* PrimaryScreen() {
  return QGuiApplication::primaryScreen();
}

double TwipsPerPixel() {
  const QScreen* screen = PrimaryScreen();
  const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
  return dpi > 0 ? 1440.0 / dpi : 15.0;
}

// Help, the version and wrong usage end here, before any display is opened.
void ReadCommandLine(int argc, char** argv, bool& platformArgument) {
  const desktop::CommandLine line = desktop::ReadCommandLine(argc, argv);
  switch (line.action) {
    case desktop::CommandLine::Action::Help:
    case desktop::CommandLine::Action::Version:
      std::fputs(line.text.c_str(), stdout);
      std::exit(0);
    case desktop::CommandLine::Action::Refuse:
      std::fputs(line.text.c_str(), stderr);
      std::exit(desktop::kUsageExitCode);
    case desktop::CommandLine::Action::Run:
      break;
  }
  if (line.verbose) desktop::TraceEverything();
  platformArgument = line.platformArgument;
}

// Sound libraries the player may load speak to stderr on their own (PipeWire's client warns
// of every missing configuration file); they keep quiet unless the player's diagnostics are on
// or the user set their level.
void QuietSoundLibraries() {
  if (!desktop::Tracing("player")) ::setenv("PIPEWIRE_DEBUG", "0", 0);
}

// What the environment says of the session.
desktop::SessionKind SessionNow(bool platformArgument) {
  desktop::SessionKind session;
  session.xdgSessionType = std::getenv("XDG_SESSION_TYPE");
  session.waylandDisplay = std::getenv("WAYLAND_DISPLAY");
  session.display = std::getenv("DISPLAY");
  session.qtQpaPlatform = std::getenv("QT_QPA_PLATFORM");
  session.platformArgument = platformArgument;
  return session;
}

// The widget needs the global pointer, its own placement and staying on top: on a Wayland
// desktop it runs through XWayland unless the user chose otherwise.
void ChoosePlatform(bool platformArgument) {
  if (!desktop::UseXWayland(SessionNow(platformArgument))) return;
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  Trace("session", "Wayland session: running on X11 through XWayland");
}

// The player opens each song on a new thread with a zeroed probe buffer of ten megabytes.
// Made in one heap that keeps such blocks, the next song reuses pages already there instead
// of faulting in fresh ones, which on some virtual machines costs more than the rest of the
// song's start. The pages are made ready when a song may be coming and handed back once it
// has started (MpvLibrary). Set before any thread runs, so no thread gets a heap of its own.
void KeepOneHeap() {
  ::mallopt(M_ARENA_MAX, 1);
  ::mallopt(M_MMAP_THRESHOLD, 16 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 32 << 20);
}

// The toolkit reads the font configuration (dozens of XML files) when it first lays out text,
// after the display is open; read meanwhile on a thread of its own, it is there by then.
// fontconfig keeps one configuration however many threads ask for it. Found in the process
// (the toolkit's own dependency), so the widget does not link it.
std::thread ReadFontConfigurationAhead() {
  using Init = int (*)();
  const auto init = reinterpret_cast<Init>(::dlsym(RTLD_DEFAULT, "FcInit"));
  if (init == nullptr) return {};
  return std::thread(init);
}
}  // namespace

Session::Session(int argc, char** argv) {
  KeepOneHeap();
  bool platformArgument = false;
  ReadCommandLine(argc, argv, platformArgument);
  QuietSoundLibraries();
  ChoosePlatform(platformArgument);
  CheckDisplay(platformArgument);
  std::thread fonts = ReadFontConfigurationAhead();
  gArgc = argc;
  gApp = std::make_unique<QApplication>(gArgc, argv);
  WatchDisplay();
  Trace("session", "window system: " + QGuiApplication::platformName().toStdString());
  desktop::FollowPointerInSession(SessionNow(platformArgument));
  QApplication::setApplicationName("Vindaro");
  // Desktops, portals and sound mixers find the name and icon through vindaro.desktop. The
  // display name stays unset: it already reads "Vindaro" from the application name, and Qt
  // would add a set one to every window title, which must stay exactly as the window says.
  QGuiApplication::setDesktopFileName("vindaro");
  QApplication::setQuitOnLastWindowClosed(false);
  desktop::SetUpAccessibilityAndLanguage(*gApp);
  WatchSignals();
  if (fonts.joinable()) fonts.join();
}

Session::~Session() {
  gLettingGoOfDisplay = true;
  gDisplayConnection = nullptr;  // closed with the toolkit below
  desktop::StopFetches();
  desktop::ReleaseMpv();
  desktop::StopWatchingPointer();
  gShowListener.Close();
  gInstanceLock.Remove();
  gApp.reset();
}

int Session::Run(Form& mainForm) {
  gMainForm = &mainForm;
  gInMainLoop = true;
  if (!gMainFormClosed && mainForm.Loaded()) QApplication::exec();
  gInMainLoop = false;
  gMainForm = nullptr;
  return 0;
}

namespace backend {
void MainFormClosed(Form& form) {
  if (&form != gMainForm) return;
  gMainFormClosed = true;
  QCoreApplication::quit();
}
}  // namespace backend

double Screen::Width() {
  const QScreen* screen = PrimaryScreen();
  return (screen ? screen->geometry().width() : 0) * TwipsPerPixel();
}
double Screen::Height() {
  const QScreen* screen = PrimaryScreen();
  return (screen ? screen->geometry().height() : 0) * TwipsPerPixel();
}
double Screen::TwipsPerPixelX() {
  return TwipsPerPixel();
}
double Screen::TwipsPerPixelY() {
  return TwipsPerPixel();
}

namespace {
int gMousePointer = vbDefault;
}

void Screen::SetMousePointer(int pointer) {
  const bool wasBusy = gMousePointer == vbHourglass;
  gMousePointer = pointer;
  const bool busy = pointer == vbHourglass;
  if (busy == wasBusy) return;
  if (busy) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QGuiApplication::restoreOverrideCursor();
  }
  // What follows may keep the program busy (a search's fetch): the X server sees it now.
  if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
    xcb_flush(x11->connection());
}
int Screen::MousePointer() {
  return gMousePointer;
}

void DoEvents() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

namespace {
// A later start, or the desktop's key for it, asks the widget to show itself: between other
// messages, where it was. Nothing to show once the widget has gone.
void ShowAsAsked() {
  desktop::WhenFree(nullptr, [] {
    if (!gMainFormClosed && gShowHandler) gShowHandler();
  });
}
}  // namespace

bool PrevInstance() {
  static const bool other = [] {
    const auto folder = desktop::RuntimeFolder();
    // The program's data folder ("appdata" and "Vindaro"): without a private runtime folder the
    // lock lives there, so two widgets never share it.
    const auto data = std::filesystem::path(platform::Environ("appdata")) / "Vindaro";
    const auto claim = desktop::ClaimInstance(gInstanceLock, folder, data);
    if (folder.empty())
      Trace("instance", "no private runtime folder: the instance lock is in " + data.string() +
                            ", and later starts cannot ask this one to show itself");
    if (claim.result == desktop::FileLock::Result::Failed)
      Trace("instance",
            "no instance lock could be taken: running without the single-instance test");
    if (claim.result == desktop::FileLock::Result::Taken && !claim.showFolder.empty() &&
        !gShowListener.Listen(claim.showFolder, ShowAsAsked))
      Trace("instance", "cannot listen for later starts in " + folder.string());
    return claim.result == desktop::FileLock::Result::Busy;
  }();
  return other;
}

void AskRunningInstanceToShow() {
  const auto folder = desktop::RuntimeFolder();
  if (folder.empty()) return;
  using Result = desktop::AskResult;
  switch (desktop::AskToShow(folder, std::chrono::seconds(1))) {
    case Result::Asked:
      Trace("instance", "asked the running instance to show itself");
      break;
    case Result::NoAnswer:
      Trace("instance", "the running instance did not answer");
      break;
    case Result::Refused:
      Trace("instance", "the socket in " + folder.string() + " is not this user's: not used");
      break;
    case Result::Failed:
      Trace("instance", "could not reach the running instance");
      break;
  }
}

void WhenAskedToShow(std::function<void()> handler) {
  gShowHandler = std::move(handler);
  if (gShowHandler) desktop::OfferShowShortcut(ShowAsAsked);
}

void EndProgram() {
  LetGoOfInstance();
  ::_exit(0);
}

bool ProgramEnded() {
  return false;
}

namespace backend {

// A prompt that fits on the screen however long it came: cut after a few thousand characters,
// and long runs without a blank given places to wrap.
static QString BoundedPrompt(const std::string& prompt) {
  constexpr qsizetype kMost = 2000;
  constexpr qsizetype kLongestRun = 40;
  QString text = QString::fromStdString(prompt);
  if (text.size() > kMost) text = text.left(kMost) + QChar(0x2026);
  QString out;
  out.reserve(text.size() + text.size() / kLongestRun);
  qsizetype run = 0;
  for (const QChar c : text) {
    run = c.isSpace() ? 0 : run + 1;
    if (run > kLongestRun) {
      out += QChar(0x200B);  // zero-width space: a place to break the line
      run = 1;
    }
    out += c;
  }
  return out;
}

// The start window while it shows; null while it is hidden or gone.
static QWidget* VisibleStartWindow() {
  const Form* start = common::StartForm();
  FormPeer* peer = start != nullptr ? Access::Peer(*start) : nullptr;
  QWidget* window = peer != nullptr ? desktop::WindowOf(*peer) : nullptr;
  return window != nullptr && window->isVisible() ? window : nullptr;
}

int ShowMessageBox(const std::string& prompt, int buttons, const std::string& title) {
  Trace("box", title + ": " + prompt);  // what the user was told, for a report
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  if ((buttons & 0x70) == vbCritical) icon = QMessageBox::Critical;
  if ((buttons & 0x70) == vbQuestion) icon = QMessageBox::Question;
  if ((buttons & 0x70) == vbExclamation) icon = QMessageBox::Warning;
  if ((buttons & 0x70) == vbInformation) icon = QMessageBox::Information;
  const bool yesNo = (buttons & 0x7) == vbYesNo;
  desktop::CloseDropDowns();
  // No parent widget: the widget's window may be deleted while the box waits, and must not
  // take the box with it.
  QMessageBox box(icon, QString::fromStdString(title), BoundedPrompt(prompt),
                  yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);  // the prompt may come from a file or the network
  if (auto* label = box.findChild<QLabel*>("qt_msgbox_label")) label->setWordWrap(true);
  // Above the always-on-top widget: tied to it while it shows (a window manager keeps a box
  // above the window it belongs to), and in the top group itself, so that it stays above
  // without a window manager or with the widget hidden; centred on the screen.
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  if (QWidget* owner = VisibleStartWindow()) {
    box.winId();
    owner->winId();
    box.windowHandle()->setTransientParent(owner->windowHandle());
  }
  const QMessageBox::StandardButton preferred = !yesNo ? QMessageBox::Ok
                                                : (buttons & vbDefaultButton2) != 0
                                                    ? QMessageBox::No
                                                    : QMessageBox::Yes;
  auto* ok = qobject_cast<QPushButton*>(box.button(preferred));
  box.setDefaultButton(ok);
  if (yesNo) box.setEscapeButton(QMessageBox::No);  // closed without an answer: no
  // The keyboard goes to the box's button once it shows, so Enter answers it.
  QTimer::singleShot(0, &box, [&box, ok] {
    box.raise();
    box.activateWindow();
    if (ok != nullptr) ok->setFocus(Qt::ActiveWindowFocusReason);
  });
  box.exec();
  if (yesNo) return box.clickedButton() == box.button(QMessageBox::Yes) ? vbYes : vbNo;
  return vbOK;
}

std::vector<std::string> Environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    entries.emplace_back(*entry);
  return entries;
}

std::string ConfigFolder() {
  const passwd* account = ::getpwuid(::getuid());
  const std::string folder =
      desktop::ConfigFolderFor(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"),
                               account != nullptr ? account->pw_dir : nullptr);
  // A fresh account may have none yet; the program makes only its own folder inside it, as
  // "appdata" always exists where it comes from. Made private, as the base directory rules say.
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    if (!ec) ::chmod(folder.c_str(), 0700);
  }
  return folder;
}

std::string OwnProgramPath() {
  std::error_code ec;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string{} : path.string();
}

}  // namespace backend
}  // namespace platform
