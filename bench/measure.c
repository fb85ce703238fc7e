/* Runs a command a number of times and prints "<best seconds> <peak RSS in KiB>".

   Each run is timed from just before the process is started to the moment it is reaped, and
   its peak RSS is taken from its own resource usage, so no timer process is counted. This is
   plain C so that what the child holds before its exec (counted in its peak, as with
   /usr/bin/time) stays about 1 MiB. Standard output is discarded, standard error goes to a
   file, and the exit status is ignored (pathological inputs are expected to fail cleanly).

   usage: measure RUNS STDERR_FILE COMMAND [ARG...] */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: measure RUNS STDERR_FILE COMMAND [ARG...]\n");
        return 2;
    }
    int runs = atoi(argv[1]);
    double best = -1;
    long peak = 0;
    for (int i = 0; i < runs; ++i) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
        double start = now();
        pid_t pid;
        if (posix_spawnp(&pid, argv[3], &actions, NULL, argv + 3, environ) != 0) {
            perror(argv[3]);
            return 2;
        }
        int status;
        struct rusage usage;
        if (wait4(pid, &status, 0, &usage) < 0) {
            perror("wait4");
            return 2;
        }
        double seconds = now() - start;
        posix_spawn_file_actions_destroy(&actions);
        if (best < 0 || seconds < best) best = seconds;
        if (usage.ru_maxrss > peak) peak = usage.ru_maxrss;
    }
    printf("%.4f %ld\n", best, peak);
    return 0;
}
