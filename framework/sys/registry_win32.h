#pragma once
// The settings store on Windows: the registry itself (the calls of registry.h are the
// platform's RegOpenKeyExA, RegCreateKeyExA, RegQueryValueExA, RegSetValueExA,
// RegDeleteKeyA, RegDeleteTreeA), under HKEY_CLASSES_ROOT as on every platform.
//
// Where reads and writes go. Reads go through HKEY_CLASSES_ROOT, which Windows merges from
// the user's classes (HKEY_CURRENT_USER\Software\Classes) over the machine's. Writes need
// an administrator there, so the framework's writes (ScopedRegKey opened for writing or
// created below HKEY_CLASSES_ROOT, ApplyRegistryChanges, SetRegistryString) go to the
// machine's classes through HKEY_CLASSES_ROOT when the process is elevated, else to the
// user's classes, which the merge shows through HKEY_CLASSES_ROOT. Under Wine programs run
// elevated and the user's classes are not merged, so there the machine's classes are the
// ones used and the per-user path is never taken. A handle opened by the platform's calls
// directly writes where the platform puts it.
//
// Changes applied together (ApplyRegistryChanges). The registry has no transaction over
// several keys that a program can rely on, so a set is applied in its order, each change
// seeing the ones before it, and when one fails the changes made before it are undone in
// reverse order (a created key removed, an overwritten or removed value put back, a removed
// key rebuilt with its values and subkeys) and the failure is returned. What the all-or-
// nothing rule of the Linux store cannot promise here: other programs may see the first
// changes of a set while it is applied; a roll-back that is itself refused leaves those
// changes in place; and after a crash or a power cut during a set, the changes made up to
// that point stay, each one whole (the registry writes every value and key atomically),
// the rest not made. Callers order their sets so that every such prefix is harmless and a
// repeat of the set completes it.
//
// For tests: RegOverridePredefKey(HKEY_CLASSES_ROOT, key) maps every use of the root, the
// reads as the writes, to a key of the test's own, so that test processes sharing one
// registry never meet. It is no start-up setting: left in place it would redirect the
// program's own settings too.

namespace zem {

// True when the process runs elevated, so that the framework's writes below
// HKEY_CLASSES_ROOT go to the machine's classes; false when they go to the user's.
bool RegistryWritesGoToMachine();

}  // namespace zem
