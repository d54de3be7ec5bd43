// What each edition's program file carries, read from the .exe files themselves.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The edition programs are built beside this test.
std::wstring besideThisTest(const wchar_t* file) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder = path;
  folder.erase(folder.find_last_of(L"\\/") + 1);
  return folder + file;
}

std::string readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Program {
 public:
  explicit Program(const std::wstring& path)
      : module_(LoadLibraryExW(path.c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~Program() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  HMODULE get() const { return module_; }

  std::string resource(LPCWSTR type, LPCWSTR name, WORD language) const {
    HRSRC found = FindResourceExW(module_, type, name, language);
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(module_, found);
    const auto* data = static_cast<const char*>(LockResource(loaded));
    return data != nullptr ? std::string(data, SizeofResource(module_, found)) : std::string();
  }

 private:
  HMODULE module_;
};

struct Edition {
  const char* name;
  const wchar_t* program;
  const char* imageFile;
  const char* label;       // what its window shows
  const char* otherLabel;  // what the other edition's window shows
};

const char* const kGuardLabel = "Версия ПО для обновления:8.5 (с защитой симисторов)";
const char* const kNoguardLabel = "Версия ПО для обновления:8.5 (без защиты симисторов)";

std::string readFile(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class EditionProgram : public testing::TestWithParam<Edition> {};

TEST_P(EditionProgram, CarriesItsOwnLabelOnly) {
  const std::string file = readFile(besideThisTest(GetParam().program));
  ASSERT_FALSE(file.empty());
  EXPECT_NE(file.find(GetParam().label), std::string::npos);
  EXPECT_EQ(file.find(GetParam().otherLabel), std::string::npos);
}

TEST_P(EditionProgram, CarriesItsImageInRussianAndThePictures) {
  const Program program(besideThisTest(GetParam().program));
  ASSERT_NE(program.get(), nullptr);

  const std::string image = program.resource(MAKEINTRESOURCEW(100), L"STREAM0",
                                             MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT));
  EXPECT_EQ(image.size(), 130048u);
  EXPECT_TRUE(image == readFile(GetParam().imageFile)) << "the edition's image, byte for byte";

  HBITMAP sign = static_cast<HBITMAP>(
      LoadImageW(program.get(), L"BITMAP0", IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  ASSERT_NE(sign, nullptr);
  BITMAP info{};
  GetObjectW(sign, sizeof info, &info);
  EXPECT_EQ(info.bmWidth, 290);
  EXPECT_EQ(info.bmHeight, 290);
  EXPECT_EQ(info.bmBitsPixel, 32);
  DeleteObject(sign);

  for (const int size : {16, 32}) {
    HICON icon = static_cast<HICON>(LoadImageW(program.get(), L"ASMA", IMAGE_ICON, size, size, 0));
    ASSERT_NE(icon, nullptr) << size;
    ICONINFO parts{};
    ASSERT_TRUE(GetIconInfo(icon, &parts));
    BITMAP colour{};
    GetObjectW(parts.hbmColor, sizeof colour, &colour);
    EXPECT_EQ(colour.bmWidth, size);
    DeleteObject(parts.hbmColor);
    DeleteObject(parts.hbmMask);
    DestroyIcon(icon);
  }
}

INSTANTIATE_TEST_SUITE_P(Both, EditionProgram,
                         testing::Values(Edition{"guard", L"updater-guard.exe", GUARD_IMAGE_FILE,
                                                 kGuardLabel, kNoguardLabel},
                                         Edition{"noguard", L"updater-noguard.exe",
                                                 NOGUARD_IMAGE_FILE, kNoguardLabel, kGuardLabel}),
                         [](const auto& edition) { return std::string(edition.param.name); });

}  // namespace
