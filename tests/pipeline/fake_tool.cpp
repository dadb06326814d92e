// A stand-in for every outside tool the pipeline runs, built by the tests. It is installed
// under each tool's name below a temporary program folder and acts by that name: it records
// its argv, prints the progress texts the real tool prints, writes the outputs its command
// line names, and exits with a chosen code.
//
// Control, through files in $FAKE_TOOL_DIR (the tool name is the last component of argv[0]):
//   calls.log      one line appended per call: NAME, then each argument after a TAB
//   NAME.exit      exit code to end with (default 0)
//   NAME.hang      when present, announce NAME.started (holding the pid) and sleep until killed
//   NAME.title     when present, its text is set as the terminal title before finishing
//   NAME.say       when present, its text is written to standard output before finishing
//   java.nooutput  when present, java writes no output file
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Dir() {
  const char* d = std::getenv("FAKE_TOOL_DIR");
  return d != nullptr ? d : ".";
}

bool Exists(const std::string& p) {
  return access(p.c_str(), F_OK) == 0;
}

std::string ReadAll(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& p, const std::string& content) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

void MkdirAll(const std::string& p) {
  for (size_t i = 1; i <= p.size(); ++i)
    if (i == p.size() || p[i] == '/') mkdir(p.substr(0, i).c_str(), 0755);
}

// Hangs when NAME.hang exists and its text (if any) occurs in the blank-joined arguments.
std::string joined_args;
void Hang(const std::string& name) {
  std::string path = Dir() + "/" + name + ".hang";
  if (!Exists(path)) return;
  std::string when = ReadAll(path);
  while (!when.empty() && (when.back() == '\n' || when.back() == ' ')) when.pop_back();
  if (!when.empty() && joined_args.find(when) == std::string::npos) return;
  WriteFile(Dir() + "/" + name + ".started", std::to_string(getpid()));
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// The end-to-end tests' disc muxer: the video the description file names is copied into the
// output folder as ES.264, so that the encoded stream itself can be checked after the job has
// cleaned up its temporary files.
int CopyVideoOut(const std::string& meta_path, const std::string& out) {
  std::string meta = ReadAll(meta_path);
  size_t at = meta.find("V_MPEG4/ISO/AVC, \"");
  if (at == std::string::npos) return 5;
  at += 18;
  std::string video = meta.substr(at, meta.find('"', at) - at);
  if (!Exists(video)) return 6;
  MkdirAll(out + "/BDMV/STREAM");
  WriteFile(out + "/ES.264", ReadAll(video));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string name = argv[0];
  name = name.substr(name.find_last_of('/') + 1);
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const auto& a : args) joined_args += " " + a;
  {
    std::ofstream log(Dir() + "/calls.log", std::ios::app);
    log << name;
    for (const auto& a : args) log << '\t' << a;
    log << '\n';
  }
  if (name == "eac3to") {
    std::string log_path;
    for (size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      if (a.rfind("-log=", 0) == 0) log_path = a.substr(5);
      if (a.size() >= 2 && a.back() == ':' && i + 1 < args.size()) {
        // End-to-end runs hand out pre-made streams by extension: $FAKE_EAC3TO_PREMADE/premade.EXT.
        const std::string& out = args[i + 1];
        const char* premade = std::getenv("FAKE_EAC3TO_PREMADE");
        std::string source = premade != nullptr ? std::string(premade) + "/premade" +
                                                      out.substr(out.find_last_of('.'))
                                                : std::string();
        WriteFile(out, !source.empty() && Exists(source) ? ReadAll(source) : std::string("ES"));
      }
    }
    std::printf("analyze: 50%%\nprocess: 45%%\n");
    std::fflush(stdout);
    Hang(name);
    std::printf("process: 100%%\n");
    if (!log_path.empty())
      WriteFile(log_path, "eac3to v3.34\nVideo track 2 contains 48 frames.\nDone.\n");
  } else if (name == "x264" || name == "x264_x64") {
    std::string out, stats;
    bool pass1 = false;
    for (size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == "-o") out = args[i + 1];
      if (args[i] == "--stats") stats = args[i + 1];
      if (args[i] == "--pass" && args[i + 1] == "1") pass1 = true;
    }
    std::fprintf(stderr,
                 "x264 [info]: profile High, level 4.1\n[50.0%%] 24/48 frames, 9.0 fps   \r");
    std::fflush(stderr);
    if (!out.empty() && out != "/dev/null") WriteFile(out, "partial");
    Hang(name);
    if (pass1 && !stats.empty()) {
      WriteFile(stats + ".temp", "stats");
      std::rename((stats + ".temp").c_str(), stats.c_str());
    }
    if (!out.empty() && out != "/dev/null") WriteFile(out, "H264");
  } else if (name == "Velkan") {
    if (args.size() >= 4) WriteFile(args[3], "partial");
    std::printf("\x1b]0;Velkan [50.0%%] 24/48 frames\x07");
    std::fflush(stdout);
    Hang(name);
    if (args.size() >= 4) WriteFile(args[3], "MVC");
  } else if (name == "tsMuxeR" && std::getenv("FAKE_TSMUXER_COPY") != nullptr) {
    if (args.size() < 2) return 2;
    std::printf("50.0%% complete\r\n");
    int code = CopyVideoOut(args[0], args[1]);
    if (code != 0) return code;
    std::printf("100.0%% complete\r\n");
  } else if (name == "tsMuxeR") {
    if (args.size() >= 2) {
      const std::string& out = args[1];
      if (out.size() > 4 &&
          (out.substr(out.size() - 4) == ".iso" || out.substr(out.size() - 4) == ".ISO"))
        WriteFile(out, "ISO");
      else
        MkdirAll(out + "/BDMV/BACKUP"), WriteFile(out + "/BDMV/MovieObject.bdmv", "MOBJ"),
            WriteFile(out + "/BDMV/BACKUP/MovieObject.bdmv", "MOBJ");
    }
    std::printf("tsMuxeR version 1.10.6\r\n63.0%% complete\r\n");
    std::fflush(stdout);
    Hang(name);
    std::printf("100.0%% complete\r\n");
  } else if (name == "mkvmerge") {
    for (size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == "--output") WriteFile(args[i + 1], "MKV");
    std::printf("Progress: 43%%\rProgress: 100%%\r\n");
    std::fflush(stdout);
    Hang(name);
  } else if (name == "java") {
    for (size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == "-o" && !Exists(Dir() + "/java.nooutput")) WriteFile(args[i + 1], "PG");
    Hang(name);
  } else {
    std::printf("out:%s\n", name.c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "err:%s\n", name.c_str());
    Hang(name);
  }
  std::string say_path = Dir() + "/" + name + ".say";
  if (Exists(say_path)) {
    std::printf("%s", ReadAll(say_path).c_str());
    std::fflush(stdout);
  }
  std::string title_path = Dir() + "/" + name + ".title";
  if (Exists(title_path)) {
    std::printf("\x1b]2;%s\x07", ReadAll(title_path).c_str());
    std::fflush(stdout);
  }
  std::string exit_path = Dir() + "/" + name + ".exit";
  return Exists(exit_path) ? std::atoi(ReadAll(exit_path).c_str()) : 0;
}
