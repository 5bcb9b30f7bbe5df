#include "desktop/core/diag.h"

#include <unistd.h>

#include <mutex>
#include <string>

namespace quarvel::desktop {

void diag_line(std::string_view line) {
  // One write per line so lines of different threads never interleave.
  std::string out(line);
  out += '\n';
  static std::mutex m;
  std::lock_guard lock(m);
  for (size_t done = 0; done < out.size();) {
    const ssize_t n = ::write(2, out.data() + done, out.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace quarvel::desktop
