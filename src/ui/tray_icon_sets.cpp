/*
 * Builds the tray's icon sets from the settings and collects the ids that TrayIcon hands back.
 * Each list of file paths is split and its files are loaded through the factory. The built-in
 * frames stand in when a list is absent or names no file. The idle icon is added as a single icon,
 * and the three animations are added as sequences that finish their cycle.
 */
#include "ui/tray_icon_sets.h"

namespace vxa {
namespace {

std::vector<std::unique_ptr<IconImage>> framesFor(IconFactory& factory,
                                                  const std::optional<std::string>& list,
                                                  BuiltInIconSet builtIn) {
  std::vector<std::unique_ptr<IconImage>> frames;
  if (list) {
    for (const std::string& path : splitIconList(*list)) frames.push_back(factory.loadFile(path));
  }
  // Empty here when the setting is absent or splitIconList found no piece, as for ";;", so the
  // built-in set is used.
  if (frames.empty()) frames = factory.builtIn(builtIn);
  return frames;
}

std::chrono::milliseconds periodOf(const std::optional<uint32_t>& period) {
  // A stored 0 counts as absent and gives the 500 ms default, not a zero period.
  if (!period || *period == 0) return kDefaultIconPeriod;
  return std::chrono::milliseconds(*period);
}

}  // namespace

std::vector<std::string> splitIconList(const std::string& list) {
  std::vector<std::string> pieces;
  size_t start = 0;
  // The <= lets the piece after the last separator through. For "a;;b" (size 4) it takes "a",
  // skips the empty piece at 2, then end = npos becomes 4, "b" is taken, and start 5 ends the
  // loop.
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) pieces.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

TrayIconIds registerTrayIconSets(TrayIcon& tray, IconFactory& factory,
                                 const TrayIconSettings& settings) {
  TrayIconIds ids;
  std::unique_ptr<IconImage> idle;
  if (settings.idleIcon && !settings.idleIcon->empty()) idle = factory.loadFile(*settings.idleIcon);
  if (!idle) idle = std::move(factory.builtIn(BuiltInIconSet::Idle).front());
  ids.idle = tray.addIcon(std::move(idle));

  ids.serverSync = tray.addSequence(framesFor(factory, settings.serverSyncIcons, BuiltInIconSet::ServerSync),
                                    periodOf(settings.serverSyncPeriod), true);
  ids.clientSync = tray.addSequence(framesFor(factory, settings.clientSyncIcons, BuiltInIconSet::ClientSync),
                                    periodOf(settings.clientSyncPeriod), true);
  ids.startup = tray.addSequence(factory.builtIn(BuiltInIconSet::Startup), kDefaultIconPeriod, true);
  return ids;
}

}  // namespace vxa
