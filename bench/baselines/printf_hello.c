/*
 * Prints one line through C stdio, which flushes it at exit.
 */
#include <stdio.h>

int main(void) {
  printf("Hello World!\n");
  return 0;
}
