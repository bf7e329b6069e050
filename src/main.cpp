#include <cstdio>

int main() {
  std::puts("marlovent " MARLOVENT_VERSION);
  return 0;
}
