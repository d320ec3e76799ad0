// Fuzzes the queue file reader: any bytes as fileEvents.roo through
// LoadFileEvents, and as one line through ParseFileEventLine.
// Checks that every event read is written back (FileEventLine) as one line
// that reads as the same event, and that the torn-tail flag and the event
// count agree with the lines of the file.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "localfs/file_event_file.h"

namespace {

using namespace vxa;

// The line written for event, read back.
void checkRoundTrip(const FileEvent& event) {
  // Paths on Linux never hold NUL; the line format cannot carry one.
  if (event.path.find('\0') != std::string::npos ||
      event.secondPath.find('\0') != std::string::npos)
    return;
  const std::string line = FileEventLine(event);
  FUZZ_CHECK(line.size() >= 3 && line.compare(line.size() - 3, 3, " \r\n") == 0);
  FUZZ_CHECK(line.find('\n') == line.size() - 1);
  FileEvent again;
  FUZZ_CHECK(ParseFileEventLine(std::string_view(line).substr(0, line.size() - 2), again));
  FUZZ_CHECK(again == event);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = fuzz::asText(data, size);

  FileEvent one;
  if (ParseFileEventLine(input, one)) checkRoundTrip(one);

  static fuzz::MemoryFile file;
  file.replace(input);
  FileEventList queue;
  QueueFileShape shape;
  FUZZ_CHECK(LoadFileEvents(file.path(), queue, &shape));
  FUZZ_CHECK(shape.tornTail == (!input.empty() && input.back() != '\n'));
  FUZZ_CHECK(queue.size() + shape.removals <= static_cast<size_t>(std::count(input.begin(), input.end(), '\n')));
  FUZZ_CHECK(queue.size() <= static_cast<size_t>(std::count(input.begin(), input.end(), '\n')));
  for (const FileEvent& event : queue) checkRoundTrip(event);
  return 0;
}
