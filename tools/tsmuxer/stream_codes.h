// The small codes of the transport stream and the navigation files that both the muxer and the
// clip information writer need: section CRCs, Blu-ray format and rate codes, EP map codes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tools/tsmuxer/elementary_stream.h"

namespace korvindel::tsmuxer {

// MPEG-2 CRC-32 of PSI sections.
uint32_t Crc32Mpeg(const uint8_t* data, size_t size);

// Blu-ray video_format / frame_rate codes shared by the PMT and the navigation files.
int BdVideoFormat(const StreamInfo& info);
int BdFrameRate(const StreamInfo& info);
int BdAudioFormat(const StreamInfo& info);
int BdSampleRate(const StreamInfo& info);

// The EP map's 3-bit I_end_position_offset: how many bytes a player reads from an entry's
// source packet to have the whole I picture (the packets from the entry through the one holding
// the picture's last byte), in the format's steps of 128 KiB up to 1.25 MiB.
uint8_t IEndPositionOffsetCode(uint64_t bytes);

}  // namespace korvindel::tsmuxer
