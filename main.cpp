// Process entry: options, terminal or headless set-up, the machine, the run.
#include <cstdio>

int main() {
  std::puts("zurar: not yet runnable");
  return 1;
}
