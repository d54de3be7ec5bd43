#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace app::window {

// The main window as every front end builds it: the Qt and Win32 windows, the command
// line's headless window and the tests' fake one. Places are client pixels as designed;
// texts are code page 1251 like every text the flow handles.

// The controls in creation order: where two overlap, the one created later lies on top.
enum class ControlId {
  WriteButton,
  StatusEdit,
  PortList,
  UploadProgress,
  EditionLabel,
  CrcEdit,
  CrcReceivedLabel,
  CrcLabel,
  OkButton,
  SuccessLabel,
  ErrorLabel,
  ErrorImage,
  RetryHintLabel,
};
inline constexpr std::size_t kControlCount = 13;

enum class Kind { Button, Edit, PortList, Progress, Label, Picture };

// How a control comes to its size from its nominal place.
enum class Sizing {
  Given,     // the nominal place as it is
  FitsText,  // from the nominal left and top, the size of its one-line text
  // The full client width and the height of its text, right below the controls docked
  // before it (the nominal top says where that is by design; the text decides).
  DockedTop,
};

enum class Align { Left, Centre };

// System colours by the role they play; each toolkit has its own name for them.
enum class Colour { ButtonFace, ButtonShadow, Window, Light3d };

struct Place {
  int left, top, width, height;
};

struct ControlDescription {
  ControlId id;
  const char* name;  // also what the tests and the accessibility tools know it by
  Kind kind;
  Place place;
  Sizing sizing = Sizing::Given;
  std::string text{};  // the caption or the initial text
  // The label's text is the edition's, which only the program knows.
  bool showsEdition = false;
  Align align = Align::Left;
  int points = 8;
  bool bold = false;
  Colour background = Colour::ButtonFace;
  Colour bar = Colour::ButtonShadow;  // the progress bar's filled part
  bool sunkenEdge = false;
  bool readOnly = false;
  int maximum = 0;  // the progress range is 0 to this
  bool visible = true;
  bool enabled = true;
};

// The window itself. Its outer size counts frame and title bar; a toolkit that can only set
// the client area takes the client size, whose height keeps the controls at top 145 and 150
// out of sight.
struct Frame {
  const char* name;
  const char* caption;
  int left, top;
  int outerWidth, outerHeight;
  int clientWidth, clientHeight;
  int points;  // the controls' font unless their own says otherwise
  Colour background;
};
inline constexpr Frame kFrame{
    "MainWindow", "Quorvandell bootloader", 200, 200, 503, 162, 497, 133, 8, Colour::ButtonFace};

// Every control, indexed by its ControlId.
const std::array<ControlDescription, kControlCount>& controls();
const ControlDescription& control(ControlId id);

// The box that "/ih" shows instead of the window.
struct InfoBox {
  std::string caption;
  std::string text;
};
const InfoBox& infoBox();

}  // namespace app::window
