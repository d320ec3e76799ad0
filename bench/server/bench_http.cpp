/*
 * Provides the loopback HTTP client helpers the server benchmarks share. Each call opens a fresh
 * IPv4 loopback connection, sends the whole request as text and reads the answer until the server
 * closes the socket. post and get run connectTo, sendAll and readAnswer in that order. The RPC
 * helpers build bean documents with request and memberText, send them through post and pull single
 * values back out with valueOf. logIn has to come first, because createFolder and uploadNew need
 * the session member it returns; callsPerSecond drives any such call from several threads at once.
 */
#include "bench_http.h"

#include <arpa/inet.h>
#include <cryptopp/filters.h>
#include <cryptopp/gzip.h>
#include <cryptopp/oaep.h>
#include <cryptopp/osrng.h>
#include <cryptopp/sha.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "server/servlet_router.h"

namespace vxa::bench {

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A failed socket() already leaves fd at -1, and a failed connect closes the descriptor before
// returning -1, so the caller gets -1 in both cases and owns the descriptor only on success.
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

// Loops because send may take only part of the buffer. With MSG_NOSIGNAL, writing to a peer that
// has closed gives an error return instead of a SIGPIPE, and any return of zero or less gives
// false.
bool sendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The status line and headers are gathered in head until the first \r\n\r\n. Whatever followed
// that blank line in the same read starts the body. total counts every body byte, while body keeps
// only the first keep of them. Example: a 100-byte read whose blank line ends at offset 60 gives
// total 40; with keep 1 << 20, body holds those 40 bytes. The status line and headers are never
// parsed.
std::size_t readAnswer(int fd, std::string& body, std::size_t keep) {
  std::string head;
  std::vector<char> buffer(1 << 16);
  std::size_t total = 0;
  bool inBody = false;
  for (;;) {
    ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    // A return of zero means the server closed the connection, which is how an HTTP/1.0 answer
    // ends here; an error ends the read the same way.
    if (n <= 0) break;
    if (!inBody) {
      head.append(buffer.data(), static_cast<std::size_t>(n));
      std::size_t end = head.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      inBody = true;
      body = head.substr(end + 4, keep);
      total = head.size() - end - 4;
      continue;
    }
    total += static_cast<std::size_t>(n);
    // Later reads still add to total, but once body holds keep bytes it stops growing, so a keep
    // of 0 counts a download without storing it.
    if (body.size() < keep) {
      body.append(buffer.data(), std::min(keep - body.size(), static_cast<std::size_t>(n)));
    }
  }
  return total;
}

// Content-Length covers the in-memory body plus the file's size, so the server reads both as one
// body. The file follows the head in 1 MiB chunks and is never held whole in memory. A failed
// connection gives an empty string; otherwise received, when given, gets the total body size.
std::string post(int port, const std::string& path, const std::string& body,
                 const std::string& filePath, std::size_t* received, std::size_t keep) {
  int fd = connectTo(port);
  if (fd < 0) return {};
  std::size_t fileSize = filePath.empty() ? 0 : std::filesystem::file_size(filePath);
  std::string head = "POST " + path + " HTTP/1.0\r\nContent-Length: " +
                     std::to_string(body.size() + fileSize) +
                     "\r\nFrom: bench\r\nUser-Agent: VXA/4.1 Tarvo_POSIX_C++_SDK/4.1\r\n\r\n" + body;
  bool ok = sendAll(fd, head.data(), head.size());
  if (ok && !filePath.empty()) {
    int in = ::open(filePath.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> chunk(1 << 20);
    // The loop ends at end of file or at the first failed send.
    for (ssize_t n; ok && (n = ::read(in, chunk.data(), chunk.size())) > 0;) {
      ok = sendAll(fd, chunk.data(), static_cast<std::size_t>(n));
    }
    ::close(in);
  }
  std::string answer;
  std::size_t got = readAnswer(fd, answer, keep);
  if (received) *received = got;
  ::close(fd);
  return answer;
}

// Uses keep 0, so the returned string is empty and only the body byte count reaches the caller,
// through received, which is written without a null check.
std::string get(int port, const std::string& path, std::size_t* received) {
  int fd = connectTo(port);
  std::string head = "GET " + path + " HTTP/1.0\r\n\r\n", body;
  sendAll(fd, head.data(), head.size());
  *received = readAnswer(fd, body, 0);
  ::close(fd);
  return body;
}

// The name, type and value are inserted exactly as given, with no escaping, at the indentation
// request uses for the members of its inner bean.
std::string memberText(const std::string& n, const std::string& t, const std::string& v) {
  return "          <member>\n            <name>" + n + "</name>\n            <type>" + t +
         "</type>\n            <value>" + v + "</value>\n          </member>\n";
}

// Every request carries generatedPassword and a siteName of "b" ahead of the given members, and
// its rpcMethodName is SITEAPI. followed by method.
std::string request(const std::string& method, const std::string& bean, const std::string& members,
                    const std::string& password) {
  return "<newobject>\n  <bean name=\"rpcservlet.RPCMethodObject\">\n    <member>\n      <name>arguments</name>\n"
         "      <vector>\n        <bean name=\"viruraved.xmlsiteapi2.remoteobjects." + bean + "\">\n          " +
         memberText("generatedPassword", "java.lang.String", password) +
         memberText("siteName", "java.lang.String", "b") +
         members + "        </bean>\n      </vector>\n    </member>\n    <member>\n      <name>rpcMethodName</name>\n"
         "      <type>java.lang.String</type>\n      <value>SITEAPI." + method + "</value>\n    </member>\n  </bean>\n"
         "</newobject>\n";
}

// Takes the first <name>member</name>, then the text from the next <value> up to the following
// '<'. Example: for <name>fid</name><type>java.lang.Integer</type><value>42</value> it returns 42.
// A member that is never named gives an empty string.
std::string valueOf(const std::string& answer, const std::string& member) {
  std::size_t at = answer.find("<name>" + member + "</name>");
  if (at == std::string::npos) return {};
  at = answer.find("<value>", at) + 7;
  return answer.substr(at, answer.find('<', at) - at);
}

// 22 bytes is the largest OAEP-SHA1 plaintext for a 64-byte modulus (64 - 2*20 - 2). So the gzip
// output is cut into 22-byte pieces, and each piece becomes one 64-byte block; the last piece may
// be shorter. Example: 50 gzip bytes give pieces of 22, 22 and 6, and 192 bytes of output.
std::string encrypt(const std::string& text, const CryptoPP::RSA::PublicKey& key) {
  std::string gz;
  CryptoPP::StringSource(text, true, new CryptoPP::Gzip(new CryptoPP::StringSink(gz), 9));
  CryptoPP::RSAES_OAEP_SHA_Encryptor enc(key);
  CryptoPP::AutoSeededRandomPool rng;
  std::string out;
  for (std::size_t at = 0; at < gz.size(); at += 22) {
    CryptoPP::byte block[64];
    enc.Encrypt(rng, reinterpret_cast<const CryptoPP::byte*>(gz.data() + at),
                std::min<std::size_t>(22, gz.size() - at), block);
    out.append(reinterpret_cast<char*>(block), 64);
  }
  return out;
}

// Keeps the returned sessionid as a ready-made member for later requests, then asks getChildNodes
// of FID 0 and takes the first fid in the answer as top. If no fid comes back, top stays empty,
// which callers test to detect a failed login.
BenchSession logIn(int port, const std::string& login, const std::string& password) {
  BenchSession s;
  const std::string answer =
      post(port, kRpcServletPath,
           request("loginUser", "LoginUserRequestObject",
                   memberText("userLoginid", "java.lang.String", login) +
                       memberText("userPassword", "java.lang.String", password)));
  s.member = memberText("sessionid", "java.lang.String", valueOf(answer, "sessionid"));
  s.top = valueOf(post(port, kRpcServletPath,
                       request("getChildNodes", "GetChildNodesRequestObject",
                               s.member + memberText("fid", "java.lang.Integer", "0"))),
                  "fid");
  return s;
}

// The description is sent empty, and the result is empty when the answer carries no fid.
std::string createFolder(int port, const BenchSession& s, const std::string& parent,
                         const std::string& name) {
  return valueOf(post(port, kRpcServletPath,
                      request("createFolder", "CreateFolderRequestObject",
                              s.member + memberText("folderName", "java.lang.String", name) +
                                  memberText("description", "java.lang.String", "") +
                                  memberText("parentFid", "java.lang.Integer", parent))),
                 "fid");
}

// The upload sends the ticket directly followed by the bytes as one body. Without a ticket, no
// upload is made and the result is empty.
std::string uploadNew(int port, const BenchSession& s, const std::string& parent,
                      const std::string& name, const std::string& bytes) {
  const std::string ticket =
      valueOf(post(port, kRpcServletPath,
                   request("publishFile", "PublishFileRequestObject",
                           s.member + memberText("teamroomFileName", "java.lang.String", name) +
                               memberText("parentFid", "java.lang.Integer", parent) +
                               memberText("versionPublish", "java.lang.Boolean", "false"))),
              "ticket");
  if (ticket.empty()) return {};
  return post(port, kUploadServletPath, ticket + bytes);
}

// Timing runs from before the first thread starts until the last one joins. Failed calls still
// count in the rate. Example: 4 clients making 1000 calls each in 2 s give 2000 calls/s.
double callsPerSecond(int clients, int calls, const std::function<bool(int client, int call)>& one) {
  std::atomic<int> failures{0};
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      // failures is atomic because every thread adds to it.
      for (int i = 0; i < calls; ++i) failures += one(c, i) ? 0 : 1;
    });
  }
  for (auto& t : threads) t.join();
  const double rate = clients * calls / secondsSince(start);
  if (failures) std::printf("  (%d calls failed)\n", failures.load());
  return rate;
}

}  // namespace vxa::bench
