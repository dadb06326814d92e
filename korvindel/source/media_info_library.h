// The MediaInfo library, bound at run time by name with a use count, and a handle on one
// opened file. Texts are read as UTF-8 and copied at once, because the library reuses the
// buffer of its answer on the next call.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvindel::source {

// Stream kinds of the library's interface.
enum class StreamKind : int { kGeneral = 0, kVideo = 1, kAudio = 2, kText = 3, kMenu = 6 };

// 1 when bound (or already bound: the count goes up), -1 when the library or one of its entry
// points is missing (nothing counted).
int BindMediaInfo();
// Counts down; the library stays loaded for the next reading.
void ReleaseMediaInfo();
// The library name to load; tests point it at a missing file. Empty restores the default. A
// loaded library of another name that no reading uses is let go.
void SetMediaInfoLibraryName(std::string_view name);

// One file opened through a bound library. Bind first; the handle must be gone before the
// matching release.
class MediaInfoFile {
 public:
  MediaInfoFile();
  ~MediaInfoFile();
  MediaInfoFile(const MediaInfoFile&) = delete;
  MediaInfoFile& operator=(const MediaInfoFile&) = delete;

  bool valid() const { return handle_ != nullptr; }
  bool Open(const std::string& path);
  // A parameter's value as text, searched by name; empty when not given.
  std::string Get(StreamKind kind, std::size_t stream, const char* parameter) const;
  // The name of the parameter at `index` (menu streams keep each chapter's time there).
  std::string NameAt(StreamKind kind, std::size_t stream, std::size_t index) const;

 private:
  void* handle_ = nullptr;
  bool opened_ = false;
};

}  // namespace korvindel::source
