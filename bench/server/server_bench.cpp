// Measures vxa-server in one process: small RPC calls per second with
// several concurrent clients, and upload / download throughput of one large
// file, each beside a baseline served by cpp-httplib with a thread pool of
// the same size (a fixed answer of the same size, a static file, a plain
// streamed upload) and beside reading the file from the page cache. Clients speak over loopback
// sockets the way the engine's transport does: one request per connection.

#include <fcntl.h>
#include <httplib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_http.h"
#include "bench_server.h"


using namespace vxa::bench;

int main(int argc, char** argv) {
  int clients = 4, calls = 1000;
  long fileMiB = 64;
  // Options are read in pairs, so a flag with no value after it is ignored, as are unknown flags.
  // The defaults are 4 clients, 1000 calls and a 64 MiB file.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--clients") clients = std::atoi(argv[i + 1]);
    if (a == "--calls") calls = std::atoi(argv[i + 1]);
    if (a == "--file-mib") fileMiB = std::atol(argv[i + 1]);
  }
  const std::string dir = freshBenchFolder("server-bench");
  if (dir.empty()) return 1;
  std::filesystem::create_directories(dir + "/static");

  vxa::ServerConfig config;
  // One MiB above the file size, so the server accepts the large upload. Example: 64 MiB gives a
  // limit of 65 << 20 bytes.
  config.maxUploadBytes = static_cast<uint64_t>(fileMiB + 1) << 20;
  BenchServer server(dir, config);
  if (!server.start()) return 1;
  vxa::SiteStorage& storage = server.storage();
  const int port = server.port();
  const std::string rpcPath = vxa::kRpcServletPath;

  const BenchSession bench = logIn(port, "bench", "pw");
  const std::string& session = bench.member;
  const std::string& top = bench.top;
  const std::string getNode =
      request("getNode", "GetNodeRequestObject", session + memberText("fid", "java.lang.Integer", top));
  // This getNode answer becomes the fixed answer the baseline serves, so both servers send the
  // same number of bytes per call.
  const std::string nodeAnswer = post(port, rpcPath, getNode);

  // Baseline server: cpp-httplib, as many threads, no site logic.
  httplib::Server base;
  // The baseline gets as many pool threads as the server has workers, and a keep-alive count of 1
  // closes every connection after one request, as the clients expect.
  base.new_task_queue = [&config] { return new httplib::ThreadPool(config.workerThreads); };
  base.set_keep_alive_max_count(1);
  base.set_tcp_nodelay(true);
  base.set_payload_max_length(config.maxUploadBytes + 4096);
  base.Post("/fixed", [&nodeAnswer](const httplib::Request&, httplib::Response& res) {
    res.set_content(nodeAnswer, "text/xml");
  });
  // The body goes straight from the content reader to a file, which is fsynced before the answer,
  // so the baseline figure includes the flush to disk.
  base.Post("/upload", [&dir](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& reader) {
    int fd = ::open((dir + "/static/uploaded").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    reader([fd](const char* d, size_t n) { return ::write(fd, d, n) == static_cast<ssize_t>(n); });
    ::fsync(fd);
    ::close(fd);
    res.set_content("1", "text/plain");
  });
  base.set_mount_point("/files", dir + "/static");
  // listen_after_bind blocks, so the baseline serves from its own thread until base.stop().
  int basePort = base.bind_to_any_port("127.0.0.1");
  std::thread baseServing([&] { base.listen_after_bind(); });

  std::printf("RPC: %d clients x %d calls, one connection per call (answer %zu bytes)\n", clients, calls,
              nodeAnswer.size());
  // A call counts as good only when its answer is longer than 100 bytes; a plain getNode counts as
  // good when its answer has no message member.
  double fixed = callsPerSecond(clients, calls, [&](int, int) { return post(basePort, "/fixed", getNode).size() > 100; });
  // The key servlet request holds only rpcMethodName and is sent in plain text.
  const std::string keyRequest =
      "<newobject><bean name=\"rpcservlet.RPCMethodObject\"><member><name>rpcMethodName</name>"
      "<type>java.lang.String</type>\t\t\t<value>SERVERKEY.getCPublicKey</value></member></bean></newobject>";
  double keyRate = callsPerSecond(clients, calls, [&](int, int) { return post(port, vxa::kKeyServletPath, keyRequest).size() > 100; });
  double plain = callsPerSecond(clients, calls, [&](int, int) { return valueOf(post(port, rpcPath, getNode), "message").empty(); });
  CryptoPP::RSA::PublicKey key;
  // The public key is rebuilt from the modulus and exponent of the storage's key, so encrypt can
  // build the request as the engine sends it.
  key.Initialize(storage.key().key().GetModulus(), storage.key().key().GetPublicExponent());
  const std::string encrypted = encrypt(getNode, key);
  // Each client makes only a quarter of calls plus one encrypted calls; the plus one keeps at
  // least one call per client when calls is below 4.
  double enc = callsPerSecond(clients, calls / 4 + 1, [&](int, int) { return post(port, rpcPath, encrypted).size() > 100; });
  std::printf("  baseline: fixed answer, cpp-httplib    %10.0f calls/s\n", fixed);
  std::printf("  vxa-server key servlet (no database)  %10.0f calls/s\n", keyRate);
  std::printf("  vxa-server getNode, plain             %10.0f calls/s\n", plain);
  std::printf("  vxa-server getNode, encrypted (%zu B)  %10.0f calls/s\n", encrypted.size(), enc);

  // Large file.
  const std::string big = dir + "/static/big.bin";
  {
    std::vector<char> chunk(1 << 20);
    // Fills a 1 MiB chunk with computed bytes rather than zeros, then writes it fileMiB times.
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((i * 2654435761u) >> 13);
    FILE* f = std::fopen(big.c_str(), "wb");
    for (long m = 0; m < fileMiB; ++m) std::fwrite(chunk.data(), 1, chunk.size(), f);
    std::fclose(f);
  }
  const double mib = static_cast<double>(fileMiB);
  std::printf("File of %ld MiB\n", fileMiB);
  // Reads the file just written and keeps nothing. This gives the page-cache figure that the
  // upload and download rates are set beside.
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
  // The baseline upload streams the whole file with an empty in-memory body.
  post(basePort, "/upload", "", big);
  std::printf("  baseline: upload, cpp-httplib, fsync  %10.1f MiB/s\n", mib / secondsSince(start));
  std::string ticket = valueOf(post(port, rpcPath,
                                    request("publishFile", "PublishFileRequestObject",
                                            session + memberText("teamroomFileName", "java.lang.String", "big.bin") +
                                                memberText("parentFid", "java.lang.Integer", top) +
                                                memberText("versionPublish", "java.lang.Boolean", "false"))),
                               "ticket");
  // Only the upload is timed: the publishFile call that gave the ticket comes before the clock
  // starts. The upload sends the ticket followed by the file.
  start = Clock::now();
  // The upload answer is printed and then used as the FID for retrieveFile.
  std::string fid = post(port, vxa::kUploadServletPath, ticket, big);
  std::printf("  vxa-server upload (publishFile)       %10.1f MiB/s  (answer %s)\n", mib / secondsSince(start),
              fid.c_str());

  size_t received = 0;
  start = Clock::now();
  get(basePort, "/files/big.bin", &received);
  std::printf("  baseline: static file, cpp-httplib    %10.1f MiB/s  (%zu bytes)\n", mib / secondsSince(start), received);
  // retrieveFile of version 0 of the uploaded file gives a requestID, which the download post
  // sends as its whole body.
  std::string id = valueOf(post(port, rpcPath,
                                request("retrieveFile", "RetrieveFileRequestObject",
                                        session + memberText("version", "java.lang.Integer", "0") +
                                            memberText("fid", "java.lang.Integer", fid))),
                           "requestID");
  start = Clock::now();
  // keep 0 counts the downloaded bytes without holding them, so received shows how much arrived.
  post(port, vxa::kDownloadServletPath, id, "", &received, 0);
  std::printf("  vxa-server download (retrieveFile)    %10.1f MiB/s  (%zu bytes)\n", mib / secondsSince(start),
              received);

  // stop makes listen_after_bind return so its thread can be joined; the BenchServer destructor
  // then stops the server and removes dir.
  base.stop();
  baseServing.join();
  return 0;
}
