#include "korvindel/shell/update_check.h"

#include <cstdio>

#include "korvindel/job/job_queue.h"
#include "korvindel/job/job_record.h"
#include "korvindel/lookup/title_name.h"
#include "korvindel/shell/title_lookup_module.h"
#include "ui/toolkit.h"

namespace korvindel::shell {
namespace {

// The pieces of a text split at runs of `separator`, leading and trailing ones skipped.
std::vector<std::string_view> Pieces(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == separator) ++at;
    if (at == text.size()) break;
    const std::size_t end = std::min(text.find(separator, at), text.size());
    pieces.push_back(text.substr(at, end - at));
    at = end;
  }
  return pieces;
}

}  // namespace

std::string MachineIdText(const MachineIdentifier& id) {
  std::string text;
  char hex[3];
  for (std::size_t i = 4; i < 20; ++i) {
    std::snprintf(hex, sizeof hex, "%02X", id[i]);
    text += hex;
  }
  return text;
}

std::string UpdateRequestPath(const MachineIdentifier& id, int modo) {
  return std::string("/Korvindel/versio.cgi?ver=") + kProgramVersion +
         "&modo=" + std::to_string(modo) + "&id=" + MachineIdText(id);
}

std::optional<UpdateAnnouncement> ParseUpdateAnswer(std::string_view answer) {
  if (answer.size() < 2 || answer.size() > kUpdateAnswerBytes) return std::nullopt;
  // The answer was a zero-terminated text: a zero byte ends it.
  answer = answer.substr(0, answer.find('\0'));
  if (answer == "OK") return std::nullopt;
  const std::vector<std::string_view> pieces = Pieces(answer, '|');
  if (pieces.size() < 2) return std::nullopt;
  std::string_view address = pieces[1];
  // A server's line end after the address is not part of it.
  while (!address.empty() && (address.back() == '\n' || address.back() == '\r'))
    address.remove_suffix(1);
  address = address.substr(0, kDownloadAddressChars);
  if (!IsWebAddress(address)) return std::nullopt;
  return UpdateAnnouncement{std::string(pieces[0]), std::string(address)};
}

std::string UpdateTooltip() {
  return "Korvindel\nA new version of Korvindel is available!!!\nClick here to download it.";
}

std::string UpdateBalloonText(std::string_view new_version) {
  return std::string("A new version of Korvindel is available!!!\n\nYou have:        ") +
         kProgramVersion + "\nNew version:   " + std::string(new_version) +
         "\n\nClick here to download it.";
}

std::string BannerAddress(const config::ServiceAddress& service, const MachineIdentifier& id,
                          int modo, BannerState state, const job::JobRecord* running) {
  std::string tail;
  if (running != nullptr) {
    std::string t = lookup::UrlEncodeQuery(job::TextOf(running->outputName));
    const std::size_t amp = t.find("%26");
    if (amp != std::string::npos) t.replace(amp, 3, "and");
    // The preset is encoded like the other texts: a stored record is outside input, and a real
    // preset name reads the same either way.
    tail = "&m=" + lookup::UrlEncodeQuery(job::TextOf(running->mediaLabel)) +
           "&r=" + std::to_string(running->videoRate) +
           "&p=" + lookup::UrlEncodeQuery(job::TextOf(running->x264Preset)) + "&t=" + t;
  }
  return service.Origin() + "/cgi-local/korvindel-banner.cgi?ver=" + kProgramVersion +
         "&modo=" + std::to_string(modo) + "&w=" + (state == BannerState::kMin ? "min" : "max") +
         "&id=" + MachineIdText(id) + tail;
}

UpdateCheckOutcome CheckForUpdate(const config::ServiceAddress& service,
                                  const MachineIdentifier& id, int modo,
                                  const lookup::HttpLimits& limits,
                                  const std::atomic<bool>* cancel) {
  using Kind = UpdateCheckOutcome::Kind;
  lookup::HttpSession session(service, limits, std::string("Korvindel/") + kProgramVersion, cancel);
  // Room for one byte more than an answer may have, so a longer one shows as such.
  std::optional<lookup::HttpAnswer> answer =
      session.Get(UpdateRequestPath(id, modo), kUpdateAnswerBytes + 2);
  if (!answer) return {};
  if (!answer->truncated && answer->body == "OK") return {Kind::kUpToDate, {}};
  if (answer->truncated) return {Kind::kNothingAnnounced, {}};
  std::optional<UpdateAnnouncement> announced = ParseUpdateAnswer(answer->body);
  if (!announced) return {Kind::kNothingAnnounced, {}};
  return {Kind::kAnnounced, std::move(*announced)};
}

// ---------------------------------------------------------------- the module

UpdateModule::UpdateModule(App& app, config::ServiceAddress service, lookup::HttpLimits limits)
    : app_(app), service_(std::move(service)), limits_(limits) {}

UpdateModule::~UpdateModule() {
  Stop();
}

void UpdateModule::Install() {
  ShellHooks& hooks = app_.hooks;
  hooks.startUpdateCheck = [this] { StartCheck(); };
  hooks.refreshBanner = [this](BannerState state) { RefreshBanner(state); };
  hooks.removeNotifyIcon = [this] { RemoveUpdateNotice(); };
  hooks.openDownloadAddress = [this] { OpenDownloadAddress(); };
  auto previous = hooks.stopWorkers;
  hooks.stopWorkers = [this, previous] {
    Stop();
    if (previous) previous();
  };
}

void UpdateModule::StartCheck() {
  // Once per run; a failed check is not repeated.
  if (worker_.joinable()) return;
  const int modo = app_.is64BitWindows ? 64 : 32;
  const MachineIdentifier id = app_.machineId;
  worker_ = std::thread([this, modo, id] {
    const UpdateCheckOutcome found = CheckForUpdate(service_, id, modo, limits_, &cancel_);
    if (found.kind != UpdateCheckOutcome::Kind::kAnnounced || cancel_) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      downloadAddress_ = found.announced.address;
    }
    const std::string version = found.announced.version;
    if (app_.toolkit != nullptr) app_.toolkit->Post([this, version] { ShowUpdateNotice(version); });
  });
}

void UpdateModule::WaitForCheck() {
  if (worker_.joinable()) worker_.join();
}

void UpdateModule::Stop() {
  cancel_ = true;
  if (worker_.joinable()) worker_.join();
}

void UpdateModule::ShowUpdateNotice(const std::string& new_version) {
  if (app_.toolkit == nullptr || cancel_) return;
  app_.toolkit->ShowNotifyIcon(app_.mainPanel, UpdateTooltip(), std::string(config::kProductName),
                               UpdateBalloonText(new_version));
}

void UpdateModule::RemoveUpdateNotice() {
  if (downloadAddress().empty() || app_.toolkit == nullptr) return;
  app_.toolkit->RemoveNotifyIcon();
}

void UpdateModule::OpenDownloadAddress() {
  const std::string address = downloadAddress();
  if (IsWebAddress(address) && app_.openWithDesktop) app_.openWithDesktop(address);
}

void UpdateModule::RefreshBanner(BannerState state) {
  const job::JobRecord* running = nullptr;
  job::JobRecord copy{};
  if (JobIsRunning(app_)) {
    std::lock_guard<std::mutex> lock(app_.queue->record_mutex());
    copy = app_.queue->slot(app_.queue->currentJob.load());
    running = &copy;
  }
  lastBanner_ =
      BannerAddress(service_, app_.machineId, app_.is64BitWindows ? 64 : 32, state, running);
  // No banner control in this build: there is nothing to navigate.
}

std::string UpdateModule::downloadAddress() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return downloadAddress_;
}

}  // namespace korvindel::shell
