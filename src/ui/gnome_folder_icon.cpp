/*
 * Reads and writes the folder's custom-icon GIO attribute through a GFile made from the path;
 * unique_ptr deleters release the GFile, GFileInfo and GError on every return path.
 */
#include "ui/gnome_folder_icon.h"

#include <gio/gio.h>

#include <memory>

namespace vxa {
namespace {

constexpr const char* kCustomIcon = "metadata::custom-icon";

struct GObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using FilePtr = std::unique_ptr<GFile, GObjectUnref>;
using InfoPtr = std::unique_ptr<GFileInfo, GObjectUnref>;
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

}  // namespace

bool setGnomeFolderIcon(const std::string& folder, const std::string& iconUri, std::string& err) {
  FilePtr file(g_file_new_for_path(folder.c_str()));
  GError* raw = nullptr;
  const gboolean ok = g_file_set_attribute_string(file.get(), kCustomIcon, iconUri.c_str(), G_FILE_QUERY_INFO_NONE,
                                                  nullptr, &raw);
  // The error is adopted even when the call succeeded, so any GError is freed; on failure its
  // message goes to err, or a fixed text when GIO gave none.
  ErrorPtr error(raw);
  if (!ok) {
    err = error ? error->message : "GIO refused the folder icon";
    return false;
  }
  return true;
}

std::optional<std::string> gnomeFolderIcon(const std::string& folder) {
  FilePtr file(g_file_new_for_path(folder.c_str()));
  GError* raw = nullptr;
  InfoPtr info(g_file_query_info(file.get(), kCustomIcon, G_FILE_QUERY_INFO_NONE, nullptr, &raw));
  ErrorPtr error(raw);
  // A failed query, an absent attribute, or a value that is not a string all give nothing; the
  // query error itself is dropped.
  if (!info || !g_file_info_has_attribute(info.get(), kCustomIcon)) return std::nullopt;
  const char* value = g_file_info_get_attribute_string(info.get(), kCustomIcon);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace vxa
