// A Blu-ray folder (or one playlist of it) as a list of titles, through libbluray: the
// titles numbered as the listing numbers them, longest first, repeats left out.
#pragma once

#include <string>
#include <vector>

#include "tools/eac3to/formatters.h"
#include "tools/eac3to/source_model.h"

namespace eac3to {

struct DiscTitle {
  Title title;                // playlist, clips with their windows, duration, chapters
  std::vector<Track> tracks;  // from the playlist's stream attributes
  bool base_view_right = false;
};

struct Disc {
  std::string root;
  std::vector<DiscTitle> titles;
};

// source is a disc root, its BDMV folder, or a .mpls inside BDMV/PLAYLIST (then the disc
// has that one title).
bool OpenDisc(const std::string& source, Disc* disc, std::string* error);

DiscEntry EntryOf(const DiscTitle& t);

// The title's tracks with what its first clip's streams say, languages from the playlist.
bool ResolveTitleTracks(const DiscTitle& disc_title, Title* title, std::string* error);

// Merges probed tracks (by PID) into the playlist's list; pure, so it is tested directly.
std::vector<Track> MergeTracks(const std::vector<Track>& playlist_tracks,
                               const std::vector<Track>& probed, bool base_view_right);

}  // namespace eac3to
