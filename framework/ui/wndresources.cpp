/*
 * Keeps three tables keyed by resource id behind one mutex. The register functions write an entry
 * and the find functions read it back as a pointer or span, each holding the lock for its whole
 * call. The lock covers the tables, not the data they refer to.
 */
#include "framework/ui/wndresources.h"

#include <map>
#include <mutex>

namespace {

struct Resources {
    std::mutex mutex;
    std::map<UINT, const DialogTemplate*> dialogs;
    std::map<UINT, std::span<const BYTE>> bitmaps;
    std::map<UINT, std::span<const BYTE>> icons;
};

// Built on first use, so a registration made during another file's static initialisation still
// finds constructed tables.
Resources& Store() {
    static Resources resources;
    return resources;
}

template <class T>
T Find(const std::map<UINT, T>& table, UINT nID) {
    // Looking up with operator[] instead would insert an empty entry for each unknown id.
    const auto it = table.find(nID);
    return it == table.end() ? T{} : it->second;
}

}  // namespace

void AfxRegisterDialogTemplate(UINT nID, const DialogTemplate* pTemplate) {
    std::lock_guard lock(Store().mutex);
    Store().dialogs[nID] = pTemplate;
}

void AfxRegisterBitmap(UINT nID, std::span<const BYTE> bmpFile) {
    std::lock_guard lock(Store().mutex);
    Store().bitmaps[nID] = bmpFile;
}

void AfxRegisterIcon(UINT nID, std::span<const BYTE> icoFile) {
    std::lock_guard lock(Store().mutex);
    Store().icons[nID] = icoFile;
}

const DialogTemplate* AfxFindDialogTemplate(UINT nID) {
    std::lock_guard lock(Store().mutex);
    return Find(Store().dialogs, nID);
}

std::span<const BYTE> AfxFindBitmap(UINT nID) {
    std::lock_guard lock(Store().mutex);
    return Find(Store().bitmaps, nID);
}

std::span<const BYTE> AfxFindIcon(UINT nID) {
    std::lock_guard lock(Store().mutex);
    return Find(Store().icons, nID);
}
