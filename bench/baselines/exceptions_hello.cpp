// The smallest C++ program that prints a line and can throw and catch.
#include <cstdio>

struct Failure {};

int main(int argc, char**) {
  try {
    if (argc > 100)
      throw Failure{};
    std::puts("Hello World!");
  } catch (const Failure&) {
    return 101;
  }
  return 0;
}
