// Pieces the navigation file readers and writers share.
#pragma once

#include <cstdint>
#include <string>

#include "tools/bluray/bit_io.h"

namespace korvindel::bluray::detail {

// Checks the four-letter type and the version that follows it; returns the version.
std::string ReadTypeAndVersion(BitReader& r, const char* type_indicator);
void WriteTypeAndVersion(ByteWriter& w, const char* type_indicator, const std::string& version);

// The ExtensionData block kept raw from `start` to the end of the file; empty when start is 0.
std::vector<uint8_t> ReadExtensionBlock(BitReader& r, uint32_t start, const char* what);

// Stream attribute fields after stream_coding_type, as the STN table and the clip's coding
// info both lay them out (4 bytes for every coding type these structures use).
void ReadAttributesAfterCodingType(BitReader& r, StreamAttributes& a, bool clip_info);
void WriteAttributesAfterCodingType(ByteWriter& w, const StreamAttributes& a, bool clip_info);

void PadTo4(ByteWriter& w);

}  // namespace korvindel::bluray::detail

namespace korvindel::bluray::detail {

// Sections the 3D extension data shares with the main structures.
std::vector<ProgramSequence> ReadProgramInfoAt(BitReader& r, uint32_t start);
std::vector<EpMapStream> ReadCpiAt(BitReader& r, uint32_t start);
void WriteProgramInfoSection(ByteWriter& w, const std::vector<ProgramSequence>& programs);
void WriteCpiSection(ByteWriter& w, const std::vector<EpMapStream>& ep_map);
SubPath ReadSubPathSection(BitReader& r);
void WriteSubPathSection(ByteWriter& w, const SubPath& path);
StnStream ReadStreamEntryAndAttributes(BitReader& r);
void WriteStreamEntryAndAttributes(ByteWriter& w, const StnStream& s);

}  // namespace korvindel::bluray::detail
