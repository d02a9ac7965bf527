/*
 * Prints one line through iostream and returns status 0.
 */
#include <iostream>

int main() {
  std::cout << "Hello World!\n";
  return 0;
}
