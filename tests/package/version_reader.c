/* What a Windows program's version resource says through the Windows API, as Explorer's
 * Details tab reads it (GetFileVersionInfoW, VerQueryValueW): one "name=value" line per
 * field, in UTF-8, for the package test to compare. Built by the test with mingw-w64 and run
 * under Wine:
 *   version_reader.exe PROGRAM.exe
 * Exit codes: 0 read, 1 no version resource, 2 no translation, 64 wrong usage.
 */
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <windows.h>

/* Straight to the handle: the C library would convert the text to the console's code page. */
static void put(const wchar_t* name, const wchar_t* value) {
  wchar_t line[2048];
  char utf8[8192];
  swprintf(line, sizeof line / sizeof line[0], L"%ls=%ls\n", name, value);
  int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, utf8, sizeof utf8, NULL, NULL);
  DWORD written = 0;
  if (size > 1) WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8, (DWORD)size - 1, &written, NULL);
}

static void putVersion(const wchar_t* name, DWORD high, DWORD low) {
  wchar_t text[64];
  swprintf(text, sizeof text / sizeof text[0], L"%u.%u.%u.%u", HIWORD(high), LOWORD(high),
           HIWORD(low), LOWORD(low));
  put(name, text);
}

int wmain(int argc, wchar_t** argv) {
  static const wchar_t* const names[] = {L"CompanyName",  L"FileDescription", L"FileVersion",
                                         L"InternalName", L"LegalCopyright",  L"OriginalFilename",
                                         L"ProductName",  L"ProductVersion"};
  if (argc != 2) return 64;
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(argv[1], &handle);
  void* data = size ? malloc(size) : NULL;
  if (!data || !GetFileVersionInfoW(argv[1], 0, size, data)) return 1;

  VS_FIXEDFILEINFO* fixed = NULL;
  UINT length = 0;
  if (VerQueryValueW(data, L"\\", (void**)&fixed, &length) && length >= sizeof *fixed) {
    putVersion(L"fixed.FileVersion", fixed->dwFileVersionMS, fixed->dwFileVersionLS);
    putVersion(L"fixed.ProductVersion", fixed->dwProductVersionMS, fixed->dwProductVersionLS);
  }

  /* The strings are looked up under the first language and code page the file names. */
  WORD* translation = NULL;
  if (!VerQueryValueW(data, L"\\VarFileInfo\\Translation", (void**)&translation, &length) ||
      length < 2 * sizeof(WORD))
    return 2;
  wchar_t block[16];
  swprintf(block, sizeof block / sizeof block[0], L"%04x%04x", translation[0], translation[1]);
  put(L"Translation", block);
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
    wchar_t path[128];
    wchar_t* value = NULL;
    swprintf(path, sizeof path / sizeof path[0], L"\\StringFileInfo\\%ls\\%ls", block, names[i]);
    if (VerQueryValueW(data, path, (void**)&value, &length) && length > 0) put(names[i], value);
  }
  free(data);
  return 0;
}
