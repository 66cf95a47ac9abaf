/*
 * Answers false, so a test that asks goes ahead here.
 */
#include "tests/support/platformfaults.h"

namespace zemtest {

bool ListenerCanLoseAccepts() {
    return false;
}

}  // namespace zemtest
