// The settings window: the options, the history editor, the program's version, the update
// button and the way out. Loaded hidden at start-up, where its Load applies the options.
// One class over two files; each group of members below names the file that defines it.
#pragma once

#include <filesystem>
#include <string>

#include "app/AppState.h"
#include "platform/Control.h"
#include "platform/Form.h"

class Program;

class frmInfo : public platform::Form {
 public:
  explicit frmInfo(Program& program);
  ~frmInfo() override;

  // --- settings/frmInfo.cpp: the options ---
  // Copies the window's options into the program and carries out their effects.
  void ApplySettings();

  // --- settings/frmInfo.PlayList.cpp: the history editor ---
  // Shows the history file in the editor.
  void LoadPlayListToInfo();

  // Controls; a frame comes before the controls it holds.
  platform::Label lblVersion{*this, "lblVersion"};
  platform::CommandButton cmdUpdate{*this, "cmdUpdate"};
  platform::CheckBox chkAutohide{*this, "chkAutohide"};
  platform::CheckBox chkOnTop{*this, "chkOnTop"};
  platform::CheckBox chkStartup{*this, "chkStartup"};
  platform::CheckBox chkOnline{*this, "chkOnline"};
  platform::Frame framePlaylist{*this, "framePlaylist"};
  platform::Label lblPlaylist1{*this, "lblPlaylist1"};
  platform::TextBox txtPlayListSize{*this, "txtPlayListSize"};
  platform::Label lblPlaylist2{*this, "lblPlaylist2"};
  platform::Label lblPlayList3{*this, "lblPlayList3"};
  platform::TextBox txtPlayList{*this, "txtPlayList"};
  platform::Label lblPlayList4{*this, "lblPlayList4"};
  platform::CommandButton cmdSharePlayList{*this, "cmdSharePlayList"};
  platform::CommandButton cmdEnd{*this, "cmdEnd"};
  platform::CommandButton cmdSave{*this, "cmdSave"};
  platform::CommandButton cmdCancel{*this, "cmdCancel"};

  // Window state, alive while the window is loaded.
  std::filesystem::path OptionsPath;
  platform::Boolean AutoHideSeen = platform::False;
  platform::Boolean StayOnTopSeen = platform::False;
  platform::Boolean StartupSeen = platform::False;
  platform::Boolean PlayListSizeSeen = platform::False;
  // The user set chkOnline here: Save then writes the choice even if never asked before.
  platform::Boolean OnlineSet = platform::False;

 protected:
  // --- settings/frmInfo.cpp ---
  void Form_Load() override;

 private:
  // --- settings/frmInfo.cpp ---
  void Define();  // the window as designed; a load starts from it again
  void Wire();
  void LoadOptions();
  void AppendOption(const std::string& line);
  void cmdSave_Click();
  void cmdCancel_Click();
  void cmdEnd_Click();

  // --- update/frmInfo.Update.cpp ---
  void cmdUpdate_Click();

  // --- settings/frmInfo.PlayList.cpp ---
  void SavePlayListFromInfo();
  void txtPlayListSize_KeyPress(platform::Integer& keyAscii);
  void cmdSharePlayList_Click();
  // The editor's text as the control gave it back when the history was last shown: a Save
  // that finds it unchanged writes the current history, not this older copy.
  std::string shownPlayList_;

  Program& program_;
  AppState& app_;
};
