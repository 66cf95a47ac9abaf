/* zemwinstop: once a line (or the end) comes on its standard input, clicks Stop Server in
 * zemserver.exe's window "Server" and prints how long the click took to be handled, in
 * milliseconds: the window's Stop runs to its end before the click returns, every
 * connection's thread ended. Status 1 when there is no window. It is started before the
 * load and told when to click, as no Wine program starts once the load has used up
 * wineserver's descriptors. */
#include <windows.h>

#include <stdio.h>

/* The Stop Server button's identifier in the dialog template (res/resource.h). */
enum { kStopServer = 1001 };

int main(void) {
    int c;
    do {
        c = getchar();
    } while (c != '\n' && c != EOF);
    const HWND window = FindWindowA("#32770", "Server");
    if (window == NULL) {
        fprintf(stderr, "zemwinstop: no window \"Server\"\n");
        return 1;
    }
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(kStopServer, BN_CLICKED), (LPARAM)GetDlgItem(window, kStopServer));
    QueryPerformanceCounter(&end);
    printf("%.0f\n", (double)(end.QuadPart - start.QuadPart) * 1000.0 / (double)frequency.QuadPart);
    return 0;
}
