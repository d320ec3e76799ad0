// Fuzzes the server's request document reader (RequestDocument) with any
// bytes as the document, then asks for every member it read through each
// typed getter. Checks that a document read has a method name, that a
// getter that succeeds returns the member's own value, and that a refusal
// says why.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "server/request_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vxa;
  const std::string text(reinterpret_cast<const char*>(data), size);

  RequestDocument request;
  std::string err;
  if (!request.parse(text, err)) {
    FUZZ_CHECK(!err.empty());
    return 0;
  }
  FUZZ_CHECK(!request.methodName().empty());
  for (const RequestMember& member : request.members()) {
    FUZZ_CHECK(!member.name.empty());
    const RequestMember* last = request.find(member.name);
    FUZZ_CHECK(last != nullptr && last->name == member.name);

    std::string value;
    std::string why;
    if (request.text(member.name, value, why)) FUZZ_CHECK(value == last->value);
    else FUZZ_CHECK(!why.empty());

    int32_t number = 0;
    why.clear();
    if (request.integer(member.name, -1000, 1000, number, why)) {
      FUZZ_CHECK(number >= -1000 && number <= 1000);
    } else {
      FUZZ_CHECK(!why.empty());
    }
    why.clear();
    if (!request.integer(member.name, INT32_MIN, INT32_MAX, number, why)) FUZZ_CHECK(!why.empty());

    bool flag = false;
    why.clear();
    if (request.boolean(member.name, flag, why)) {
      FUZZ_CHECK(last->value == (flag ? "true" : "false"));
    } else {
      FUZZ_CHECK(!why.empty());
    }
    bool present = false;
    why.clear();
    FUZZ_CHECK(request.optionalText(member.name, value, present, why) == (why.empty()));
    FUZZ_CHECK(present);
  }
  return 0;
}
