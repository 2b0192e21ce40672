// The real program on the desktop back-end without a screen (Qt's offscreen platform), in a
// private data root, for benchmarks that time what a handler does.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/Program.h"
#include "platform/Runtime.h"

class OffscreenProgram {
 public:
  // `prepare` may lay files into the data root before the program starts.
  explicit OffscreenProgram(const std::string& name,
                            const std::function<void(const std::filesystem::path&)>& prepare = {})
      : name_(name),
        root_(std::filesystem::temp_directory_path() /
              ("vindaro-" + name + "-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(root_ / "run");
    std::filesystem::permissions(root_ / "run", std::filesystem::perms::owner_all);
    std::filesystem::create_directories(root_ / "Vindaro");
    if (prepare) prepare(root_);
    ::setenv("appdata", root_.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    argv_[0] = name_.data();
    session_ = std::make_unique<platform::Session>(1, argv_);
    program_ = std::make_unique<Program>();
    program_->Main->Load();
  }
  ~OffscreenProgram() {
    program_.reset();
    session_.reset();
    std::filesystem::remove_all(root_);
  }

  const std::filesystem::path& Root() const { return root_; }  // what "appdata" names
  frmMain& Main() { return *program_->Main; }
  AppState& App() { return program_->App; }

 private:
  std::string name_;
  std::filesystem::path root_;
  char* argv_[2] = {nullptr, nullptr};
  std::unique_ptr<platform::Session> session_;
  std::unique_ptr<Program> program_;
};
