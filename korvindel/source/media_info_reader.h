// Fills the track tables of the analysed source from the MediaInfo library for one stream file
// (a Blu-ray clip or a Matroska file).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "korvindel/source/media_info_library.h"
#include "korvindel/source/source_info.h"

namespace korvindel::source {

// What the reader asks of an opened file; MediaInfoFile answers it, tests may answer from a
// table.
class MediaProperties {
 public:
  virtual ~MediaProperties() = default;
  virtual std::string Get(StreamKind kind, std::size_t stream, const char* parameter) const = 0;
  virtual std::string NameAt(StreamKind kind, std::size_t stream, std::size_t index) const = 0;
};

// Steps 2 to 6 of the reading over an opened file: general record, video, audio and subtitle
// rows, and for a Matroska source the chapter list. Returns the text for the chapter box when
// the source is Matroska (empty, with `noChapters` set, when it has none), else nothing.
std::optional<std::string> FillFromMediaInfo(const MediaProperties& file, SourceInfo& source);

// The whole reading: binds the library, opens `path`, fills the tables, and adds the dependent
// view of a 3D title whether or not the file could be read. A missing library or an unreadable
// file leaves the tables empty without a message.
std::optional<std::string> ReadMediaInfo(const std::string& path, SourceInfo& source);

}  // namespace korvindel::source
