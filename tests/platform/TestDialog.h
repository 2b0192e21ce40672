// A small fixed dialog of the kinds of control a settings window is made of, for the sim and
// the desktop control tests alike.
#pragma once

#include "platform/Control.h"
#include "platform/Form.h"

class TestDialog final : public platform::Form {
 public:
  TestDialog() : Form("frmDialog") {
    SetBorderStyle(Border::FixedDialog);
    SetCentreOnShow(true);
    SetCaption(":: Dialog ::");
    SetWidth(4080);
    SetHeight(4992);
    frame.Move(8, 96);
    frame.SetWidth(256);
    frame.SetHeight(192);
    frame.SetCaption("Playlist History");
    chkOption.SetContainer(frame);
    chkOption.Move(8, 16);
    chkOption.SetWidth(200);
    chkOption.SetHeight(17);
    chkOption.SetCaption("Autohide Vindaro on idle ");
    cmdSave.SetCaption("Save");
    txtSize.SetMaxLength(3);
    txtList.SetMultiLine(true);
    txtList.SetScrollBars(platform::TextBox::Bars::Both);
  }
  platform::Frame frame{*this, "frame"};  // before the controls it holds
  platform::CheckBox chkOption{*this, "chkOption"};
  platform::CommandButton cmdSave{*this, "cmdSave"};
  platform::TextBox txtSize{*this, "txtSize"};
  platform::TextBox txtList{*this, "txtList"};
};
