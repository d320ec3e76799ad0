// The Logon dialog against servers on loopback: a scripted one that answers
// every call with a chosen exception message (and records the requests), and
// the real vxa-server when it is built.

#include <arpa/inet.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QLineEdit>
#include <QPushButton>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/unique_fd.h"
#include "qt_test_fixture.h"
#include "ui/qt/logon_dialog.h"


namespace vxa {
namespace {

using test::waitUntil;

// An HTTP/1.0 server on a free loopback port that answers every request with
// a bean document carrying `message` as the server exception.
class ScriptedSiteServer {
 public:
  explicit ScriptedSiteServer(std::string message) : message_(std::move(message)) {
    // The listener accepts on IPv4 only, and is bound below to the loopback address.
    listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    // Binding port 0 lets the system choose a free port, which getsockname then reads back into
    // addr.
    socklen_t len = sizeof addr;
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_.get(), 8) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("cannot listen on loopback");
    }
    port_ = ntohs(addr.sin_port);
    // The serving thread starts only after port_ is set, so address() is valid as soon as the
    // constructor returns.
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedSiteServer() {
    // stopping_ is set first, and shutting the listener down then makes the blocked accept4 fail.
    // serve returns, so join does not wait forever.
    stopping_ = true;
    ::shutdown(listener_.get(), SHUT_RDWR);
    thread_.join();
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  // Each connection carries one request: it is read, recorded and answered with the scripted
  // exception document, and the loop goes back to accept.
  void serve() {
    while (!stopping_) {
      UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      // A failed accept, as after the shutdown in the destructor, ends the loop.
      if (!client) return;
      std::string request = readRequest(client.get());
      {
        // The lock is needed because requests() copies the list from the test thread.
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      const std::string body =
          "<newobject>\n  <bean name=\"viruraved.xmlsiteapi2.remoteobjects.ExceptionObject\">\n"
          "    <member>\n      <name>message</name>\n      <type>java.lang.String</type>\n"
          "      <value>" + message_ + "</value>\n    </member>\n  </bean>\n</newobject>\n";
      // The exact Content-length tells the client where the body ends.
      const std::string answer =
          "HTTP/1.0 200 OK\r\nContent-length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
      (void)::send(client.get(), answer.data(), answer.size(), MSG_NOSIGNAL);
    }
  }
  // Reading stops once the headers and Content-Length bytes of body have arrived, or when the peer
  // closes or fails. Without that header the length stays 0, so reading stops once the blank line
  // is in.
  static std::string readRequest(int fd) {
    std::string data;
    char buffer[4096];
    size_t bodyStart = std::string::npos;
    size_t length = 0;
    for (;;) {
      // Worked: if the blank line starts at 200, bodyStart is 204, and with a length of 50 reading
      // stops once data holds 254 bytes.
      if (bodyStart != std::string::npos && data.size() >= bodyStart + length) break;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      data.append(buffer, static_cast<size_t>(n));
      if (bodyStart == std::string::npos) {
        const size_t end = data.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        bodyStart = end + 4;
        const size_t header = data.find("Content-Length: ");
        // 16 is the length of "Content-Length: ", and stoul reads the digits up to the following
        // \r. Only a header found before the blank line counts.
        if (header != std::string::npos && header < end) length = std::stoul(data.substr(header + 16));
      }
    }
    return data;
  }

  std::string message_;
  UniqueFd listener_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

class LogonServerTest : public test::QtUiTest {
 protected:
  void SetUp() override {
    QtUiTest::SetUp();
    services_.makeLogonClient = nullptr;  // the real site API client
    // The settings give a site name, no encryption and a caption for the error box.
    settings().writeText("SiteName", "nimbrel");
    settings().writeFlag("Encryption", false);
    settings().writeText("Title", "Nimbrel Title");
  }
  // Presses Login with the password and reports whether the dialog stayed open.
  bool loginStaysOpen(LogonDialog& dialog, const QString& password) {
    dialog.passwordEdit()->setText(password);
    dialog.loginButton()->click();
    return dialog.isVisible();
  }
};

TEST_F(LogonServerTest, ACapitalisedInvalidPasswordAnswerKeepsTheDialogOpen) {
  ScriptedSiteServer server("INVALID PASSWORD");
  settings().writeText("URL", server.address());
  settings().writeText("MachineID", "M-5");
  LogonDialog dialog({"alice", "", ""}, services_);
  dialog.show();
  EXPECT_TRUE(loginStaysOpen(dialog, "wrong"));
  ASSERT_EQ(prompts_.calls.size(), 1u);
  EXPECT_EQ(prompts_.calls[0].text, "INVALID PASSWORD");
  EXPECT_EQ(prompts_.calls[0].caption, "Nimbrel Title");
  // The request must name the login method and carry the login ID and the stored machine ID.
  const std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find("SITEAPI.loginUser"), std::string::npos);
  EXPECT_NE(requests[0].find("<value>alice</value>"), std::string::npos);
  EXPECT_NE(requests[0].find("<name>machineid</name>"), std::string::npos);
  EXPECT_NE(requests[0].find("<value>M-5</value>"), std::string::npos);
}

TEST_F(LogonServerTest, AnotherServerErrorClosesTheDialog) {
  ScriptedSiteServer server("Account suspended");
  settings().writeText("URL", server.address());
  LogonDialog dialog({"alice", "", ""}, services_);
  dialog.show();
  EXPECT_FALSE(loginStaysOpen(dialog, "pw"));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(prompts_.calls.empty());
}

TEST_F(LogonServerTest, AnUnreachableServerClosesTheDialog) {
  // A port that was free a moment ago: nobody listens there.
  int port = 0;
  {
    ScriptedSiteServer probe("x");
    port = std::stoi(probe.address().substr(10));
  }
  settings().writeText("URL", "127.0.0.1:" + std::to_string(port));
  LogonDialog dialog({"alice", "", ""}, services_);
  dialog.show();
  // Connecting fails, which closes the dialog as accepted with no box, and the typed password is
  // still returned.
  EXPECT_FALSE(loginStaysOpen(dialog, "pw"));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(prompts_.calls.empty());
  EXPECT_EQ(dialog.logonResult().password, "pw");
}

// A real vxa-server with one account, on a free loopback port.
class RealServer {
 public:
  RealServer() {
    const std::string data = dir_.file("data");
    // The account is created in a fresh data folder before the server is started on it.
    const std::string add = std::string(VXA_SERVER_PATH) + " account-add --data '" + data + "' alice s3cret";
    if (std::system(add.c_str()) != 0) throw std::runtime_error("account-add failed");
    const std::string log = dir_.file("server.out");
    // Port 0 lets the server pick a free port. The trailing & runs it in the background, and echo
    // $! prints its process ID, the only line popen reads.
    const std::string serve = std::string(VXA_SERVER_PATH) + " serve --data '" + data +
                              "' --listen 127.0.0.1:0 > '" + log + "' 2>&1 & echo $!";
    FILE* p = ::popen(serve.c_str(), "r");
    if (!p) throw std::runtime_error("cannot start vxa-server");
    char pid[32] = {};
    // If no ID is read, pid_ stays 0 and the destructor sends no signal.
    if (!std::fgets(pid, sizeof pid, p)) pid[0] = 0;
    ::pclose(p);
    pid_ = std::atoi(pid);
    // "listening on ADDR:PORT"
    test::waitUntil([&] { return test::readFile(log).find("listening on ") != std::string::npos; });
    // The outcome of the wait is not checked. The search below throws with the log text if the
    // line never came.
    const std::string out = test::readFile(log);
    const size_t at = out.find("listening on ");
    if (at == std::string::npos) throw std::runtime_error("vxa-server did not start: " + out);
    // 13 is the length of "listening on ". The address runs to the end of that line, or to the end
    // of the log if no line break follows.
    address_ = out.substr(at + 13, out.find_first_of("\r\n", at) - at - 13);
  }
  ~RealServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      // kill with signal 0 only tests whether the process still exists, so the wait ends once it
      // is gone or after 5 seconds.
      test::waitUntil([&] { return ::kill(pid_, 0) != 0; }, std::chrono::seconds(5));
    }
  }
  const std::string& address() const { return address_; }

 private:
  test::TempDir dir_;
  int pid_ = 0;
  std::string address_;
};

TEST_F(LogonServerTest, TheRealServerKeepsTheDialogOpenOnAWrongPasswordOnly) {
  RealServer server;
  settings().writeText("URL", server.address());
  LogonDialog dialog({"alice", "", ""}, services_);
  dialog.show();
  EXPECT_TRUE(loginStaysOpen(dialog, "wrong"));
  ASSERT_EQ(prompts_.calls.size(), 1u);
  // The real server's answer to a wrong password must be one the dialog treats as a retry error.
  EXPECT_TRUE(isPasswordRetryError(prompts_.calls[0].text.toStdString())) << prompts_.calls[0].text.toStdString();
  EXPECT_FALSE(loginStaysOpen(dialog, "s3cret"));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // The correct password closes the dialog with no further box.
  EXPECT_EQ(prompts_.calls.size(), 1u);
}

}  // namespace
}  // namespace vxa

