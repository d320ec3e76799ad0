#pragma once
// A SiteService over a fresh data folder (with the fixed test key and a
// clock the test moves), and the calls the tests make through it: requests
// as hand-written documents, uploads and downloads through the servlets'
// per-request objects.
//
// The metadata is the data folder's SQLite database, or a fresh PostgreSQL
// database in a suite that runs once for each store (StoreParameterised).

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "answer_view.h"
#include "pg_test_cluster.h"
#include "request_text.h"
#include "server/site_service.h"
#include "server/site_storage.h"
#include "support/test_files.h"

namespace vxa::test {

struct Login {
  std::string session;
  std::string machine;
};

// The request bean of each method the tests call, as the method table names it.
std::string beanFor(const std::string& method);

class ServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Which store holds the metadata; SQLite unless the suite runs for each.
  virtual StoreKind storeKind() const { return StoreKind::kSqlite; }
  // Closes and opens the data folder again, as a restart does.
  void reopen();

  void addAccount(const std::string& login, const std::string& password,
                  int64_t quota = 1 << 20, std::optional<int64_t> expires = std::nullopt);
  Login login(const std::string& login, const std::string& password,
              const std::string& machine = "");
  AnswerView call(const std::string& method, std::vector<Arg> args, const Login* as = nullptr);

  int32_t topFolder(const Login& as);
  int32_t createFolder(const Login& as, int32_t parent, const std::string& name);
  // publishFile for a new file plus its upload; the upload servlet's answer.
  std::string publish(const Login& as, int32_t parent, const std::string& name,
                      const std::string& bytes);
  std::string publishVersion(const Login& as, int32_t fid, const std::string& bytes);
  // retrieveFile plus its download; the bytes or the "EXCEPTION" answer.
  std::string retrieve(const Login& as, int32_t fid, int32_t version = 0);

  // The two file servlets, fed with whole bodies.
  std::string uploadBody(const std::string& body, std::size_t piece = 7);
  std::string downloadBody(const std::string& requestId);

  int32_t fidOf(const std::string& uploadAnswer) { return std::atoi(uploadAnswer.c_str()); }

  TempDir dir_;
  PgTestDatabase pg_;
  ServerConfig config_;
  std::shared_ptr<std::atomic<int64_t>> now_ = std::make_shared<std::atomic<int64_t>>(1700000000);
  std::unique_ptr<SiteStorage> storage_;
  std::unique_ptr<SiteService> service_;
};

// A suite of ServiceFixture (or of a fixture derived from it) whose TEST_P
// cases run once on each store; STORE_SUITE names the instantiation.
template <typename Fixture>
class StoreParameterised : public Fixture, public ::testing::WithParamInterface<StoreKind> {
 protected:
  StoreKind storeKind() const override { return this->GetParam(); }
};

#define VXA_ON_EVERY_STORE(Suite)                                                          \
  INSTANTIATE_TEST_SUITE_P(Stores, Suite,                                                  \
                           ::testing::Values(::vxa::test::StoreKind::kSqlite,              \
                                             ::vxa::test::StoreKind::kPostgres),           \
                           [](const ::testing::TestParamInfo<::vxa::test::StoreKind>& info) { \
                             return ::vxa::test::storeKindName(info.param);                \
                           })

}  // namespace vxa::test
