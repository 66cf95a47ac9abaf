#pragma once
// An exclusive hold on the settings store (registry.h) for work that spans the store and
// files beside it, such as a registration, whose keys go into the store and whose
// activation and interface files go into the data folder: while one holder in any process
// has it, every other waits for it. Each change to the store stays a transaction of its
// own; the hold only keeps two such pieces of work from interleaving.
//
// The hold is an flock(2) on the file "<store>.lock" beside the store file named by
// RegistryStorePath() (made, readable by the user only, with its folders, when missing; it
// stays there after use). It goes with the object, or with the process however it ends.
// A hold that could not be had within the store's lock wait (registrywait.h), or whose file
// cannot be made or is no regular file, is not held: Held() says so, and nothing waits on
// it again. Nothing is thrown.

namespace zem {

class RegistryStoreLock {
public:
    RegistryStoreLock();
    ~RegistryStoreLock();
    RegistryStoreLock(const RegistryStoreLock&) = delete;
    RegistryStoreLock& operator=(const RegistryStoreLock&) = delete;

    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

}  // namespace zem
