#pragma once
// Loopback clients for the vxa-server benchmarks. They speak as the engine's
// transport does: one POST per connection, the answer read until the server
// closes. Request documents are written in the bean form the engine sends.

#include <cryptopp/rsa.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace vxa::bench {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start);

// A connected loopback socket, or -1.
int connectTo(int port);
bool sendAll(int fd, const char* data, std::size_t size);
// Reads an answer until the server closes; keeps at most keep body bytes in
// body and gives the number of body bytes that arrived.
std::size_t readAnswer(int fd, std::string& body, std::size_t keep);

// POST of head + body (the body then streamed from a file when filePath is
// given); the answer body, at most keep bytes of it.
std::string post(int port, const std::string& path, const std::string& body,
                 const std::string& filePath = "", std::size_t* received = nullptr,
                 std::size_t keep = 1 << 20);
std::string get(int port, const std::string& path, std::size_t* received);

// One member of a request bean.
std::string memberText(const std::string& name, const std::string& type, const std::string& value);
// A request document of method with its request bean holding members.
std::string request(const std::string& method, const std::string& bean, const std::string& members,
                    const std::string& password = "benchpassword");
// The text of the first value of the member named member ("" when absent).
std::string valueOf(const std::string& answer, const std::string& member);

// The engine's encryption of a request: gzip, then 22-byte pieces into
// 64-byte RSA-OAEP-SHA1 blocks.
std::string encrypt(const std::string& text, const CryptoPP::RSA::PublicKey& key);

// A logged-in session of the bench account.
struct BenchSession {
  std::string member;  // the "sessionid" member for requests
  std::string top;     // the account's top-level folder
};
BenchSession logIn(int port, const std::string& login, const std::string& password);
// createFolder; the new folder's FID as text.
std::string createFolder(int port, const BenchSession& s, const std::string& parent,
                         const std::string& name);
// publishFile for a new file, then its upload from bytes; the upload answer.
std::string uploadNew(int port, const BenchSession& s, const std::string& parent,
                      const std::string& name, const std::string& bytes);

// Runs one() calls times on each of clients threads; calls per second.
// Failed calls (one() false) are counted and printed.
double callsPerSecond(int clients, int calls, const std::function<bool(int client, int call)>& one);

}  // namespace vxa::bench
