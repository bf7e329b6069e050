// Watches what the X screen shows, as fast as the server hands it out, and
// tells each change in one line, for the checks of what a window looks like
// from the moment it maps:
//
//   marlovent-screen-frames SECONDS OUT_DIR [SKIP_TOP_ROWS]
//
// It paints the root window a colour no page of ours uses, prints "ready",
// then grabs the whole screen (through shared memory, a few milliseconds a
// grab) until SECONDS have passed. For every
// grab that differs from the one before it prints
//
//   frame MS SHOWN DARK COLOURS
//
// MS since "ready"; SHOWN the pixels not of the root's colour; DARK those of
// them darker than 40 % (text and icons on our light pages); COLOURS the
// distinct colours among the shown pixels, counted up to 64. The first 12
// differing grabs land in OUT_DIR as frame-NNN.ppm. SKIP_TOP_ROWS leaves out
// the top of the screen (a panel there).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned long kRootColour = 0x3a5f8c;
constexpr int kSavedFrames = 12;

struct Counts {
  long shown = 0;
  long dark = 0;
  int colours = 0;
};

std::uint32_t pixel_at(const XImage* image, int x, int y) {
  const auto* row = reinterpret_cast<const std::uint32_t*>(image->data + static_cast<long>(y) * image->bytes_per_line);
  return row[x] & 0xffffffu;
}

Counts count(const XImage* image, int skip_top) {
  Counts counts;
  std::vector<std::uint32_t> colours;
  for (int y = skip_top; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      const std::uint32_t p = pixel_at(image, x, y);
      if (p == kRootColour) continue;
      ++counts.shown;
      const unsigned r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
      if (r * 299 + g * 587 + b * 114 < 255 * 400) ++counts.dark;
      if (colours.size() < 64) {
        bool known = false;
        for (auto c : colours) known = known || c == p;
        if (!known) colours.push_back(p);
      }
    }
  }
  counts.colours = static_cast<int>(colours.size());
  return counts;
}

void save(const XImage* image, const std::string& path) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return;
  std::fprintf(out, "P6\n%d %d\n255\n", image->width, image->height);
  std::vector<unsigned char> row(static_cast<std::size_t>(image->width) * 3);
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      const std::uint32_t p = pixel_at(image, x, y);
      row[x * 3] = static_cast<unsigned char>(p >> 16);
      row[x * 3 + 1] = static_cast<unsigned char>(p >> 8);
      row[x * 3 + 2] = static_cast<unsigned char>(p);
    }
    std::fwrite(row.data(), 1, row.size(), out);
  }
  std::fclose(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s SECONDS OUT_DIR [SKIP_TOP_ROWS]\n", argv[0]);
    return 2;
  }
  const double seconds = std::atof(argv[1]);
  const std::string out_dir = argv[2];
  const int skip_top = argc > 3 ? std::atoi(argv[3]) : 0;

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr || !XShmQueryExtension(display)) {
    std::fprintf(stderr, "no X display with shared memory images\n");
    return 2;
  }
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  const int width = DisplayWidth(display, screen);
  const int height = DisplayHeight(display, screen);
  if (DefaultDepth(display, screen) != 24) {
    std::fprintf(stderr, "the screen is not 24 bits deep\n");
    return 2;
  }
  XSetWindowBackground(display, root, kRootColour);
  XClearWindow(display, root);
  XSync(display, False);

  XShmSegmentInfo segment{};
  XImage* image = XShmCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, nullptr, &segment,
                                  static_cast<unsigned>(width), static_cast<unsigned>(height));
  segment.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
  segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
  segment.readOnly = False;
  XShmAttach(display, &segment);
  XSync(display, False);
  shmctl(segment.shmid, IPC_RMID, nullptr);  // gone once both ends detach

  std::vector<char> previous(static_cast<std::size_t>(image->bytes_per_line) * image->height);
  std::printf("ready %dx%d\n", width, height);
  std::fflush(stdout);

  const auto start = std::chrono::steady_clock::now();
  int saved = 0;
  bool first = true;
  while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
    XShmGetImage(display, root, image, 0, 0, AllPlanes);
    const auto at = std::chrono::steady_clock::now();
    if (!first && std::memcmp(previous.data(), image->data, previous.size()) == 0) continue;
    first = false;
    std::memcpy(previous.data(), image->data, previous.size());
    const Counts c = count(image, skip_top);
    const long ms = std::chrono::duration_cast<std::chrono::milliseconds>(at - start).count();
    std::printf("frame %ld %ld %ld %d\n", ms, c.shown, c.dark, c.colours);
    std::fflush(stdout);
    if (saved < kSavedFrames) {
      char name[32];
      std::snprintf(name, sizeof name, "/frame-%03d.ppm", saved++);
      save(image, out_dir + name);
    }
  }
  XShmDetach(display, &segment);
  shmdt(segment.shmaddr);
  XCloseDisplay(display);
  return 0;
}
