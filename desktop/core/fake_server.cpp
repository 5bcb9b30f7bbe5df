// A stand-in for quarvel-server in the supervisor's tests. It takes the
// server's command line; what it does comes from the first word of the file
// named by QUARVEL_FAKE_MODE_FILE, read at start:
//   answer  - accept connections and answer every upgrade with 101
//   silent  - accept connections and never answer
//   exit N  - end at once with exit code N
// Each start appends a line to QUARVEL_FAKE_STARTS when that is set: its
// pid, how many descriptors above 2 it inherited, and QUARVEL_DATA_DIR.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  std::string address;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--listen") == 0) address = argv[i + 1];
  const auto colon = address.rfind(':');
  if (colon == std::string::npos) return 2;
  const int port = std::atoi(address.c_str() + colon + 1);

  std::string mode = "answer";
  int code = 0;
  if (const char* f = std::getenv("QUARVEL_FAKE_MODE_FILE")) {
    std::ifstream in(f);
    in >> mode >> code;
  }
  if (const char* f = std::getenv("QUARVEL_FAKE_STARTS")) {
    // Descriptors inherited from the supervisor, besides the standard three.
    int open_fds = 0;
    for (int fd = 3; fd < 1024; ++fd)
      if (fcntl(fd, F_GETFD) != -1) ++open_fds;
    const char* data = std::getenv("QUARVEL_DATA_DIR");
    std::ofstream out(f, std::ios::app);
    out << getpid() << ' ' << open_fds << ' ' << (data ? data : "-") << '\n';
  }
  if (mode == "exit") return code;

  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0) return 3;
  std::vector<int> held;
  for (;;) {
    const int c = accept(fd, nullptr, nullptr);
    if (c < 0) continue;
    if (mode == "silent") {
      held.push_back(c);
      continue;
    }
    char buf[1024];
    (void)!read(c, buf, sizeof buf);
    const char reply[] = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n";
    (void)!write(c, reply, sizeof reply - 1);
    close(c);
  }
}
