// The installer under Wine, as a user runs it: installed silently for the user, the
// program started from the installed folder by the installed client, and removed silently
// without a file, key or registration left, the user's port setting kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/guid.h"
#include "framework/sys/registrystrings.h"
#include "res/guids.h"
#include "tests/windows/support/serverwindow_win32.h"
#include "tests/windows/support/wininstances.h"
#include "tests/windows/support/winprocess.h"
#include "tests/windows/support/winregistryexport.h"
#include "tests/windows/support/wintest.h"

// After the platform header that the framework's headers bring in with Winsock 2.
#include <shlobj.h>

namespace {

constexpr char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZemServer";
constexpr int kCreateMs = 30000;

std::string WindowsPath(std::string unixPath) {
    for (char& c : unixPath) {
        c = c == '/' ? '\\' : c;
    }
    return "Z:" + unixPath;
}

std::string Folder(int csidl) {
    char path[MAX_PATH] = {};
    return SUCCEEDED(::SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)) ? path : "";
}

bool Exists(const std::string& path) {
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool UserKeyExists(const char* path) {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    ::RegCloseKey(key);
    return true;
}

std::string ShortPath(const std::string& path) {
    char shortPath[MAX_PATH] = {};
    const DWORD length = ::GetShortPathNameA(path.c_str(), shortPath, MAX_PATH);
    return length != 0 && length < MAX_PATH ? std::string(shortPath, length) : path;
}

TEST(Installer, InstallsForTheUserRegistersRunsAndLeavesNothingBehindWhenRemoved) {
    const std::string setup = WindowsPath(ZEM_SETUP);
    if (!Exists(setup)) {
        GTEST_SKIP() << setup << " is not built: make windows-package builds it and runs this test";
    }
    const std::string folder = Folder(CSIDL_LOCAL_APPDATA) + "\\Programs\\ZemServer";
    const std::string shortcut = Folder(CSIDL_PROGRAMS) + "\\ZemServer.lnk";
    const std::vector<std::string> classes{"ZemServer.Application", "CLSID\\" + zem::GuidToString(CLSID_ZemServer),
                                           "TypeLib\\" + zem::GuidToString(LIBID_ZemServer),
                                           "Interface\\" + zem::GuidToString(IID_IZemServer)};
    ASSERT_FALSE(Exists(folder)) << "installed already";
    // From the classes without the program: a plain start of the built one in another test
    // leaves its registration.
    ASSERT_EQ(zemtest::RunToEnd('"' + zemtest::ServerExecutable() + "\" /Unregserver").status, 0u);
    const auto before = zemtest::ExportClasses(classes);
    zemtest::StoredPort port("0");

    const zemtest::Finished installed = zemtest::RunToEnd('"' + setup + "\" /S");
    ASSERT_TRUE(installed.ended);
    ASSERT_EQ(installed.status, 0u);
    for (const char* program : {"zemserver.exe", "zemclient.exe", "uninstall.exe"}) {
        EXPECT_TRUE(Exists(folder + "\\" + program)) << program;
    }
    EXPECT_TRUE(Exists(shortcut));
    EXPECT_TRUE(UserKeyExists(kUninstallKey));
    EXPECT_EQ(zem::GetRegistryString("CLSID\\" + zem::GuidToString(CLSID_ZemServer) + "\\LocalServer32"),
              ShortPath(folder + "\\zemserver.exe"));

    {
        zemtest::Child client('"' + folder + "\\zemclient.exe\"");
        EXPECT_EQ(client.ReadLine(kCreateMs), "ZemServer.Application " + zem::GuidToString(CLSID_ZemServer))
            << client.Errors();
        EXPECT_EQ(zemtest::InstancesOf(folder + "\\zemserver.exe").size(), 1u);
        client.CloseInput();
        DWORD status = 99;
        ASSERT_TRUE(client.WaitForEnd(kCreateMs, &status));
        EXPECT_EQ(status, 0u) << client.Errors();
        EXPECT_TRUE(zemtest::WaitUntil([&] { return zemtest::InstancesOf(folder + "\\zemserver.exe").empty(); }));
    }

    // The uninstaller runs from a copy of itself and returns at once: its work is awaited.
    const zemtest::Finished removed = zemtest::RunToEnd('"' + folder + "\\uninstall.exe\" /S");
    ASSERT_TRUE(removed.ended);
    EXPECT_EQ(removed.status, 0u);
    EXPECT_TRUE(zemtest::WaitUntil([&] { return !Exists(folder) && !UserKeyExists(kUninstallKey); }, 30000));
    EXPECT_FALSE(Exists(shortcut));
    EXPECT_EQ(zemtest::ExportClasses(classes), before);
    EXPECT_EQ(zemtest::StoredPort::Read(), "0") << "the user's setting stays";
}

}  // namespace
