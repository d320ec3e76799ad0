// Upload and download of one large file over loopback: SiteApiClient's
// publishFile / retrieveFile (the engine's way: progress function, pieces of
// 1500 bytes) beside a plain socket copy of the same bytes, against a
// minimal sink/source server in a child process. Each measured run is a
// child process of its own, so its peak resident memory is its own.
//
//   siteapi_transfer_bench [--size MiB] [--dir FOLDER]      (default 256 MiB)

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "siteapi/site_api_client.h"

namespace {

using vxa::UniqueFd;
// Size of every copy buffer and of each block the source file is written in.
constexpr size_t kBlock = 64 * 1024;

// Loops until every byte is sent, since send may take fewer than asked. MSG_NOSIGNAL turns a
// closed peer into a failed return instead of a SIGPIPE that would end the process.
bool sendAll(int fd, const char* p, size_t n) {
  while (n) {
    ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// ---- the server (child process) -----------------------------------------------
std::string readHead(int fd) {
  // Reads one byte at a time so nothing past the blank line ending the header is taken from the
  // socket, leaving the body for the caller. Stops at 8192 bytes or when the peer closes.
  std::string head;
  char c;
  while (head.size() < 8192 && ::recv(fd, &c, 1, 0) == 1) {
    head.push_back(c);
    if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) break;
  }
  return head;
}

// The search is case-sensitive, so only "Content-Length:" is found. 15 is its length, and atoll
// skips the space after it. No such header gives 0, so no body is read.
long long contentLength(const std::string& head) {
  size_t at = head.find("Content-Length:");
  return at == std::string::npos ? 0 : std::atoll(head.c_str() + at + 15);
}

// One HTTP/1.0 answer with its length; the connection closes when runServer drops it after
// serveOne returns.
void answer(int fd, const std::string& body) {
  std::string text = "HTTP/1.0 200 OK\r\nContent-length: " + std::to_string(body.size()) +
                     "\r\n\r\n" + body;
  sendAll(fd, text.data(), text.size());
}

void serveOne(int fd, const std::string& sourcePath) {
  std::string head = readHead(fd);
  long long length = contentLength(head);
  std::string body;
  std::vector<char> buf(kBlock);
  // Only RPC servlet requests keep their body, which tells a publishFile call (answered with a
  // ticket) from any other call (answered with a requestID). Upload and download bodies are
  // counted and dropped.
  const bool keep = head.find("RPCXmlSiteApiServlet") != std::string::npos;
  // Reads exactly length body bytes in 64 KiB pieces; a closed or failed socket ends the request
  // with no answer.
  for (long long got = 0; got < length;) {
    ssize_t r = ::recv(fd, buf.data(), buf.size(), 0);
    if (r <= 0) return;
    if (keep) body.append(buf.data(), static_cast<size_t>(r));
    got += r;
  }
  if (keep) {
    const char* member = body.find("SITEAPI.publishFile") != std::string::npos ? "ticket" : "requestID";
    answer(fd, std::string("<newobject><member><name>") + member +
                   "</name><type>java.lang.String</type><value>T-1</value></member></newobject>");
  } else if (head.find("RetrieveFile") != std::string::npos || head.find("/source") != std::string::npos) {
    // Download requests, the client's RetrieveFile or the plain /source POST, get the source file
    // streamed whole with its size as the length.
    UniqueFd file(::open(sourcePath.c_str(), O_RDONLY));
    long long size = static_cast<long long>(std::filesystem::file_size(sourcePath));
    std::string h = "HTTP/1.0 200 OK\r\nContent-length: " + std::to_string(size) + "\r\n\r\n";
    sendAll(fd, h.data(), h.size());
    ssize_t r;
    while ((r = ::read(file.get(), buf.data(), buf.size())) > 0)
      if (!sendAll(fd, buf.data(), static_cast<size_t>(r))) return;
  } else {
    // Every other request is an upload to the sink, answered with 4711, the fid that clientUpload
    // checks for.
    answer(fd, "4711");  // the upload sink: a new FID
  }
}

// Serves one connection at a time, in order, until main ends it with SIGTERM; a failed accept is
// skipped.
[[noreturn]] void runServer(int listener, const std::string& sourcePath) {
  for (;;) {
    UniqueFd conn(::accept(listener, nullptr, nullptr));
    if (conn) serveOne(conn.get(), sourcePath);
  }
}

// ---- the measured runs (each in a child process) --------------------------------
UniqueFd connectTo(uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On failure the descriptor is closed and an empty one is returned, which callers test with
  // !sock.
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) fd.reset();
  return fd;
}

// Sends the whole file as one POST body, then half-closes and reads until the server closes. The
// time therefore covers the server receiving every byte.
bool plainUpload(uint16_t port, const std::string& path) {
  UniqueFd sock = connectTo(port);
  UniqueFd file(::open(path.c_str(), O_RDONLY));
  long long size = static_cast<long long>(std::filesystem::file_size(path));
  std::string head = "POST /sink HTTP/1.0\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
  if (!sock || !file || !sendAll(sock.get(), head.data(), head.size())) return false;
  std::vector<char> buf(kBlock);
  ssize_t r;
  while ((r = ::read(file.get(), buf.data(), buf.size())) > 0)
    if (!sendAll(sock.get(), buf.data(), static_cast<size_t>(r))) return false;
  ::shutdown(sock.get(), SHUT_WR);
  while (::recv(sock.get(), buf.data(), buf.size(), 0) > 0) {
  }
  return true;
}

bool plainDownload(uint16_t port, const std::string& out) {
  UniqueFd sock = connectTo(port);
  UniqueFd file(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
  std::string head = "POST /source HTTP/1.0\r\nContent-Length: 0\r\n\r\n";
  if (!sock || !file || !sendAll(sock.get(), head.data(), head.size())) return false;
  // The header is consumed first so only body bytes reach the file, and the body ends when the
  // server closes. The fsync adds the time to get the file onto disk to the measurement.
  std::string h = readHead(sock.get());
  std::vector<char> buf(kBlock);
  ssize_t r;
  while ((r = ::recv(sock.get(), buf.data(), buf.size(), 0)) > 0)
    if (::write(file.get(), buf.data(), static_cast<size_t>(r)) != r) return false;
  return ::fsync(file.get()) == 0;
}

bool clientUpload(uint16_t port, const std::string& path) {
  std::string host = "127.0.0.1:" + std::to_string(port);
  vxa::SiteApiClient client(host.c_str(), "Bench", false, 32);
  int last = 0;
  int32_t fid = client.publishFile(path, "big.bin", "", 1, [&](int p) { last = p; }, 1500);
  // 4711 is the sink's answer. Final progress other than 100 is reported, but the run fails only
  // when the fid differs.
  if (fid != 4711 || last != 100) std::fprintf(stderr, "upload: %s\n", client.errorText().c_str());
  return fid == 4711;
}

bool clientDownload(uint16_t port, const std::string& out) {
  std::string host = "127.0.0.1:" + std::to_string(port);
  vxa::SiteApiClient client(host.c_str(), "Bench", false, 32);
  int last = 0;
  bool ok = client.retrieveFile(0, 1, out, [&](int p) { last = p; }, 1500);
  if (!ok) std::fprintf(stderr, "download: %s\n", client.errorText().c_str());
  // Succeeds only when retrieveFile succeeded and progress reached 100; whether the bytes match is
  // checked afterwards by sameFiles.
  return ok && last == 100;
}

// Compares the files in 64 KiB reads. They are equal only when every read pair matches and both
// reach end of file together; an error on both sides gives false.
bool sameFiles(const std::string& a, const std::string& b) {
  UniqueFd fa(::open(a.c_str(), O_RDONLY)), fb(::open(b.c_str(), O_RDONLY));
  std::vector<char> ba(kBlock), bb(kBlock);
  for (;;) {
    ssize_t ra = ::read(fa.get(), ba.data(), ba.size());
    ssize_t rb = ::read(fb.get(), bb.data(), bb.size());
    if (ra != rb) return false;
    if (ra <= 0) return ra == 0;
    if (std::memcmp(ba.data(), bb.data(), static_cast<size_t>(ra)) != 0) return false;
  }
}

struct Measure {
  bool ok;
  double seconds;
  long maxRssKiB;
};

// run executes in a forked child, so the ru_maxrss that wait4 returns is that child's peak
// resident memory in KiB, not the parent's. The child sends its seconds, or -1 on failure, through
// the pipe and exits with 0 or 1.
template <typename F>
Measure inChild(F run) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {false, 0, 0};
  pid_t pid = ::fork();
  if (pid == 0) {
    auto t0 = std::chrono::steady_clock::now();
    bool ok = run();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!ok) s = -1;
    (void)::write(pipeFds[1], &s, sizeof s);
    ::_exit(ok ? 0 : 1);
  }
  ::close(pipeFds[1]);
  // Stays -1 if the child ends before writing, and its exit status then marks the run as failed.
  double seconds = -1;
  (void)::read(pipeFds[0], &seconds, sizeof seconds);
  ::close(pipeFds[0]);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  return {WIFEXITED(status) && WEXITSTATUS(status) == 0, seconds, usage.ru_maxrss};
}

}  // namespace

int main(int argc, char** argv) {
  long long mib = 256;
  std::string dir = std::filesystem::temp_directory_path().string();
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--size") == 0) mib = std::atoll(argv[i + 1]);
    if (std::strcmp(argv[i], "--dir") == 0) dir = argv[i + 1];
  }
  const std::string source = dir + "/vxa-transfer-source.bin";
  const std::string target = dir + "/vxa-transfer-target.bin";
  {
    // Pseudo-random content, so nothing along the way could shortcut zeros.
    UniqueFd f(::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    std::vector<uint64_t> block(kBlock / 8);
    // A xorshift generator with shifts 13, 7 and 17 fills each 64 KiB block. One MiB is 16 blocks,
    // so 256 MiB is written as 4096 blocks.
    uint64_t x = 88172645463325252ull;
    for (long long done = 0; done < mib * (1 << 20); done += kBlock) {
      for (auto& v : block) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        v = x;
      }
      if (::write(f.get(), block.data(), kBlock) != static_cast<ssize_t>(kBlock)) return 1;
    }
    // On disk before anything is measured, so that its write-back does not
    // compete with the downloads' own writes.
    if (::fsync(f.get()) != 0) return 1;
  }

  // Binding loopback with port 0 lets the kernel pick a free port, which getsockname reads back.
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listener.get(), 8) != 0 ||
      ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return 1;
  const uint16_t port = ntohs(a.sin_port);
  pid_t server = ::fork();
  // The server child inherits the listener. The parent closes its own copy so the measured
  // children forked later do not hold it.
  if (server == 0) runServer(listener.get(), source);
  listener.reset();

  std::printf("file size: %lld MiB, loopback, server in a child process\n", mib);
  std::printf("%-42s %10s %10s %14s\n", "run", "seconds", "MiB/s", "peak RSS MiB");
  // MiB/s is mib divided by seconds, so 256 MiB in 2 s gives 128; a failed run has -1 seconds and
  // shows 0. FAILED marks a non-zero exit or, for downloads, a target that differs from the
  // source.
  auto report = [&](const char* name, const Measure& m, bool verified) {
    std::printf("%-42s %10.2f %10.1f %14.1f%s\n", name, m.seconds,
                m.seconds > 0 ? static_cast<double>(mib) / m.seconds : 0.0, m.maxRssKiB / 1024.0,
                m.ok && verified ? "" : "  FAILED");
  };
  report("upload, plain socket copy (baseline)", inChild([&] { return plainUpload(port, source); }),
         true);
  report("upload, SiteApiClient::publishFile",
         inChild([&] { return clientUpload(port, source); }), true);
  // Both downloads write the same target, and each is compared with the source right after its
  // run.
  Measure m = inChild([&] { return plainDownload(port, target); });
  report("download, plain socket copy (baseline)", m, sameFiles(source, target));
  m = inChild([&] { return clientDownload(port, target); });
  report("download, SiteApiClient::retrieveFile", m, sameFiles(source, target));

  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  // Both files are removed only after the server child has been stopped and reaped.
  std::filesystem::remove(source);
  std::filesystem::remove(target);
  return 0;
}
