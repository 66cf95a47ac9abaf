/* zemfloor PORT [join]: the least a thread-per-connection sink can do, as the floor the
 * server is measured against. It listens on 127.0.0.1:PORT with a backlog of 5 and gives
 * every connection a thread with a 256 KiB stack that drops what arrives, up to 4096 bytes
 * per receive (MSG_TRUNC: nothing is copied), and closes it once the peer has closed.
 *
 * Plain mode: threads are detached; SIGTERM ends the process at once.
 * join mode: every connection is recorded; on SIGTERM the sink shuts every recorded
 * connection down, joins every thread and exits, which is the least a close can cost. */
#define _GNU_SOURCE
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

static int g_join;
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static int* g_fds;
static pthread_t* g_threads;
static size_t g_count, g_room;

static void* Drop(void* arg) {
    const int fd = (int)(intptr_t)arg;
    char buf[4096];
    while (recv(fd, buf, sizeof buf, MSG_TRUNC) > 0) {
    }
    if (!g_join) {
        close(fd);
    }
    return NULL;
}

/* Joined connections are closed by the main thread after the join, so that a shutdown
 * never meets a handle that was closed and reused. */
static void* CloseAll(void* arg) {
    sigset_t* stop = arg;
    int sig;
    sigwait(stop, &sig);
    pthread_mutex_lock(&g_lock);
    for (size_t i = 0; i < g_count; ++i) {
        shutdown(g_fds[i], SHUT_RDWR);
    }
    for (size_t i = 0; i < g_count; ++i) {
        pthread_join(g_threads[i], NULL);
        close(g_fds[i]);
    }
    _exit(0);
}

static int Record(int fd, pthread_t thread) {
    if (g_count == g_room) {
        const size_t room = g_room ? 2 * g_room : 1024;
        int* fds = realloc(g_fds, room * sizeof *fds);
        if (fds) {
            g_fds = fds;
        }
        pthread_t* threads = realloc(g_threads, room * sizeof *threads);
        if (threads) {
            g_threads = threads;
        }
        if (!fds || !threads) {
            return 0;
        }
        g_room = room;
    }
    g_fds[g_count] = fd;
    g_threads[g_count++] = thread;
    return 1;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    g_join = argc > 2 && strcmp(argv[2], "join") == 0;
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    static sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, NULL);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t closer;
    if (g_join && pthread_create(&closer, &attr, CloseAll, &stop) != 0) {
        return 1;
    }
    if (!g_join) {
        pthread_sigmask(SIG_UNBLOCK, &stop, NULL);
    }
    pthread_attr_setdetachstate(&attr, g_join ? PTHREAD_CREATE_JOINABLE : PTHREAD_CREATE_DETACHED);
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in addr = {
        .sin_family = AF_INET, .sin_port = htons((uint16_t)atoi(argv[1])), .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
    if (bind(listener, (struct sockaddr*)&addr, sizeof addr) != 0 || listen(listener, 5) != 0) {
        return 1;
    }
    for (;;) {
        const int fd = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        pthread_t thread;
        if (g_join) {
            pthread_mutex_lock(&g_lock);
        }
        if (pthread_create(&thread, &attr, Drop, (void*)(intptr_t)fd) != 0) {
            close(fd);
        } else if (g_join && !Record(fd, thread)) {
            shutdown(fd, SHUT_RDWR);
        }
        if (g_join) {
            pthread_mutex_unlock(&g_lock);
        }
    }
}
