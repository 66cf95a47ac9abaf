/* zemfloor PORT [join|reuse|epoll|accepting|reuseport]: the least a TCP sink can do, as the floors the server
 * is measured against. It listens on 127.0.0.1:PORT with a backlog of SOMAXCONN and drops
 * what arrives, up to 64 KiB per receive (MSG_TRUNC: nothing is copied), closing each
 * connection once the peer has closed.
 *
 * Plain mode: a thread with a 256 KiB stack for every connection, detached; SIGTERM ends
 * the process at once. The naive thread-per-connection floor.
 * join mode: as plain, but every connection is recorded; on SIGTERM the sink shuts every
 * recorded connection down, joins every thread and exits, which is the least a close can
 * cost.
 * reuse mode: as plain, but a thread whose connection has ended parks (at most 256 at a
 * time) and is handed the next accepted connection, which saves the thread's creation
 * and exit.
 * epoll mode: one thread for everything, waiting in epoll: the limit without threads.
 * accepting mode: 128 threads, each blocking in accept() on the one listening socket and
 * serving what it accepted itself, then accepting again: no hand-off between threads.
 * reuseport mode: 6 threads, each with a listener of its own on the port (SO_REUSEPORT)
 * and an epoll loop: the kernel spreads the connections' cost over the cores. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

enum { kDiscard = 64 * 1024, kMaxParked = 256 };

static int g_join;
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static int* g_fds;
static pthread_t* g_threads;
static size_t g_count, g_room;
/* Never read: MSG_TRUNC drops the bytes of a stream socket without writing them. */
static char g_sink[kDiscard];

static void Drain(int fd) {
    while (recv(fd, g_sink, sizeof g_sink, MSG_TRUNC) > 0) {
    }
}

static void* Drop(void* arg) {
    const int fd = (int)(intptr_t)arg;
    Drain(fd);
    if (!g_join) {
        close(fd);
    }
    return NULL;
}

/* reuse mode: parked threads, each waiting on its own slot for the next connection. */
struct Parked {
    pthread_cond_t handed;
    int fd;
};
static struct Parked* g_parked[kMaxParked];
static size_t g_nParked;

static void* DropAndPark(void* arg) {
    struct Parked self = {PTHREAD_COND_INITIALIZER, (int)(intptr_t)arg};
    for (;;) {
        Drain(self.fd);
        close(self.fd);
        pthread_mutex_lock(&g_lock);
        if (g_nParked == kMaxParked) {
            pthread_mutex_unlock(&g_lock);
            return NULL;
        }
        self.fd = -1;
        g_parked[g_nParked++] = &self;
        while (self.fd < 0) {
            pthread_cond_wait(&self.handed, &g_lock);
        }
        pthread_mutex_unlock(&g_lock);
    }
}

/* Whether a parked thread took fd. */
static int HandToParked(int fd) {
    pthread_mutex_lock(&g_lock);
    const int parked = g_nParked > 0;
    if (parked) {
        struct Parked* p = g_parked[--g_nParked];
        p->fd = fd;
        pthread_cond_signal(&p->handed);
    }
    pthread_mutex_unlock(&g_lock);
    return parked;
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

/* accepting mode: a thread that accepts, serves and accepts again. */
static void* AcceptAndDrop(void* arg) {
    const int listener = (int)(intptr_t)arg;
    for (;;) {
        const int fd = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
        if (fd >= 0) {
            Drain(fd);
            close(fd);
        }
    }
    return NULL;
}

static void RunEpoll(int listener) {
    fcntl(listener, F_SETFL, fcntl(listener, F_GETFL) | O_NONBLOCK);
    const int ep = epoll_create1(EPOLL_CLOEXEC);
    struct epoll_event ev = {.events = EPOLLIN, .data.fd = listener};
    epoll_ctl(ep, EPOLL_CTL_ADD, listener, &ev);
    struct epoll_event ready[256];
    for (;;) {
        const int n = epoll_wait(ep, ready, 256, -1);
        for (int i = 0; i < n; ++i) {
            const int fd = ready[i].data.fd;
            if (fd == listener) {
                for (int c; (c = accept4(listener, NULL, NULL, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
                    struct epoll_event cev = {.events = EPOLLIN | EPOLLRDHUP, .data.fd = c};
                    epoll_ctl(ep, EPOLL_CTL_ADD, c, &cev);
                }
                continue;
            }
            ssize_t got;
            while ((got = recv(fd, g_sink, sizeof g_sink, MSG_TRUNC)) > 0) {
            }
            if (got == 0 || errno != EAGAIN) {
                close(fd);
            }
        }
    }
}

static int OpenListener(int port, int reusePort) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (reusePort) {
        setsockopt(listener, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    }
    struct sockaddr_in addr = {
        .sin_family = AF_INET, .sin_port = htons((uint16_t)port), .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
    if (bind(listener, (struct sockaddr*)&addr, sizeof addr) != 0 || listen(listener, SOMAXCONN) != 0) {
        return -1;
    }
    return listener;
}

/* reuseport mode: each loop's listener is opened before any loop runs, so that the port
 * listens on all of them by the time the first connection comes. */
static void* EpollLoop(void* arg) {
    RunEpoll((int)(intptr_t)arg);
    return NULL;
}

enum { kAcceptingThreads = 128, kReusePortLoops = 6 };

static void RunThreads(void* (*entry)(void*), const int* listeners, int count) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    for (int i = 0; i < count; ++i) {
        pthread_t thread;
        if (pthread_create(&thread, &attr, entry, (void*)(intptr_t)listeners[i]) != 0) {
            exit(1);
        }
    }
    for (;;) {
        pause();
    }
}

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    const char* mode = argc > 2 ? argv[2] : "";
    g_join = strcmp(mode, "join") == 0;
    const int reuse = strcmp(mode, "reuse") == 0;
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    const int port = atoi(argv[1]);
    if (strcmp(mode, "reuseport") == 0) {
        int listeners[kReusePortLoops];
        for (int i = 0; i < kReusePortLoops; ++i) {
            if ((listeners[i] = OpenListener(port, 1)) < 0) {
                return 1;
            }
        }
        RunThreads(EpollLoop, listeners, kReusePortLoops);
    }
    const int listener = OpenListener(port, 0);
    if (listener < 0) {
        return 1;
    }
    if (strcmp(mode, "epoll") == 0) {
        RunEpoll(listener);
    }
    if (strcmp(mode, "accepting") == 0) {
        int listeners[kAcceptingThreads];
        for (int i = 0; i < kAcceptingThreads; ++i) {
            listeners[i] = listener;
        }
        RunThreads(AcceptAndDrop, listeners, kAcceptingThreads);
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
    for (;;) {
        const int fd = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        if (reuse && HandToParked(fd)) {
            continue;
        }
        pthread_t thread;
        if (g_join) {
            pthread_mutex_lock(&g_lock);
        }
        if (pthread_create(&thread, &attr, reuse ? DropAndPark : Drop, (void*)(intptr_t)fd) != 0) {
            close(fd);
        } else if (g_join && !Record(fd, thread)) {
            shutdown(fd, SHUT_RDWR);
        }
        if (g_join) {
            pthread_mutex_unlock(&g_lock);
        }
    }
}
