// zemformatprobe PATTERN: formats 7 March 2005 09:04:05 with PATTERN and prints the length
// of the text it gave, or "allocation failed" (status 1) when it could not be built. The
// reliability run starts it under a memory limit with patterns of absurd widths.

#include <cstdio>
#include <new>

#include "framework/core/oledatetime.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zemformatprobe PATTERN\n");
        return 2;
    }
    try {
        const CString text = COleDateTime(2005, 3, 7, 9, 4, 5).Format(argv[1]);
        std::printf("%d\n", text.GetLength());
        return 0;
    } catch (const std::bad_alloc&) {
        std::printf("allocation failed\n");
        return 1;
    }
}
