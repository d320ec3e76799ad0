// Measures vxa-server in one process: small RPC calls per second with
// several concurrent clients, and upload / download throughput of one large
// file, each beside a baseline served by cpp-httplib with a thread pool of
// the same size (a fixed answer of the same size, a static file, a plain
// streamed upload) and beside reading the file from the page cache. Clients speak over loopback
// sockets the way the engine's transport does: one request per connection.

#include <arpa/inet.h>
#include <cryptopp/filters.h>
#include <cryptopp/gzip.h>
#include <cryptopp/oaep.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "server/http_listener.h"
#include "server/site_service.h"
#include "server/site_storage.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int connectTo(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool sendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads the answer until the server closes; keeps at most keep body bytes.
size_t readAnswer(int fd, std::string& body, size_t keep) {
  std::string head;
  char buffer[1 << 16];
  size_t total = 0;
  bool inBody = false;
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    if (!inBody) {
      head.append(buffer, static_cast<size_t>(n));
      size_t end = head.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      inBody = true;
      body = head.substr(end + 4, keep);
      total = head.size() - end - 4;
      continue;
    }
    total += static_cast<size_t>(n);
    if (body.size() < keep) body.append(buffer, std::min(keep - body.size(), static_cast<size_t>(n)));
  }
  return total;
}

// POST of head + body (body streamed from a file when path is given).
std::string post(int port, const std::string& path, const std::string& body,
                 const std::string& filePath = "", size_t* received = nullptr, size_t keep = 1 << 20) {
  int fd = connectTo(port);
  if (fd < 0) return {};
  size_t fileSize = filePath.empty() ? 0 : std::filesystem::file_size(filePath);
  std::string head = "POST " + path + " HTTP/1.0\r\nContent-Length: " +
                     std::to_string(body.size() + fileSize) +
                     "\r\nFrom: bench\r\nUser-Agent: VXA/4.1 Tarvo_POSIX_C++_SDK/4.1\r\n\r\n" + body;
  bool ok = sendAll(fd, head.data(), head.size());
  if (ok && !filePath.empty()) {
    int in = ::open(filePath.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> chunk(1 << 20);
    for (ssize_t n; ok && (n = ::read(in, chunk.data(), chunk.size())) > 0;) ok = sendAll(fd, chunk.data(), n);
    ::close(in);
  }
  std::string answer;
  size_t got = readAnswer(fd, answer, keep);
  if (received) *received = got;
  ::close(fd);
  return answer;
}

std::string get(int port, const std::string& path, size_t* received) {
  int fd = connectTo(port);
  std::string head = "GET " + path + " HTTP/1.0\r\n\r\n", body;
  sendAll(fd, head.data(), head.size());
  *received = readAnswer(fd, body, 0);
  ::close(fd);
  return body;
}

std::string memberText(const std::string& n, const std::string& t, const std::string& v) {
  return "          <member>\n            <name>" + n + "</name>\n            <type>" + t +
         "</type>\n            <value>" + v + "</value>\n          </member>\n";
}

std::string request(const std::string& method, const std::string& bean, const std::string& members,
                    const std::string& password = "benchpassword") {
  return "<newobject>\n  <bean name=\"rpcservlet.RPCMethodObject\">\n    <member>\n      <name>arguments</name>\n"
         "      <vector>\n        <bean name=\"viruraved.xmlsiteapi2.remoteobjects." + bean + "\">\n          " +
         memberText("generatedPassword", "java.lang.String", password) +
         memberText("siteName", "java.lang.String", "b") +
         members + "        </bean>\n      </vector>\n    </member>\n    <member>\n      <name>rpcMethodName</name>\n"
         "      <type>java.lang.String</type>\n      <value>SITEAPI." + method + "</value>\n    </member>\n  </bean>\n"
         "</newobject>\n";
}

std::string valueOf(const std::string& answer, const std::string& member) {
  size_t at = answer.find("<name>" + member + "</name>");
  if (at == std::string::npos) return {};
  at = answer.find("<value>", at) + 7;
  return answer.substr(at, answer.find('<', at) - at);
}

// The engine's encryption of a request: gzip, then 22-byte pieces into
// 64-byte RSA-OAEP-SHA1 blocks.
std::string encrypt(const std::string& text, const CryptoPP::RSA::PublicKey& key) {
  std::string gz;
  CryptoPP::StringSource(text, true, new CryptoPP::Gzip(new CryptoPP::StringSink(gz), 9));
  CryptoPP::RSAES_OAEP_SHA_Encryptor enc(key);
  CryptoPP::AutoSeededRandomPool rng;
  std::string out;
  for (size_t at = 0; at < gz.size(); at += 22) {
    CryptoPP::byte block[64];
    enc.Encrypt(rng, reinterpret_cast<const CryptoPP::byte*>(gz.data() + at), std::min<size_t>(22, gz.size() - at),
                block);
    out.append(reinterpret_cast<char*>(block), 64);
  }
  return out;
}

double callsPerSecond(int clients, int calls, const std::function<bool()>& one) {
  std::atomic<int> failures{0};
  auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&] {
      for (int i = 0; i < calls; ++i) failures += one() ? 0 : 1;
    });
  }
  for (auto& t : threads) t.join();
  double rate = clients * calls / secondsSince(start);
  if (failures) std::printf("  (%d calls failed)\n", failures.load());
  return rate;
}

}  // namespace

int main(int argc, char** argv) {
  int clients = 4, calls = 1000;
  long fileMiB = 64;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--clients") clients = std::atoi(argv[i + 1]);
    if (a == "--calls") calls = std::atoi(argv[i + 1]);
    if (a == "--file-mib") fileMiB = std::atol(argv[i + 1]);
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/vxa-server-bench-XXXXXX";
  if (!::mkdtemp(dir.data())) return 1;
  std::filesystem::create_directories(dir + "/static");

  vxa::ServerConfig config;
  config.maxUploadBytes = static_cast<uint64_t>(fileMiB + 1) << 20;
  vxa::SiteStorage storage(config);
  std::string err;
  vxa::AccountChange change;
  change.password = "pw";
  change.quota = int64_t{1} << 50;
  bool created = false;
  if (!storage.open(dir + "/data", err) ||
      !storage.accounts().addOrUpdate("bench", change, vxa::systemClock(), created, err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  vxa::SiteService service(storage, config);
  vxa::HttpListener listener(service);
  if (!listener.bind("127.0.0.1", 0, err)) return 1;
  std::thread serving([&] { listener.run(); });
  const int port = listener.port();
  const std::string rpcPath = vxa::kRpcServletPath;

  std::string login = post(port, rpcPath,
                           request("loginUser", "LoginUserRequestObject",
                                   memberText("userLoginid", "java.lang.String", "bench") +
                                       memberText("userPassword", "java.lang.String", "pw")));
  const std::string session = memberText("sessionid", "java.lang.String", valueOf(login, "sessionid"));
  std::string top = valueOf(post(port, rpcPath,
                                 request("getChildNodes", "GetChildNodesRequestObject",
                                         session + memberText("fid", "java.lang.Integer", "0"))),
                            "fid");
  const std::string getNode =
      request("getNode", "GetNodeRequestObject", session + memberText("fid", "java.lang.Integer", top));
  const std::string nodeAnswer = post(port, rpcPath, getNode);

  // Baseline server: cpp-httplib, as many threads, no site logic.
  httplib::Server base;
  base.new_task_queue = [&config] { return new httplib::ThreadPool(config.workerThreads); };
  base.set_keep_alive_max_count(1);
  base.set_tcp_nodelay(true);
  base.set_payload_max_length(config.maxUploadBytes + 4096);
  base.Post("/fixed", [&nodeAnswer](const httplib::Request&, httplib::Response& res) {
    res.set_content(nodeAnswer, "text/xml");
  });
  base.Post("/upload", [&dir](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& reader) {
    int fd = ::open((dir + "/static/uploaded").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    reader([fd](const char* d, size_t n) { return ::write(fd, d, n) == static_cast<ssize_t>(n); });
    ::fsync(fd);
    ::close(fd);
    res.set_content("1", "text/plain");
  });
  base.set_mount_point("/files", dir + "/static");
  int basePort = base.bind_to_any_port("127.0.0.1");
  std::thread baseServing([&] { base.listen_after_bind(); });

  std::printf("RPC: %d clients x %d calls, one connection per call (answer %zu bytes)\n", clients, calls,
              nodeAnswer.size());
  double fixed = callsPerSecond(clients, calls, [&] { return post(basePort, "/fixed", getNode).size() > 100; });
  const std::string keyRequest =
      "<newobject><bean name=\"rpcservlet.RPCMethodObject\"><member><name>rpcMethodName</name>"
      "<type>java.lang.String</type>\t\t\t<value>SERVERKEY.getCPublicKey</value></member></bean></newobject>";
  double keyRate = callsPerSecond(clients, calls, [&] { return post(port, vxa::kKeyServletPath, keyRequest).size() > 100; });
  double plain = callsPerSecond(clients, calls, [&] { return valueOf(post(port, rpcPath, getNode), "message").empty(); });
  CryptoPP::RSA::PublicKey key;
  key.Initialize(storage.key().key().GetModulus(), storage.key().key().GetPublicExponent());
  const std::string encrypted = encrypt(getNode, key);
  double enc = callsPerSecond(clients, calls / 4 + 1, [&] { return post(port, rpcPath, encrypted).size() > 100; });
  std::printf("  baseline: fixed answer, cpp-httplib    %10.0f calls/s\n", fixed);
  std::printf("  vxa-server key servlet (no database)  %10.0f calls/s\n", keyRate);
  std::printf("  vxa-server getNode, plain             %10.0f calls/s\n", plain);
  std::printf("  vxa-server getNode, encrypted (%zu B)  %10.0f calls/s\n", encrypted.size(), enc);

  // Large file.
  const std::string big = dir + "/static/big.bin";
  {
    std::vector<char> chunk(1 << 20);
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((i * 2654435761u) >> 13);
    FILE* f = std::fopen(big.c_str(), "wb");
    for (long m = 0; m < fileMiB; ++m) std::fwrite(chunk.data(), 1, chunk.size(), f);
    std::fclose(f);
  }
  const double mib = static_cast<double>(fileMiB);
  std::printf("File of %ld MiB\n", fileMiB);
  auto start = Clock::now();
  {
    int fd = ::open(big.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> chunk(1 << 20);
    while (::read(fd, chunk.data(), chunk.size()) > 0) {
    }
    ::close(fd);
  }
  std::printf("  baseline: read file from page cache   %10.1f MiB/s\n", mib / secondsSince(start));

  start = Clock::now();
  post(basePort, "/upload", "", big);
  std::printf("  baseline: upload, cpp-httplib, fsync  %10.1f MiB/s\n", mib / secondsSince(start));
  std::string ticket = valueOf(post(port, rpcPath,
                                    request("publishFile", "PublishFileRequestObject",
                                            session + memberText("teamroomFileName", "java.lang.String", "big.bin") +
                                                memberText("parentFid", "java.lang.Integer", top) +
                                                memberText("versionPublish", "java.lang.Boolean", "false"))),
                               "ticket");
  start = Clock::now();
  std::string fid = post(port, vxa::kUploadServletPath, ticket, big);
  std::printf("  vxa-server upload (publishFile)       %10.1f MiB/s  (answer %s)\n", mib / secondsSince(start),
              fid.c_str());

  size_t received = 0;
  start = Clock::now();
  get(basePort, "/files/big.bin", &received);
  std::printf("  baseline: static file, cpp-httplib    %10.1f MiB/s  (%zu bytes)\n", mib / secondsSince(start), received);
  std::string id = valueOf(post(port, rpcPath,
                                request("retrieveFile", "RetrieveFileRequestObject",
                                        session + memberText("version", "java.lang.Integer", "0") +
                                            memberText("fid", "java.lang.Integer", fid))),
                           "requestID");
  start = Clock::now();
  post(port, vxa::kDownloadServletPath, id, "", &received, 0);
  std::printf("  vxa-server download (retrieveFile)    %10.1f MiB/s  (%zu bytes)\n", mib / secondsSince(start),
              received);

  base.stop();
  baseServing.join();
  listener.stop();
  serving.join();
  std::filesystem::remove_all(dir);
  return 0;
}
