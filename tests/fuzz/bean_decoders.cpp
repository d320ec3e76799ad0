// Fuzzes every decoder of the site API answers with any bytes as the
// answer: the exception, text and integer, node, node array, session,
// account and ticket decoders, and the value conversions they use.
// Checks the promises of bean_decoders.h: the exception message's cut,
// the node array's end record and count, flags held as 0 or 1, quotas
// that convert to 64-bit integers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "siteapi/bean_decoders.h"
#include "siteapi/utf8_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vxa;
  const std::string_view input = fuzz::asText(data, size);

  {
    ExceptionDecoder decoder;
    decoder.parse(input);
    FUZZ_CHECK(decoder.message().size() <= ExceptionDecoder::kMessageLimit);
    FUZZ_CHECK(decoder.isException() == !decoder.message().empty());
    // A cut never splits a character: a well-formed answer gives a
    // well-formed message.
    if (isValidUtf8(input)) FUZZ_CHECK(isValidUtf8(decoder.message()));
  }
  {
    TextDecoder decoder;
    decoder.parse(input);
    FUZZ_CHECK(decoder.integer().has_value() == decoder.text().has_value());
    if (decoder.text()) FUZZ_CHECK(*decoder.integer() == valueToInt32(*decoder.text()));
  }
  {
    NodeDecoder decoder;
    decoder.parse(input);
  }
  {
    NodeArrayDecoder decoder;
    decoder.parse(input);
    auto& nodes = decoder.nodes();
    if (nodes) {
      FUZZ_CHECK(decoder.count() >= 0);
      FUZZ_CHECK(nodes->size() == static_cast<size_t>(decoder.count()) + 1);
      FUZZ_CHECK(nodes->back().fid == -1);  // the end record
      FUZZ_CHECK(!nodes->back().name.has_value());
    } else {
      FUZZ_CHECK(decoder.count() == 0);
    }
  }
  {
    SessionDecoder decoder;
    decoder.parse(input);
  }
  {
    AccountDecoder decoder;
    decoder.parse(input);
    std::unique_ptr<UserAccountObject> account = decoder.takeAccount();
    FUZZ_CHECK(account != nullptr);
    for (int32_t flag : {account->promptToLockFiles, account->accountState, account->paidAccount})
      FUZZ_CHECK(flag == kUnsetInteger || flag == 0 || flag == 1);
    // Quotas are converted to 64-bit integers wherever they are used.
    for (double quota : {account->totalQuota, account->quotaUsed, account->quotaAvailable})
      FUZZ_CHECK(quota >= -9223372036854775808.0 && quota < 9223372036854775808.0);
    // The account as the client writes it back into a request.
    account->toXml("account", false);
  }
  {
    TicketDecoder decoder;
    decoder.parse(input);
  }

  // The conversions on the raw bytes.
  valueToInt32(input);
  valueToDouble(input);
  FUZZ_CHECK(valueToBool(input) == (input.empty() || input.front() != 'f'));
  return 0;
}
