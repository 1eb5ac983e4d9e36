#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include <windows.h>

#include "resources/resource.h"
#include "resources/version.h"
#include "support/TestSupport.h"

namespace {

// The parts of kelvo.exe's PE headers that the tests look at.
struct TImageInfo {
    bool Valid;
    WORD Machine;
    WORD Characteristics;
    // IMAGE_NT_OPTIONAL_HDR32_MAGIC (PE32) or IMAGE_NT_OPTIONAL_HDR64_MAGIC (PE32+).
    WORD Magic;
    WORD Subsystem;
    DWORD TimeDateStamp;
    std::size_t FileSize;
    std::vector<std::string> Imports;
    // The functions imported by name, from every DLL.
    std::vector<std::string> Functions;
    std::string Bytes;
};

std::uint32_t Read32(const std::string& image, std::size_t offset)
{
    std::uint32_t v = 0;
    if (offset + 4 <= image.size())
        std::memcpy(&v, image.data() + offset, 4);
    return v;
}

std::uint16_t Read16(const std::string& image, std::size_t offset)
{
    std::uint16_t v = 0;
    if (offset + 2 <= image.size())
        std::memcpy(&v, image.data() + offset, 2);
    return v;
}

// File offset of a relative virtual address; 0 when no section holds it.
std::size_t RvaToOffset(const std::string& image, std::size_t sections, int count, std::uint32_t rva)
{
    for (int i = 0; i < count; ++i) {
        std::size_t s = sections + static_cast<std::size_t>(i) * sizeof(IMAGE_SECTION_HEADER);
        std::uint32_t virtualSize = Read32(image, s + 8);
        std::uint32_t virtualAddress = Read32(image, s + 12);
        std::uint32_t rawSize = Read32(image, s + 16);
        std::uint32_t rawOffset = Read32(image, s + 20);
        std::uint32_t size = virtualSize > rawSize ? virtualSize : rawSize;
        if (rva >= virtualAddress && rva < virtualAddress + size)
            return rawOffset + (rva - virtualAddress);
    }
    return 0;
}

// Reads the headers and the import directory of a PE file, 32-bit (PE32) or
// 64-bit (PE32+): their optional headers differ in the place of the data
// directories and in the size of an import table entry.
TImageInfo ReadImage(const std::string& path)
{
    TImageInfo info = {};
    std::string image = ReadBytes(path);
    info.Bytes = image;
    if (Read16(image, 0) != IMAGE_DOS_SIGNATURE)
        return info;
    std::size_t nt = Read32(image, 0x3C);
    if (Read32(image, nt) != IMAGE_NT_SIGNATURE)
        return info;
    std::size_t fileHeader = nt + 4;
    info.Machine = Read16(image, fileHeader);
    info.TimeDateStamp = Read32(image, fileHeader + offsetof(IMAGE_FILE_HEADER, TimeDateStamp));
    info.Characteristics = Read16(image, fileHeader + offsetof(IMAGE_FILE_HEADER, Characteristics));
    info.FileSize = image.size();
    int sectionCount = Read16(image, fileHeader + 2);
    std::size_t optional = fileHeader + sizeof(IMAGE_FILE_HEADER);
    std::size_t optionalSize = Read16(image, fileHeader + 16);
    info.Magic = Read16(image, optional);
    bool pe64 = info.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC;
    if (!pe64 && info.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
        return info;
    static_assert(offsetof(IMAGE_OPTIONAL_HEADER32, Subsystem) ==
                  offsetof(IMAGE_OPTIONAL_HEADER64, Subsystem), "the subsystem sits alike in both");
    info.Subsystem = Read16(image, optional + offsetof(IMAGE_OPTIONAL_HEADER32, Subsystem));
    std::size_t directories = optional + (pe64 ? offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory)
                                               : offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory));
    std::size_t thunkSize = pe64 ? 8 : 4;
    std::uint32_t importRva =
        Read32(image, directories + IMAGE_DIRECTORY_ENTRY_IMPORT * sizeof(IMAGE_DATA_DIRECTORY));
    std::size_t sections = optional + optionalSize;
    std::size_t descriptor = RvaToOffset(image, sections, sectionCount, importRva);
    if (importRva == 0 || descriptor == 0)
        return info;
    // The descriptors end with an all-zero one; Name is its fourth field.
    for (;; descriptor += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        if (descriptor + sizeof(IMAGE_IMPORT_DESCRIPTOR) > image.size())
            return info;
        std::uint32_t nameRva = Read32(image, descriptor + 12);
        if (nameRva == 0)
            break;
        std::size_t name = RvaToOffset(image, sections, sectionCount, nameRva);
        if (name == 0 || name >= image.size())
            return info;
        info.Imports.push_back(image.c_str() + name);
        // The lookup table (its copy in the address table when there is
        // none): one entry per function (32 bits in PE32, 64 in PE32+), zero
        // at the end; the high bit marks an import by ordinal, else the low
        // 31 bits are the address of a hint WORD and the name.
        std::uint32_t lookupRva = Read32(image, descriptor);
        if (lookupRva == 0)
            lookupRva = Read32(image, descriptor + 16);
        std::size_t thunk = RvaToOffset(image, sections, sectionCount, lookupRva);
        if (thunk == 0)
            return info;
        for (;; thunk += thunkSize) {
            if (thunk + thunkSize > image.size())
                return info;
            std::uint32_t low = Read32(image, thunk);
            std::uint32_t high = pe64 ? Read32(image, thunk + 4) : 0;
            if (low == 0 && high == 0)
                break;
            bool byOrdinal = pe64 ? (high & 0x80000000u) != 0 : (low & IMAGE_ORDINAL_FLAG32) != 0;
            if (byOrdinal)
                continue;
            std::size_t byName = RvaToOffset(image, sections, sectionCount, low & 0x7FFFFFFFu);
            if (byName == 0 || byName + 2 >= image.size())
                return info;
            info.Functions.push_back(image.c_str() + byName + 2);
        }
    }
    info.Valid = true;
    return info;
}

bool IsSystemDll(const std::string& name)
{
    static const char* const systemDlls[] = {
        "kernel32.dll", "user32.dll", "shell32.dll", "msvcrt.dll", "advapi32.dll",
        "gdi32.dll",    "comctl32.dll",
    };
    for (const char* dll : systemDlls)
        if (lstrcmpiA(name.c_str(), dll) == 0)
            return true;
    return false;
}

// The program under test is built for the same architecture as this test.
TEST(KelvoImageTest, IsAGuiProgramOfTheBuildsArchitectureImportingSystemDllsOnly)
{
    TImageInfo info = ReadImage(KelvoPath());
    ASSERT_TRUE(info.Valid) << "cannot read the import directory of " << KelvoPath();
    if (sizeof(void*) == 8) {
        EXPECT_EQ(info.Machine, IMAGE_FILE_MACHINE_AMD64);
        EXPECT_EQ(info.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
    } else {
        EXPECT_EQ(info.Machine, IMAGE_FILE_MACHINE_I386);
        EXPECT_EQ(info.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
    }
    EXPECT_EQ(info.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
    ASSERT_FALSE(info.Imports.empty());

    char systemDir[MAX_PATH];
    UINT n = GetSystemDirectoryA(systemDir, sizeof systemDir);
    ASSERT_GT(n, 0u);
    bool kernel32 = false;
    for (const std::string& dll : info.Imports) {
        EXPECT_TRUE(IsSystemDll(dll)) << dll << " is not a system DLL";
        std::string inSystem = std::string(systemDir, n) + "\\" + dll;
        EXPECT_NE(GetFileAttributesA(inSystem.c_str()), INVALID_FILE_ATTRIBUTES)
            << dll << " is not in the system folder";
        kernel32 = kernel32 || lstrcmpiA(dll.c_str(), "kernel32.dll") == 0;
    }
    EXPECT_TRUE(kernel32);
}

bool Imports(const TImageInfo& info, const std::string& function)
{
    for (const std::string& f : info.Functions)
        if (f == function)
            return true;
    return false;
}

// Every text that the program hands to the system or takes from it is
// UTF-16: the A form of a function would lose each character that the ANSI
// code page lacks.
TEST(KelvoImageTest, ImportsTheWFunctionsAndNoAFunctionThatCarriesText)
{
    TImageInfo info = ReadImage(KelvoPath());
    ASSERT_TRUE(info.Valid) << "cannot read the import directory of " << KelvoPath();
    ASSERT_FALSE(info.Functions.empty());
    // These two come from the compiler's start-up file (crtbegin.o, libgcc's
    // unwind-table registration), not from the program's code; the names
    // they carry are fixed ASCII DLL names.
    const char* const startupImports[] = {"GetModuleHandleA", "LoadLibraryA"};
    for (const std::string& f : info.Functions) {
        bool startup = false;
        for (const char* s : startupImports)
            startup = startup || f == s;
        EXPECT_TRUE(startup || f.back() != 'A') << f << " is an A function";
    }
    const char* const needed[] = {
        "GetCommandLineW", "CreateFileW",        "CreateProcessW",  "MessageBoxW",
        "LoadLibraryW",    "CreateDialogParamW", "SetDlgItemTextW", "GetMessageW",
        "DispatchMessageW",
    };
    for (const char* f : needed)
        EXPECT_TRUE(Imports(info, f)) << f << " is not imported";
}

// Toolhelp is looked up by name when the readiness probe first runs, so the
// program starts on a system without it, and shell32 when a lookup or a
// shell start first needs it, so a run that needs neither never loads it:
// these are no imports, but their Unicode names are in the image for
// GetProcAddress.
TEST(KelvoImageTest, LooksUpTheUnicodeProcessWalkAndTheShellAtRunTime)
{
    TImageInfo info = ReadImage(KelvoPath());
    ASSERT_TRUE(info.Valid);
    ASSERT_FALSE(info.Functions.empty());
    EXPECT_TRUE(Imports(info, "GetProcAddress")) << "GetProcAddress is not imported";
    for (const std::string& dll : info.Imports)
        EXPECT_NE(lstrcmpiA(dll.c_str(), "shell32.dll"), 0) << "shell32 is imported";
    const char* const walk[] = {"Process32FirstW", "Process32NextW", "ShellExecuteExW", "FindExecutableW"};
    for (const char* f : walk) {
        EXPECT_FALSE(Imports(info, f)) << f << " is imported";
        EXPECT_NE(info.Bytes.find(std::string(f) + '\0'), std::string::npos)
            << f << " is not in the image";
    }
    const char* const ansiWalk[] = {"Process32First", "Process32Next", "ShellExecuteExA", "FindExecutableA"};
    for (const char* f : ansiWalk) {
        EXPECT_FALSE(Imports(info, f)) << f << " is imported";
        EXPECT_EQ(info.Bytes.find(std::string(f) + '\0'), std::string::npos)
            << "the ANSI walk " << f << " is looked up";
    }
}

// ole32 serves the taskbar button's progress alone: looked up once the
// shell has made the button, so that no run loads it before (and one where
// no taskbar is never does).
TEST(KelvoImageTest, LooksUpOle32AtRunTime)
{
    TImageInfo info = ReadImage(KelvoPath());
    ASSERT_TRUE(info.Valid);
    ASSERT_FALSE(info.Imports.empty());
    for (const std::string& dll : info.Imports)
        EXPECT_NE(lstrcmpiA(dll.c_str(), "ole32.dll"), 0) << "ole32 is imported";
    for (const char* f : {"CoInitializeEx", "CoCreateInstance", "CoUninitialize"}) {
        EXPECT_FALSE(Imports(info, f)) << f << " is imported";
        EXPECT_NE(info.Bytes.find(std::string(f) + '\0'), std::string::npos) << f << " is not in the image";
    }
}

// The program is linked without the C++ library's prebuilt parts, so it
// stays small; and without a link time stamp, so that a rebuild of the same
// sources gives the same bytes.
TEST(KelvoImageTest, IsSmallAndCarriesNoLinkTimeStamp)
{
    TImageInfo info = ReadImage(KelvoPath());
    ASSERT_TRUE(info.Valid);
    EXPECT_LE(info.FileSize, 64u * 1024u);
    EXPECT_EQ(info.TimeDateStamp, 0u);
}

// A 32-bit program that says so gets 4 GiB of address space on 64-bit
// Windows instead of 2 (a 64-bit one has it from its linker's default).
TEST(KelvoImageTest, IsLargeAddressAware)
{
    TImageInfo info = ReadImage(KelvoPath());
    ASSERT_TRUE(info.Valid);
    EXPECT_NE(info.Characteristics & IMAGE_FILE_LARGE_ADDRESS_AWARE, 0)
        << std::hex << "characteristics 0x" << info.Characteristics;
}

// The version record carries the version that the build was configured
// with, in its numbers and its text.
TEST(KelvoImageTest, VersionRecordCarriesTheProjectVersion)
{
    std::string path = KelvoPath();
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    ASSERT_GT(size, 0u) << "no version record";
    std::vector<char> data(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, data.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedSize));
    ASSERT_GE(fixedSize, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, (DWORD{ZEMBRA_VERSION_MAJOR} << 16) | ZEMBRA_VERSION_MINOR);
    EXPECT_EQ(fixed->dwFileVersionLS, (DWORD{ZEMBRA_VERSION_PATCH} << 16) | ZEMBRA_VERSION_BUILD);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    struct Translation {
        WORD Language;
        WORD CodePage;
    };
    Translation* translations = nullptr;
    UINT translationSize = 0;
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translations), &translationSize));
    ASSERT_GE(translationSize, sizeof(Translation));
    char key[64];
    wsprintfA(key, "\\StringFileInfo\\%04x%04x\\FileVersion", translations[0].Language,
              translations[0].CodePage);
    char* text = nullptr;
    UINT textSize = 0;
    ASSERT_TRUE(VerQueryValueA(data.data(), key, reinterpret_cast<void**>(&text), &textSize)) << key;
    EXPECT_STREQ(text, ZEMBRA_VERSION_TEXT);
}

// The header's numbers and its texts name the same version.
TEST(KelvoImageTest, VersionHeaderNumbersMatchItsTexts)
{
    char text[64];
    wsprintfA(text, "%u.%u.%u.%u", ZEMBRA_VERSION_MAJOR, ZEMBRA_VERSION_MINOR,
              ZEMBRA_VERSION_PATCH, ZEMBRA_VERSION_BUILD);
    EXPECT_STREQ(text, ZEMBRA_VERSION_TEXT);
    wsprintfA(text, "%u.%u", ZEMBRA_VERSION_MAJOR, ZEMBRA_VERSION_MINOR);
    EXPECT_STREQ(text, ZEMBRA_VERSION_SHORT);
}

// A resource of kelvo.exe, copied out; empty when it is missing.
std::string ResourceBytes(const char* name, const char* type)
{
    HMODULE module = LoadLibraryExA(KelvoPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module)
        return std::string();
    std::string bytes = ModuleResource(module, name, type);
    FreeLibrary(module);
    return bytes;
}

// The progress dialog of the shipped program, as far as a rule rests on
// it: the styles (always on top, its own taskbar button, created hidden,
// usable when the bar cannot be made), the caption the tests and users
// find it by, and each control's id, class, text and styles, in their
// order of creation. Where the controls stand and how big they are is the
// DPI test's (tests/app/DpiScalingTest.sh), which measures the real window.
TEST(KelvoImageTest, ProgressDialogCarriesTheStylesAndControlsItsRulesNeed)
{
    std::string dialog = ResourceBytes(MAKEINTRESOURCEA(IDD_PROGRESS), MAKEINTRESOURCEA(5));
    ASSERT_FALSE(dialog.empty()) << "no dialog " << IDD_PROGRESS << " in kelvo.exe";
    const TDialogTemplate t = ReadDialogTemplate(dialog);
    EXPECT_EQ(t.Version, 1) << "dlgVer";
    ASSERT_EQ(t.Signature, 0xFFFF) << "not an extended template";
    EXPECT_EQ(t.ExStyle, static_cast<DWORD>(WS_EX_TOPMOST | WS_EX_APPWINDOW | WS_EX_NOPARENTNOTIFY))
        << "extended styles";
    EXPECT_EQ(t.Style, static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME |
                                          WS_CLIPCHILDREN | DS_SYSMODAL | DS_CENTER | DS_3DLOOK |
                                          DS_FIXEDSYS | DS_SETFONT | DS_NOFAILCREATE))
        << std::hex << "styles 0x" << t.Style;
    EXPECT_EQ(t.Style & WS_VISIBLE, 0u) << "visible at creation";
    ASSERT_EQ(t.ItemCount, 5) << "controls";
    EXPECT_EQ(t.Menu, "") << "menu";
    EXPECT_EQ(t.ClassName, "") << "class";
    EXPECT_EQ(t.Caption, "Zembra") << "caption";
    EXPECT_EQ(t.PointSize, 8) << "point size";
    EXPECT_EQ(t.Weight, 400) << "weight";
    EXPECT_EQ(t.Italic, 0) << "italic";
    EXPECT_EQ(t.Charset, DEFAULT_CHARSET) << "character set";
    EXPECT_EQ(t.Font, "MS Shell Dlg") << "font";

    struct Control {
        int id;
        const char* className;
        const char* text;
        DWORD style;
        DWORD exStyle;
    };
    const DWORD button = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
    const Control controls[] = {
        {IDC_CANCEL, "Button", "Cancel", button, 0},
        {IDC_SKIP, "Button", "Skip", button, 0},
        {IDC_BAR, "msctls_progress32", "", WS_CHILD | WS_VISIBLE, 0},
        {IDC_COUNT, "Static", "", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0},
        {IDC_TEXT, "Edit", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_READONLY,
         WS_EX_STATICEDGE},
    };
    ASSERT_EQ(t.Items.size(), 5u) << "the template ends before its last control";
    for (std::size_t i = 0; i < t.Items.size(); ++i) {
        const Control& c = controls[i];
        const TDialogItem& item = t.Items[i];
        EXPECT_EQ(item.ExStyle, c.exStyle) << "control " << c.id << " extended styles";
        EXPECT_EQ(item.Style, c.style) << "control " << c.id << " styles";
        EXPECT_EQ(item.Id, static_cast<DWORD>(c.id)) << "control order";
        EXPECT_EQ(lstrcmpiA(item.ClassName.c_str(), c.className), 0) << "control " << c.id << " class";
        EXPECT_EQ(item.Text, c.text) << "control " << c.id;
        EXPECT_EQ(item.ExtraCount, 0) << "control " << c.id << " creation data";
    }
    EXPECT_TRUE(t.Complete) << "the template ends before its last control";
}

TEST(KelvoImageTest, HasTheMainIconGroupAndItsImages)
{
    std::string group = ResourceBytes("MAINICON", MAKEINTRESOURCEA(14));
    // GRPICONDIR: reserved 0, type 1 (icon), count, then 14-byte entries
    // whose last WORD is the id of an RT_ICON resource.
    ASSERT_GE(group.size(), 6u) << "no icon group MAINICON";
    EXPECT_EQ(Read16(group, 0), 0);
    EXPECT_EQ(Read16(group, 2), 1);
    int count = Read16(group, 4);
    ASSERT_GT(count, 0);
    ASSERT_EQ(group.size(), 6u + 14u * count);
    for (int i = 0; i < count; ++i) {
        WORD id = Read16(group, 6 + 14 * i + 12);
        std::string icon = ResourceBytes(MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(3));
        EXPECT_EQ(icon.size(), Read32(group, 6 + 14 * i + 8)) << "icon image " << id;
    }
}

TEST(KelvoImageTest, ManifestAsksForCommonControls6)
{
    std::string manifest = ResourceBytes(MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    ASSERT_FALSE(manifest.empty()) << "no manifest resource 1 of type 24";
    std::size_t controls = manifest.find("name=\"Microsoft.Windows.Common-Controls\"");
    ASSERT_NE(controls, std::string::npos) << manifest;
    std::size_t identityEnd = manifest.find("/>", controls);
    std::string identity = manifest.substr(controls, identityEnd - controls);
    EXPECT_NE(identity.find("version=\"6.0.0.0\""), std::string::npos) << identity;
    EXPECT_NE(identity.find("publicKeyToken=\"6595b64144ccf1df\""), std::string::npos) << identity;
}

// Both identities name the program's own architecture: with "x86" a 64-bit
// program's dialog comes up without its controls.
TEST(KelvoImageTest, ManifestNamesTheProgramsArchitecture)
{
    std::string manifest = ResourceBytes(MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    ASSERT_FALSE(manifest.empty()) << "no manifest resource 1 of type 24";
    const std::string own = sizeof(void*) == 8 ? "processorArchitecture=\"amd64\""
                                               : "processorArchitecture=\"x86\"";
    int named = 0;
    for (std::size_t at = manifest.find("processorArchitecture="); at != std::string::npos;
         at = manifest.find("processorArchitecture=", at + 1)) {
        EXPECT_EQ(manifest.compare(at, own.size(), own), 0) << manifest.substr(at, 40);
        ++named;
    }
    EXPECT_EQ(named, 2) << manifest;
}

// The program's own identity in the manifest carries its version.
TEST(KelvoImageTest, ManifestNamesTheProgramWithItsVersion)
{
    std::string manifest = ResourceBytes(MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    ASSERT_FALSE(manifest.empty()) << "no manifest resource 1 of type 24";
    std::size_t program = manifest.find("name=\"Zembra.kelvo\"");
    ASSERT_NE(program, std::string::npos) << manifest;
    std::size_t start = manifest.rfind("<assemblyIdentity", program);
    ASSERT_NE(start, std::string::npos) << manifest;
    std::string identity = manifest.substr(start, manifest.find("/>", program) - start);
    EXPECT_NE(identity.find("version=\"" ZEMBRA_VERSION_TEXT "\""), std::string::npos) << identity;
}

// The settings as the system's own manifest reader finds them (the one that
// decides a process's DPI awareness): each in its namespace, or it is ignored.
TEST(KelvoImageTest, ManifestDeclaresThePerMonitorDpiAwareness)
{
    std::wstring path;
    for (char c : KelvoPath())
        path += static_cast<wchar_t>(static_cast<unsigned char>(c));
    ACTCTXW request = {};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = path.c_str();
    request.lpResourceName = MAKEINTRESOURCEW(1);
    HANDLE context = CreateActCtxW(&request);
    ASSERT_NE(context, INVALID_HANDLE_VALUE) << "kelvo.exe's manifest does not load, error "
                                             << GetLastError();

    struct Setting {
        const wchar_t* space;
        const wchar_t* name;
        const wchar_t* value;
        const char* shown;
    };
    const Setting settings[] = {
        {L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware", L"true/pm",
         "dpiAware true/pm"},
        {L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness",
         L"PerMonitorV2, PerMonitor", "dpiAwareness PerMonitorV2, PerMonitor"},
    };
    for (const Setting& want : settings) {
        wchar_t value[256] = {};
        SIZE_T written = 0;
        BOOL found = QueryActCtxSettingsW(0, context, want.space, want.name, value,
                                          sizeof value / sizeof value[0], &written);
        EXPECT_TRUE(found) << want.shown << ": not found, error " << GetLastError();
        EXPECT_EQ(lstrcmpW(value, want.value), 0) << want.shown << ": another value";
    }
    ReleaseActCtx(context);
}

}
