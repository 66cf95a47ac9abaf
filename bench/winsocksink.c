/* zemwinsink [PORT]: the naive Winsock sink the Windows program is measured against under
 * Wine. It listens on 127.0.0.1:PORT (a port the system picks for 0, the default) with a
 * backlog of SOMAXCONN, prints "port N" once it listens, and for every connection it
 * accepts starts a thread with CreateThread that receives into 64 KiB until the peer closes
 * or fails, then closes the socket. It ends when its standard input ends. */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdio.h>
#include <stdlib.h>

enum { kReceive = 64 * 1024 };

static DWORD WINAPI Drop(LPVOID arg) {
    const SOCKET s = (SOCKET)arg;
    char* buffer = malloc(kReceive);
    while (buffer != NULL && recv(s, buffer, kReceive, 0) > 0) {
    }
    free(buffer);
    closesocket(s);
    return 0;
}

static DWORD WINAPI EndWithInput(LPVOID arg) {
    (void)arg;
    while (getchar() != EOF) {
    }
    ExitProcess(0);
    return 0;
}

int main(int argc, char** argv) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        return 1;
    }
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    struct sockaddr_in address = {0};
    address.sin_family = AF_INET;
    address.sin_port = htons((u_short)(argc > 1 ? atoi(argv[1]) : 0));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (listener == INVALID_SOCKET || bind(listener, (struct sockaddr*)&address, sizeof address) != 0 ||
        listen(listener, SOMAXCONN) != 0 || getsockname(listener, (struct sockaddr*)&address, &length) != 0) {
        fprintf(stderr, "zemwinsink: cannot listen (%d)\n", WSAGetLastError());
        return 1;
    }
    printf("port %u\n", ntohs(address.sin_port));
    fflush(stdout);
    const HANDLE watcher = CreateThread(NULL, 0, EndWithInput, NULL, 0, NULL);
    if (watcher != NULL) {
        CloseHandle(watcher);
    }
    for (;;) {
        const SOCKET s = accept(listener, NULL, NULL);
        if (s == INVALID_SOCKET) {
            /* Out of descriptors the queued connection stays queued: a pause, not a spin
             * that would take the processor from the rest of the run. */
            Sleep(10);
            continue;
        }
        const HANDLE thread = CreateThread(NULL, 0, Drop, (LPVOID)s, 0, NULL);
        if (thread == NULL) {
            closesocket(s);
        } else {
            CloseHandle(thread);
        }
    }
}
