// Starts a program N times, its output to /dev/null, and prints the mean
// wall time per launch in microseconds:  spawn_loop N PROGRAM
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s N PROGRAM\n", argv[0]);
    return 2;
  }
  const long launches = strtol(argv[1], NULL, 10);
  char* child_argv[] = {argv[2], NULL};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only descriptor 1 is redirected, and only in the child, so its standard error stays visible.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (long i = 0; i < launches; ++i) {
    pid_t pid;
    int status;
    // Waiting before the next launch keeps one child at a time; a death by signal or a non-zero
    // status ends the run without a mean.
    if (posix_spawn(&pid, argv[2], &actions, NULL, child_argv, environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      fprintf(stderr, "launch %ld of %s failed\n", i, argv[2]);
      return 1;
    }
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  // The nanosecond difference may be negative and still adds up: from 1.9 s to 3.1 s gives 2e6 -
  // 8e5 = 1.2e6 us.
  const double elapsed_us = (double)(end.tv_sec - start.tv_sec) * 1e6 +
                            (double)(end.tv_nsec - start.tv_nsec) / 1e3;
  printf("%.1f\n", elapsed_us / (double)launches);
  return 0;
}
