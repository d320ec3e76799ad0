#pragma once
// The vxa-server service the request fuzz targets talk to: a data folder
// made for the run (under $TMPDIR, removed at the end) holding the fixed
// test key and one account, with a still clock so that nothing expires.
// Inputs may name the account's live session and machine with the
// placeholders @SESSION@ and @MACHINE@, so that the fuzzer reaches the
// methods behind the session check.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "server/site_service.h"
#include "server/site_storage.h"
#include "server/test_key.h"

namespace vxa::fuzz {

class FuzzService {
 public:
  static constexpr int64_t kNow = 1700000000;

  FuzzService() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vxa-fuzz-XXXXXX";
    FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
    dir_ = pattern;
    config_.passwordIterations = 1;  // hashing speed is not under test
    storage_ = std::make_unique<SiteStorage>(config_);
    ServerKey key;
    FUZZ_CHECK(key.fromStorageText(test::kTestKeyStorage));
    std::string err;
    if (!storage_->open(dir_, err, &key)) {
      std::fprintf(stderr, "cannot open the data folder %s: %s\n", dir_.c_str(), err.c_str());
      std::abort();
    }
    AccountChange change;
    change.password = "secret";
    bool created = false;
    FUZZ_CHECK(storage_->accounts().addOrUpdate("fuzzer", change, kNow, created, err));
    FUZZ_CHECK(storage_->accounts().findByLogin("fuzzer", account_));
    FUZZ_CHECK(storage_->accounts().ensureMachine(account_.id, machine_, kNow, err));
    service_ = std::make_unique<SiteService>(*storage_, config_, [] { return kNow; });
  }
  ~FuzzService() {
    service_.reset();
    storage_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  SiteService& service() { return *service_; }

  // The input with its placeholders replaced; opens a new session when an
  // earlier input logged the last one out.
  std::string withSession(std::string text) {
    SessionRecord live;
    if (session_.empty() || !storage_->sessions().useSession(session_, kNow, live)) {
      SessionRecord opened;
      std::string err;
      FUZZ_CHECK(storage_->sessions().openSession(account_.id, machine_, kNow, opened, err));
      session_ = opened.id;
    }
    replaceAll(text, "@SESSION@", session_);
    replaceAll(text, "@MACHINE@", machine_);
    return text;
  }

 private:
  static void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  }

  std::string dir_;
  ServerConfig config_;
  std::unique_ptr<SiteStorage> storage_;
  std::unique_ptr<SiteService> service_;
  AccountRecord account_;
  std::string machine_;
  std::string session_;
};

// One service for the whole run.
inline FuzzService& fuzzService() {
  static FuzzService service;
  return service;
}

}  // namespace vxa::fuzz
