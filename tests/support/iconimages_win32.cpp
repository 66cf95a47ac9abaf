/*
 * Finds the image widths of an icon by going from the handle back to the resource it came from.
 * GetIconInfoExW names the module and the resource, and the resource's group directory lists one
 * entry per image. Where that path yields nothing, the width of the handle's own bitmap is the
 * single answer.
 */
#include "tests/support/iconimages_win32.h"

namespace {

// The group of images an icon resource holds, as the resource compiler writes it: a
// header, then one entry per image.
#pragma pack(push, 2)
struct IconGroupHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
// Packed to 2 bytes an entry takes 14 bytes; natural alignment would pad it to 16, and each entry
// after the first would be read from the wrong place.
struct IconGroupEntry {
    BYTE width;  // 0 for 256
    BYTE height;
    BYTE colours;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

// The widths of the images in an icon's resource group.
std::vector<int> GroupImageSizes(HMODULE module, LPCWSTR name) {
    std::vector<int> sizes;
    const HRSRC found = ::FindResourceW(module, name, reinterpret_cast<LPCWSTR>(RT_GROUP_ICON));
    const HGLOBAL loaded = found != nullptr ? ::LoadResource(module, found) : nullptr;
    const auto* header = loaded != nullptr ? static_cast<const IconGroupHeader*>(::LockResource(loaded)) : nullptr;
    // The count comes from the resource itself, so its size is checked before the entries are
    // read: 3 images need 6 + 3 * 14 = 48 bytes.
    if (header == nullptr ||
        ::SizeofResource(module, found) < sizeof *header + header->count * sizeof(IconGroupEntry)) {
        return sizes;
    }
    const auto* entries = reinterpret_cast<const IconGroupEntry*>(header + 1);
    for (WORD i = 0; i < header->count; ++i) {
        sizes.push_back(entries[i].width != 0 ? entries[i].width : 256);
    }
    return sizes;
}

}  // namespace

std::vector<int> zemtest::IconImageSizes(HICON icon) {
    ICONINFOEXW info{};
    info.cbSize = sizeof info;
    if (icon == nullptr || !::GetIconInfoExW(icon, &info)) {
        return {};
    }
    std::vector<int> sizes;
    if (const HMODULE module = info.szModName[0] != L'\0' ? ::GetModuleHandleW(info.szModName) : nullptr) {
        // An empty resource name means that the resource is known by its number.
        sizes = GroupImageSizes(module, info.szResName[0] != L'\0' ? info.szResName : MAKEINTRESOURCEW(info.wResID));
    }
    if (sizes.empty()) {
        // GetIconInfoExW made both bitmaps for the caller, who deletes them below. An icon without
        // a colour bitmap is measured by its mask.
        BITMAP size{};
        ::GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof size, &size);
        sizes.push_back(size.bmWidth);
    }
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    return sizes;
}
