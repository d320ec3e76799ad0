// Decoding a getDescendantNodes answer of many nodes (VXA_BENCH_NODES,
// default 100000) with the client's NodeArrayDecoder (whole text) and
// NodeTableDecoder (fed in pieces, as the server pass decodes), beside pugixml
// parsing the same text (parse only, and parse plus filling the same
// records). Peak heap per iteration is counted by wrapping operator new and
// pugixml's allocation functions; the answer text itself is made once
// outside the measured part and is not counted.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "siteapi/bean_decoders.h"
#include "siteapi/node_table_decoder.h"

namespace {

// ---- heap accounting --------------------------------------------------------
std::atomic<int64_t> gHeapNow{0};
// Highest gHeapNow reached since the last HeapWatch was made. Each HeapWatch resets it, so only
// one watch at a time gives a meaningful peak.
std::atomic<int64_t> gHeapPeak{0};
// Bytes placed in front of each block hold its size for countedFree. 16 keeps the returned pointer
// as aligned as malloc's result, up to 16 bytes.
constexpr size_t kHeader = 16;

// Allocates size plus the header, stores size in the header and adds it to gHeapNow. On failure it
// returns null: pugixml gets that null as is, while operator new turns it into bad_alloc.
void* countedAlloc(size_t size) {
  auto* p = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (!p) return nullptr;
  std::memcpy(p, &size, sizeof size);
  // fetch_add returns the old value, so size is added again to get the level after this
  // allocation.
  int64_t now = gHeapNow.fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size);
  int64_t peak = gHeapPeak.load();
  // Raises the peak only while this level is above it. A failed exchange reloads peak, so a thread
  // at 120 that finds another thread has set 150 stops without lowering it.
  while (now > peak && !gHeapPeak.compare_exchange_weak(peak, now)) {
  }
  return p + kHeader;
}

// Reads back the size stored by countedAlloc and subtracts it, so every pointer passed here must
// have come from countedAlloc; null is ignored.
void countedFree(void* ptr) {
  if (!ptr) return;
  auto* p = static_cast<unsigned char*>(ptr) - kHeader;
  size_t size;
  std::memcpy(&size, p, sizeof size);
  gHeapNow.fetch_sub(static_cast<int64_t>(size));
  std::free(p);
}

// Peak heap above the level at construction, in MiB.
class HeapWatch {
 public:
  // Sets the peak to the current level, so peakMiB reports only growth after construction: a base
  // of 10 MiB and a peak of 30 MiB give 20.
  HeapWatch() : base_(gHeapNow.load()) { gHeapPeak.store(base_); }
  double peakMiB() const { return static_cast<double>(gHeapPeak.load() - base_) / (1 << 20); }

 private:
  int64_t base_;
};

// ---- the answer -------------------------------------------------------------
void member(std::string& out, const char* name, const char* type, const std::string& value) {
  // Appends one member element, indented as in a real answer. value goes in unescaped, so callers
  // pass text that is already escaped.
  out += "        <member>\n          <name>";
  out += name;
  out += "</name>\n          <type>";
  out += type;
  out += "</type>\n          <value>";
  out += value;
  out += "</value>\n        </member>\n";
}

// Every fifth node (i % 5 == 0) is a folder and the rest are files. parentFID is the fid of the
// first node of each group of five, so node 7 gets 1005. upToDate is false when i is a multiple of
// 7.
std::string makeAnswer(int nodes) {
  std::string out = "<newobject>\n  <array length=\"" + std::to_string(nodes) +
                    "\" type=\"viruraved.xmlsiteapi2.remoteobjects.NodeObject\">\n";
  const char* S = "java.lang.String";
  const char* I = "java.lang.Integer";
  const char* B = "java.lang.Boolean";
  const char* D = "java.util.Date";
  for (int i = 0; i < nodes; ++i) {
    const bool file = i % 5 != 0;
    out += "    <bean name=\"viruraved.xmlsiteapi2.remoteobjects.NodeObject\">\n";
    // File names carry an escaped ampersand, so decoders meet an entity reference in four of every
    // five nodes.
    member(out, "name", S, (file ? "report &amp; notes " : "folder ") + std::to_string(i) + ".txt");
    member(out, "fid", I, std::to_string(1000 + i));
    member(out, "creatorID", "java.lang.Long", "501");
    member(out, "creator", S, "joe");
    member(out, "creatorEmail", S, "joe@example.com");
    member(out, "description", S, "");
    member(out, "iconUrl", S, "/icons/file.gif");
    member(out, "parentFID", I, std::to_string(1000 + i / 5 * 5));
    member(out, "creationDate", D, "1700000000");
    member(out, "subscribed", B, "false");
    member(out, "upToDate", B, i % 7 ? "true" : "false");
    member(out, "usersVersion", I, "3");
    member(out, "lockUserUD", I, "0");
    member(out, "lockUser", S, "");
    member(out, "lockState", B, "false");
    member(out, "lockLocation", S, "");
    member(out, "location", S, "/joe/folder");
    member(out, "machineID", S, "M-1");
    member(out, "lockDate", D, "0");
    member(out, "lockIconUrl", S, "");
    member(out, "notification", B, "false");
    member(out, "iconName", S, "file");
    member(out, "billingID", "java.lang.Long", "0");
    member(out, "nodeType", I, file ? "1" : "2");
    member(out, "authority", I, "0");
    out += "    </bean>\n";
  }
  return out + "  </array>\n</newobject>\n";
}

// An unset, zero, negative or unreadable VXA_BENCH_NODES falls back to 100000.
int nodeCount() {
  const char* env = std::getenv("VXA_BENCH_NODES");
  int n = env ? std::atoi(env) : 0;
  return n > 0 ? n : 100000;
}

const std::string& answer() {
  // Built on first use, which each benchmark triggers before its loop, so building the text is
  // never inside a HeapWatch. Its bytes stay in gHeapNow and are part of each watch's base.
  static const std::string text = makeAnswer(nodeCount());
  return text;
}

// ---- benchmarks ---------------------------------------------------------------
void BM_NodeArrayDecoder(benchmark::State& state) {
  const std::string& text = answer();
  double peak = 0;
  // peak keeps only the last iteration's value, and the count check compares the decoded count
  // with the requested one.
  for (auto _ : state) {
    HeapWatch watch;
    vxa::NodeArrayDecoder decoder;
    decoder.parse(text);
    benchmark::DoNotOptimize(decoder.nodes());
    if (decoder.count() != nodeCount()) state.SkipWithError("wrong node count");
    peak = watch.peakMiB();
  }
  // Throughput is answer bytes decoded per second across all iterations.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["nodes"] = nodeCount();
  state.counters["answer_MiB"] = static_cast<double>(text.size()) / (1 << 20);
  state.counters["peak_heap_MiB"] = peak;
}
BENCHMARK(BM_NodeArrayDecoder)->Unit(benchmark::kMillisecond);

// The server pass's way: the answer fed in the 64 KiB pieces the transport
// receives, decoded into a NodeTable (members the pass reads, names
// interned).
void BM_NodeTableDecoderInPieces(benchmark::State& state) {
  const std::string& text = answer();
  // Pieces are cut with substr, so the last one is shorter: a 100 KiB answer goes in as 64 KiB and
  // then 36 KiB.
  constexpr size_t kPiece = 64 * 1024;
  double peak = 0;
  for (auto _ : state) {
    HeapWatch watch;
    vxa::NodeTableDecoder decoder;
    // begin gets the full size before any piece and finish follows the last; the count is read
    // only after finish.
    decoder.begin(text.size());
    for (size_t pos = 0; pos < text.size(); pos += kPiece)
      decoder.feed(std::string_view(text).substr(pos, kPiece));
    decoder.finish();
    benchmark::DoNotOptimize(decoder.table());
    if (decoder.count() != nodeCount()) state.SkipWithError("wrong node count");
    peak = watch.peakMiB();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["peak_heap_MiB"] = peak;
}
BENCHMARK(BM_NodeTableDecoderInPieces)->Unit(benchmark::kMillisecond);

void BM_PugixmlParse(benchmark::State& state) {
  const std::string& text = answer();
  double peak = 0;
  for (auto _ : state) {
    HeapWatch watch;
    pugi::xml_document doc;
    // Parse only, with no records filled, so this row shows the cost of pugixml's tree alone.
    auto result = doc.load_buffer(text.data(), text.size());
    if (!result) state.SkipWithError("pugixml failed");
    benchmark::DoNotOptimize(doc.first_child());
    peak = watch.peakMiB();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["peak_heap_MiB"] = peak;
}
BENCHMARK(BM_PugixmlParse)->Unit(benchmark::kMillisecond);

// pugixml parse, then the same records as the client fills.
void BM_PugixmlParseAndFill(benchmark::State& state) {
  const std::string& text = answer();
  double peak = 0;
  for (auto _ : state) {
    HeapWatch watch;
    pugi::xml_document doc;
    doc.load_buffer(text.data(), text.size());
    std::vector<vxa::NodeObject> nodes;
    // Walks newobject/array/bean and matches members by name; members not listed, such as
    // creatorID or lockDate, are skipped.
    for (pugi::xml_node bean : doc.child("newobject").child("array").children("bean")) {
      vxa::NodeObject& node = nodes.emplace_back();
      for (pugi::xml_node m : bean.children("member")) {
        std::string_view name = m.child_value("name");
        // child_value returns an empty string, never null, when there is no value. An empty
        // upToDate therefore reads as true, and only a value starting with f reads as false.
        const char* value = m.child_value("value");
        if (name == "name") node.name = value;
        else if (name == "fid") node.fid = std::atoi(value);
        else if (name == "parentFID") node.parentFID = std::atoi(value);
        else if (name == "nodeType") node.nodeType = std::atoi(value);
        else if (name == "upToDate") node.upToDate = value[0] != 'f';
        else if (name == "creationDate") node.creationDate = std::atoi(value);
        else if (name == "creator") node.creator = value;
        else if (name == "creatorEmail") node.creatorEmail = value;
        else if (name == "description") node.description = value;
        else if (name == "iconUrl") node.iconUrl = value;
        else if (name == "location") node.location = value;
        else if (name == "machineID") node.machineID = value;
        else if (name == "lockUser") node.lockUser = value;
        else if (name == "lockLocation") node.lockLocation = value;
        else if (name == "lockIconUrl") node.lockIconUrl = value;
        else if (name == "iconName") node.iconName = value;
      }
    }
    nodes.emplace_back();
    benchmark::DoNotOptimize(nodes.data());
    peak = watch.peakMiB();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["peak_heap_MiB"] = peak;
}
BENCHMARK(BM_PugixmlParseAndFill)->Unit(benchmark::kMillisecond);

}  // namespace

// Replacing the global operators routes every new and delete in the program through the counting
// functions, including those of the decoders and the benchmark library. Every delete form is
// replaced, so no block is freed without its header.
void* operator new(size_t size) {
  if (void* p = countedAlloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
void operator delete(void* p, size_t) noexcept { countedFree(p); }
void operator delete[](void* p, size_t) noexcept { countedFree(p); }

int main(int argc, char** argv) {
  // Runs before any benchmark, so pugixml's own allocations are counted too and freed through
  // countedFree.
  pugi::set_memory_management_functions(countedAlloc, countedFree);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
