// The desktop session: Qt application, the message loop, the screen, message boxes,
// the environment, single instance and the ways the program ends.
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/Backend.h"
#include "platform/Form.h"
#include "platform/Runtime.h"
#include "platform/desktop/Activity.h"
#include "platform/desktop/DesktopRules.h"
#include "platform/desktop/Diagnostics.h"
#include "platform/desktop/Instance.h"

extern char** environ;

namespace platform {

namespace {
int gArgc = 1;
std::unique_ptr<QApplication> gApp;
Form* gMainForm = nullptr;
bool gMainFormClosed = false;
desktop::FileLock gInstanceLock;
int gSignalPipe[2] = {-1, -1};
QSocketNotifier* gSignalNotifier = nullptr;

void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] auto n = ::write(gSignalPipe[1], &byte, 1);
}

// The end of the session or a kill request closes the main window like any outside close.
void WatchSignals() {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0) return;
  gSignalNotifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, gApp.get());
  QObject::connect(gSignalNotifier, &QSocketNotifier::activated, [] {
    char byte = 0;
    [[maybe_unused]] auto n = ::read(gSignalPipe[0], &byte, 1);
    if (gMainForm == nullptr || !gMainForm->Loaded() || backend::Access::RequestClose(*gMainForm))
      QCoreApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

QScreen* PrimaryScreen() {
  return QGuiApplication::primaryScreen();
}

double TwipsPerPixel() {
  const QScreen* screen = PrimaryScreen();
  const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
  return dpi > 0 ? 1440.0 / dpi : 15.0;
}
}  // namespace

Session::Session(int argc, char** argv) {
  gArgc = argc;
  gApp = std::make_unique<QApplication>(gArgc, argv);
  QApplication::setApplicationName("Vindaro");
  QApplication::setQuitOnLastWindowClosed(false);
  WatchSignals();
}

Session::~Session() {
  desktop::StopWatchingPointer();
  gInstanceLock.Remove();
  gApp.reset();
}

int Session::Run(Form& mainForm) {
  gMainForm = &mainForm;
  if (!gMainFormClosed && mainForm.Loaded()) QApplication::exec();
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

void DoEvents() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Quiet until a diagnostics switch is wired to it.
void Trace(const std::string&, const std::string&) {}

bool desktop::DiagnosticsShown() {
  return false;
}

bool PrevInstance() {
  static const bool other = [] {
    const auto folder = desktop::RuntimeFolder();
    // Without a private place for the lock there is no telling: run.
    return !folder.empty() &&
           gInstanceLock.Take(folder / "instance.lock") == desktop::FileLock::Result::Busy;
  }();
  return other;
}

void EndProgram() {
  std::fflush(nullptr);
  gInstanceLock.Remove();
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

int ShowMessageBox(const std::string& prompt, int buttons, const std::string& title) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  if ((buttons & 0x70) == vbCritical) icon = QMessageBox::Critical;
  if ((buttons & 0x70) == vbInformation) icon = QMessageBox::Information;
  QMessageBox box(icon, QString::fromStdString(title), BoundedPrompt(prompt), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);  // the prompt may come from a file or the network
  if (auto* label = box.findChild<QLabel*>("qt_msgbox_label")) label->setWordWrap(true);
  box.exec();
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
