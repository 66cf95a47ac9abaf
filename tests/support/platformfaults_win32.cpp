/*
 * Answers true, so a test that asks skips here.
 */
#include "tests/support/platformfaults.h"

namespace zemtest {

bool ListenerCanLoseAccepts() {
    return true;
}

}  // namespace zemtest
