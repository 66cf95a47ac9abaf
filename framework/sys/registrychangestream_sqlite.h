#pragma once
// Changes to the store applied batch after batch as a caller makes them, all in one write
// transaction: for a set too large to hold at once, such as an import of a whole store.
// Nothing of it is seen by another reader or writer, in this or another process, before
// Commit, and nothing is kept unless Commit succeeds. The changes apply in order, each
// seeing the ones before it, across batches too; a key's parents are made once for the
// whole stream.
//
// Apply and Commit fail as ApplyRegistryChanges does (registry.h), with the same statuses.
// The first failure ends the stream: every later call gives that status and the
// transaction is rolled back. The store is opened, and created when missing, by the first
// batch that creates something; a stream that only removes things from a missing store
// succeeds without making it. Nothing is thrown. Linux only: on Windows the store is the
// registry itself.

#include <memory>

#include "framework/sys/registry.h"

namespace zem {

class RegistryChangeStream {
public:
    RegistryChangeStream();
    ~RegistryChangeStream();
    RegistryChangeStream(const RegistryChangeStream&) = delete;
    RegistryChangeStream& operator=(const RegistryChangeStream&) = delete;

    LSTATUS Apply(const RegistryChanges& batch);
    LSTATUS Commit();

private:
    struct Open;
    std::unique_ptr<Open> m_open;  // the store's connection, transaction and applier
    LSTATUS m_failed = ERROR_SUCCESS;
};

}  // namespace zem
