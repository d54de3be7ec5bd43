/*
 * Builds the fixed table that describes the main window's controls, and the texts of the info box,
 * as plain data for a front end to turn into real widgets. The table is filled on the first call
 * to controls() and kept; control() picks single entries out of it by using the id as an index, so
 * the order of the entries is part of the contract. Texts are written here as UTF-8 and converted
 * while the table is built, so readers get code page 1251 bytes.
 */
#include "flow/window_description.h"

#include "elements/cp1251.h"
#include "firmware/firmware_image.h"
#include "writer/checksum.h"

namespace app::window {
namespace {

// The argument must be UTF-8, so this source has to be saved and compiled with UTF-8 narrow
// literals; otherwise the Cyrillic captions would be converted from the wrong bytes.
std::string cp1251(const char* utf8) {
  return elements::cp1251::fromUtf8(utf8);
}

// Entries must stand in ControlId order, one per enumerator, because control() never compares the
// id field with the index. Fields left out take the defaults of ControlDescription, and those
// named must follow its declaration order, as C++20 designated initialisers require.
std::array<ControlDescription, kControlCount> describe() {
  using enum ControlId;
  // A surplus entry fails to compile, but a forgotten one does not: the array's tail would be
  // filled with a default entry whose name is null.
  return {{
      {.id = WriteButton,
       .name = "WriteButton",
       .kind = Kind::Button,
       .place = {5, 50, 85, 30},
       .text = cp1251("Записать"),
       .enabled = false},
      {.id = StatusEdit,
       .name = "StatusEdit",
       .kind = Kind::Edit,
       .place = {110, 10, 320, 25},
       .text = cp1251("Выберите порт с подключённым устройством."),
       .background = Colour::Light3d,
       .sunkenEdge = true,
       .readOnly = true},
      {.id = PortList,
       .name = "PortList",
       .kind = Kind::PortList,
       .place = {10, 10, 85, 24},
       .background = Colour::Window},
      {.id = UploadProgress,
       .name = "UploadProgress",
       .kind = Kind::Progress,
       .place = {5, 90, 485, 30},
       .background = Colour::ButtonFace,
       .bar = Colour::ButtonShadow,
       .sunkenEdge = true,
       // One step per accepted block reply; the last block's reply ends the transfer instead.
       .maximum = firmware::kImageBlocks - 1},
      {.id = EditionLabel,
       .name = "EditionLabel",
       .kind = Kind::Label,
       .place = {110, 55, 272, 20},
       .sizing = Sizing::FitsText,
       .showsEdition = true},
      // The writer's running checksum lives here; below the client area, never seen.
      {.id = CrcEdit,
       .name = "CrcEdit",
       .kind = Kind::Edit,
       .place = {45, 145, 85, 25},
       .text = writer::crcToText(writer::kCrcStart),
       .background = Colour::Window,
       .sunkenEdge = true,
       .visible = false},
      {.id = CrcReceivedLabel,
       .name = "CrcReceivedLabel",
       .kind = Kind::Label,
       .place = {140, 150, 101, 20},
       .sizing = Sizing::FitsText,
       .text = cp1251("CRC принятый:")},
      {.id = CrcLabel,
       .name = "CrcLabel",
       .kind = Kind::Label,
       .place = {10, 150, 35, 20},
       .sizing = Sizing::FitsText,
       .text = cp1251("CRC:")},
      {.id = OkButton,
       .name = "OkButton",
       .kind = Kind::Button,
       .place = {190, 60, 115, 30},
       .text = cp1251("OK"),
       .visible = false},
      {.id = SuccessLabel,
       .name = "SuccessLabel",
       .kind = Kind::Label,
       .place = {5, 0, 492, 54},
       .text = cp1251("     ПО успешно обновлено!\r\nСбросте настройки по умолчанию!"),
       .align = Align::Centre,
       .points = 10,
       .bold = true,
       .visible = false},
      {.id = ErrorLabel,
       .name = "ErrorLabel",
       .kind = Kind::Label,
       .place = {0, 0, kFrame.clientWidth, 24},
       .sizing = Sizing::DockedTop,
       .text = cp1251("Ошибка при передаче данных!"),
       .align = Align::Centre,
       .points = 10,
       .visible = false},
      // Drawn over the start of the error text's line.
      {.id = ErrorImage,
       .name = "ErrorImage",
       .kind = Kind::Picture,
       .place = {80, 3, 15, 14},
       .visible = false},
      {.id = RetryHintLabel,
       .name = "RetryHintLabel",
       .kind = Kind::Label,
       .place = {0, 24, kFrame.clientWidth, 24},
       .sizing = Sizing::DockedTop,
       .text = cp1251("Проверьте все соединения и попробуйте ещё раз."),
       .align = Align::Centre,
       .points = 10,
       .visible = false},
  }};
}

}  // namespace

const std::array<ControlDescription, kControlCount>& controls() {
  // Built once, on first use, even if several threads arrive together; references handed out stay
  // valid until static objects are destroyed at exit.
  static const std::array<ControlDescription, kControlCount> all = describe();
  return all;
}

const ControlDescription& control(ControlId id) {
  // OkButton, for example, has the value 8 and so reads the ninth entry. The index is not checked,
  // so the id must be a declared enumerator.
  return controls()[static_cast<std::size_t>(id)];
}

const InfoBox& infoBox() {
  static const InfoBox box{cp1251("HiAsm Info"), cp1251("Сделано в HiAsm.")};
  return box;
}

}  // namespace app::window
